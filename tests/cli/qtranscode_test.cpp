#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "support/ffprobe.h"
#include "support/process.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::Ffprobe;
using test::MediaFixtures;
using test::ShellQuote;

using Result = test::ProcessResult;

Result RunQtranscode(const std::string& arguments) { return test::RunProcess(std::string(QTRANSCODE) + " " + arguments); }

class QtranscodeTest : public ::testing::Test {
protected:
  std::map<std::string, std::string> Convert(const std::string& input, const std::string& options,
                                             const std::string& output, const std::string& type) {
    const Result result = RunQtranscode("-i " + ShellQuote(input) + " " + options + " " + ShellQuote(dir_.File(output)));
    EXPECT_EQ(result.Status, 0) << result.Output;
    return Ffprobe(dir_.File(output)).First(type);
  }
  test::TempDir dir_;
};

TEST_F(QtranscodeTest, TheBenchmarkCases) {
  EXPECT_EQ(Convert(MediaFixtures::Get().H264720p(), "-vcodec copy -acodec copy", "copy.mkv", "video")["codec_name"],
            "h264");
  auto mpeg4 = Convert(MediaFixtures::Get().H264720p(), "-vcodec mpeg4 -s 640x360 -acodec mp2", "mpeg4.avi", "video");
  EXPECT_EQ(mpeg4["codec_name"], "mpeg4");
  EXPECT_EQ(mpeg4["width"], "640");
  EXPECT_EQ(mpeg4["height"], "360");
  EXPECT_EQ(Ffprobe(dir_.File("mpeg4.avi")).First("audio")["codec_name"], "mp2");
  EXPECT_EQ(Convert(MediaFixtures::Get().H264720p(), "-vcodec libx264 -vpre libx264-mp4 -acodec libfaac", "x264.mp4",
                    "video")["codec_name"],
            "h264");
  auto mp3 = Convert(MediaFixtures::Get().Flac(), "-acodec libmp3lame -ab 192000", "tone.mp3", "audio");
  EXPECT_EQ(mp3["codec_name"], "mp3");
  EXPECT_NEAR(Ffprobe(dir_.File("tone.mp3")).Duration(), 3.0, 0.1);
}

TEST_F(QtranscodeTest, Targets) {
  auto dvd = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target pal-dvd", "dvd.mpg", "video");
  EXPECT_EQ(dvd["codec_name"], "mpeg2video");
  EXPECT_EQ(dvd["height"], "576");
  auto vcd = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target ntsc-vcd", "vcd.mpg", "video");
  EXPECT_EQ(vcd["codec_name"], "mpeg1video");
  EXPECT_EQ(vcd["width"], "352");
  EXPECT_EQ(vcd["height"], "240");
  EXPECT_EQ(vcd["r_frame_rate"], "30000/1001");
  auto dv = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target dv", "out.dv", "video");
  EXPECT_EQ(dv["codec_name"], "dvvideo");
  EXPECT_EQ(dv["height"], "576");  // detected from the 25 fps input
}

TEST_F(QtranscodeTest, BadOptionsAndFiles) {
  const std::string input = ShellQuote(MediaFixtures::Get().PalVideoWithAudio());
  Result bad = RunQtranscode("-i " + input + " -pass 3 " + ShellQuote(dir_.File("x.avi")));
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Output.find("qtranscode: pass number can be only 1 or 2."), std::string::npos) << bad.Output;

  Result unknown = RunQtranscode("-i " + input + " -vcodec nosuch " + ShellQuote(dir_.File("y.avi")));
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_NE(unknown.Output.find("Unknown encoder 'nosuch'"), std::string::npos) << unknown.Output;

  Result missing = RunQtranscode("-i " + ShellQuote(dir_.File("none.avi")) + " " + ShellQuote(dir_.File("z.avi")));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Output.find("No such file or directory"), std::string::npos);

  EXPECT_EQ(RunQtranscode("-i " + input).Status, 1);
  EXPECT_EQ(RunQtranscode("-i " + input + " -vb").Status, 1);
}

TEST_F(QtranscodeTest, InfoPrintsTheDescription) {
  Result info = RunQtranscode("--info " + ShellQuote(MediaFixtures::Get().PalVideoWithAudio()));
  EXPECT_EQ(info.Status, 0);
  EXPECT_NE(info.Output.find("Format Name: avi"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("720x576"), std::string::npos);
}

}  // namespace
}  // namespace quillon
