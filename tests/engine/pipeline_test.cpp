#include <filesystem>

#include "engine/option_records.h"
#include "engine/pipeline.h"
#include "engine_test_support.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::Ffprobe;
using test::MediaFixtures;

class PipelineTest : public test::TaskTest {
protected:
  // Opens the input and one output the way the component does, and runs the task on this thread.
  void Convert(const std::string& input, const std::string& output, TOutputOptions options = {},
               const std::string& inputOptions = "") {
    TInputOptions in;
    in.ExtOptions = inputOptions;
    ApplyInputOptions(*task_, in);
    ASSERT_TRUE(task_->OpenInput(input)) << task_->LastErrorText;
    ASSERT_TRUE(ApplyOutputOptions(*task_, &options, output)) << task_->LastErrorText;
    task_->Start(false);
    ASSERT_TRUE(task_->Terminated);
  }
  void ExpectFinished() {
    EXPECT_FALSE(task_->Exception) << task_->ExceptionMsg;
    EXPECT_TRUE(task_->Finished);
  }

  test::TempDir dir_;
};

TEST_F(PipelineTest, Mpeg4WithMp3InAvi) {
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  const std::string out = dir_.File("out.avi");
  Convert(MediaFixtures::Get().PalVideoWithAudio(), out, options);
  ExpectFinished();
  const auto probed = Ffprobe(out);
  EXPECT_EQ(probed.First("video")["codec_name"], "mpeg4");
  EXPECT_EQ(probed.First("video")["width"], "720");
  EXPECT_EQ(probed.First("video")["nb_read_frames"], "50");
  EXPECT_EQ(probed.First("audio")["codec_name"], "mp3");
  EXPECT_EQ(probed.First("audio")["sample_rate"], "44100");
  EXPECT_NEAR(probed.Duration(), 2.0, 0.1);
}

}  // namespace
}  // namespace quillon
