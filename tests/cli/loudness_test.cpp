/*
 * Runs quillon-batch with loudness options on generated tones and checks each result with ffmpeg's
 * ebur128 meter. SetUp makes an 8 s stereo WAV of a quiet tone followed by a loud one and copies
 * the shipped settings into the temporary folder, so runs that store options change only that
 * copy. Convert gives each run its own numbered output folder and reports the one file found
 * there. The tests cover reaching and storing a target, video with its sound, a trim, a default
 * target and refused values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/temp_dir.h"

// Loudness normalisation through quillon-batch: two passes, measured afterwards with ffmpeg's
// own EBU R128 meter.
namespace quillon {
namespace {

using test::MediaFixtures;
using test::ShellQuote;
using Result = test::ProcessResult;

// ffmpeg's integrated loudness of a file, LUFS.
double MeasuredLufs(const std::string& path) {
  // Only the last Summary block of ebur128's log holds the integrated value.
  const Result run =
      test::RunProcess("ffmpeg -hide_banner -nostats -i " + ShellQuote(path) + " -af ebur128 -f null - 2>&1");
  const size_t summary = run.Output.rfind("Summary:");
  EXPECT_NE(summary, std::string::npos) << run.Output;
  // A missing summary has already failed the expectation above; 0 lets the caller go on.
  if (summary == std::string::npos) return 0;
  const size_t i = run.Output.find("I:", summary);
  // strtod skips the spaces between "I:" and the number and stops at the unit.
  return std::strtod(run.Output.c_str() + i + 2, nullptr);
}

// Returns the last entry seen, or an empty string for an empty folder; a second entry fails the
// expectation but does not stop the loop.
std::string OnlyFileIn(const std::string& folder) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_TRUE(found.empty()) << "more than one output in " << folder;
    found = entry.path().string();
  }
  return found;
}

class LoudnessTest : public ::testing::Test {
protected:
  void SetUp() override {
    // 4 s very quiet, then 4 s loud: -30 LUFS as a whole, with a wide range.
    source_ = dir_.File("quiet and loud.wav");
    // The second tone is 22 dB louder and 660 Hz, so its loudness is easy to tell apart from the
    // first one's.
    MediaFixtures::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4,volume=-30dB "
                             "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=4,volume=-8dB "
                             "-filter_complex [0][1]concat=n=2:v=0:a=1 -ac 2 " +
                             ShellQuote(source_));
    // The runs pass --settings this copy, so --save writes here and never to the shipped file.
    std::filesystem::copy_file(SHIPPED_SETTINGS, settings_);
  }

  // Converts the source into a fresh folder; returns the run and the output's path.
  Result Convert(int code, const std::string& options, std::string& output, const std::string& file = "") {
    // The count makes out1, out2 and so on, so each folder holds only this run's output.
    const std::string folder = dir_.File("out" + std::to_string(++runs_));
    const Result result = test::RunProcess(std::string(QUILLON_BATCH) + " --settings " + ShellQuote(settings_) +
                                           " --catalogue " + ShellQuote(SHIPPED_CATALOGUE) + " --format " +
                                           std::to_string(code) + " --output " + ShellQuote(folder) + " " + options +
                                           " " + ShellQuote(file.empty() ? source_ : file));
    // When no folder was made, output keeps whatever it held before.
    if (std::filesystem::exists(folder)) output = OnlyFileIn(folder);
    return result;
  }

  test::TempDir dir_;
  std::string source_;
  // dir_ is declared above, so it is built before this initialiser calls File on it.
  std::string settings_ = dir_.File("settings.ini");
  int runs_ = 0;
};

TEST_F(LoudnessTest, ReachesTheTargetAndIsStored) {
  ASSERT_NEAR(MeasuredLufs(source_), -30, 1.5) << "the fixture itself";
  std::string output;
  Result result = Convert(200, "--loudness -16", output);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -16, 1.0);
  EXPECT_NEAR(test::Ffprobe(output).Duration(), 8.0, 0.1);
  // Without --save the target must not be written to the settings.
  EXPECT_EQ(test::ReadFile(settings_).find("paraLoudnorm"), std::string::npos) << "stored without --save";

  // Stored with --save, then used by a run that does not name it.
  result = Convert(200, "--loudness -20 --save", output);
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string stored = test::ReadFile(settings_);
  EXPECT_NE(stored.find("paraLoudnorm=1"), std::string::npos) << stored;
  EXPECT_NE(stored.find("paraLoudnormTarget=-20"), std::string::npos) << stored;
  // No --loudness option: the stored -20 target is used.
  result = Convert(200, "", output);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -20, 1.0);
  // off turns the stored target off, so the source's own loudness of about -30 comes back.
  result = Convert(200, "--loudness off", output);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -30, 1.5);
}

// Pictures and sound stay together, and a trim measures only what it keeps.
TEST_F(LoudnessTest, VideoKeepsItsSoundInStepAndTrimMeasuresItsPart) {
  const std::string clip = dir_.File("clip.mp4");
  // The 8 s picture carries the two-tone WAV as AAC, and -shortest ends both streams together.
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=8 -i " + ShellQuote(source_) +
                           " -c:v libx264 -preset ultrafast -c:a aac -shortest " + ShellQuote(clip));
  std::string output;
  Result result = Convert(100, "--loudness -16", output, clip);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -16, 1.0);
  const test::ProbedFile probed = test::Ffprobe(output);
  // The normalised sound must last as long as the picture, within 0.1 s.
  EXPECT_NEAR(std::stod(probed.First("audio").at("duration")), std::stod(probed.First("video").at("duration")), 0.1);

  // The first 4 s are only the quiet tone: raised to the target on their own.
  result = Convert(200, "--loudness -16 --trim 0-4", output);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -16, 1.0);
}

TEST_F(LoudnessTest, BroadcastFormatsDefaultToMinus23) {
  // The check box alone, with no target stored.
  {
    std::string text = test::ReadFile(settings_);
    const size_t section = text.find("[formatInfo11]");
    ASSERT_NE(section, std::string::npos);
    // The line goes just after the section header, turning loudness on for format 11 without a
    // target.
    text.insert(text.find('\n', section) + 1, "paraLoudnorm=1\n");
    std::FILE* f = std::fopen(settings_.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  const std::string loud = dir_.File("loud.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2,volume=12dB "
                           "-c:v mpeg4 -c:a pcm_s16le -ac 2 " +
                           ShellQuote(loud));
  // 12 dB of gain puts the source well above -23, so the output must have been turned down.
  ASSERT_GT(MeasuredLufs(loud), -15) << "the fixture itself";
  std::string output;
  const Result result = Convert(11, "", output, loud);
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NEAR(MeasuredLufs(output), -23, 1.0);
}

TEST_F(LoudnessTest, BadValuesAreRefused) {
  const struct {
    int Code;
    const char* Options;
    const char* Message;
  } cases[] = {
      {200, "--loudness -80", "--loudness takes a target in LUFS from -70 to -5, or off, not '-80'"},
      {200, "--loudness loud", "--loudness takes a target in LUFS from -70 to -5, or off, not 'loud'"},
      {300, "--loudness -16", "does not encode sound: --loudness is for the formats that do"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    std::string output;
    const Result result = Convert(c.Code, c.Options, output);
    // Refused options end with status 2, and the message names the bad value.
    EXPECT_EQ(result.Status, 2);
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
  }
  // The engine's own option, with its bounds.
  const Result engine = test::RunProcess(std::string(QTRANSCODE) + " -i " + ShellQuote(source_) +
                                         " -loudnorm -2 -y " + ShellQuote(dir_.File("x.wav")));
  EXPECT_NE(engine.Status, 0);
  EXPECT_NE(engine.Output.find("a loudness target in LUFS from -70 to -5"), std::string::npos) << engine.Output;
}

}  // namespace
}  // namespace quillon
