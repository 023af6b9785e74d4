#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/bmp_file.h"
#include "support/media_fixtures.h"
#include "support/real_sources.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using test::ShellQuote;

struct TRun {
  int Status;
  std::vector<std::string> Lines;
};

// Runs qplay without a display or a sound card; redirect says where standard error goes.
TRun RunQplay(const std::string& arguments, const std::string& redirect = "2>/dev/null") {
  const std::string command =
      std::string("SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy timeout 60 ") + QPLAY + " " + arguments + " " + redirect;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
  const int status = pclose(pipe.release());
  TRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) run.Lines.push_back(line);
  return run;
}

TEST(Qplay, EventLinesOfAWholePlayback) {
  const TRun run = RunQplay("--events " + ShellQuote(MediaFixtures::Get().ThreeSeconds()));
  ASSERT_EQ(run.Status, 0);
  ASSERT_GT(run.Lines.size(), 10u);
  EXPECT_TRUE(std::regex_match(run.Lines[0], std::regex("open duration=30[0-9]{5} size=320x240"))) << run.Lines[0];
  EXPECT_EQ(run.Lines[1], "state psPlay");
  const std::regex position("position ([0-9]+)");
  int positions = 0;
  long long last = -1;
  for (const std::string& line : run.Lines) {
    std::smatch match;
    if (!std::regex_match(line, match, position)) continue;
    ++positions;
    last = std::stoll(match[1]);
  }
  EXPECT_GT(positions, 20);
  EXPECT_GE(last, 2800000);
  EXPECT_EQ(run.Lines[run.Lines.size() - 2], "state psEnd");
  EXPECT_EQ(run.Lines.back(), "state psStop");
}

TEST(Qplay, SnapshotAfterASeek) {
  test::TempDir dir;
  const std::string snapshot = dir.File("two.bmp");
  const TRun run = RunQplay("--no-audio --seek 2 --snapshot " + ShellQuote(snapshot) + " " +
                            ShellQuote(MediaFixtures::Get().FourColourSeconds()));
  ASSERT_EQ(run.Status, 0);
  const TBitmap24 picture = ReadBmpFile(snapshot);
  ASSERT_EQ(picture.Width(), 320);
  ASSERT_EQ(picture.Height(), 240);
  const TColor colour = picture.Pixel(160, 120);  // the second from 2 s on is blue
  EXPECT_LT(ColorRed(colour), 40);
  EXPECT_LT(ColorGreen(colour), 40);
  EXPECT_GT(ColorBlue(colour), 215);
}

// --seek is exact: on a clip whose key frames lie at 2.02 s and 3.02 s, the picture at 3.0 s (ffmpeg
// decodes the same one), not the key frame before it.
TEST(Qplay, SeekShowsThePictureAtTheTime) {
  test::TempDir dir;
  const std::string clip = MediaFixtures::Get().SparseKeyFrames();
  const std::string snapshot = dir.File("three.bmp");
  ASSERT_EQ(RunQplay("--no-audio --seek 3 --snapshot " + ShellQuote(snapshot) + " " + ShellQuote(clip)).Status, 0);
  const std::string oracle = dir.File("oracle.bmp");
  MediaFixtures::RunFfmpeg("-ss 3.0 -i " + ShellQuote(clip) + " -frames:v 1 " + ShellQuote(oracle));
  EXPECT_NEAR(ColorGreen(ReadBmpFile(snapshot).Pixel(80, 60)), ColorGreen(ReadBmpFile(oracle).Pixel(80, 60)), 4);
}

// A clip held upright and an anamorphic one are shown as they are meant: the marked corner of
// the stored picture turned to where the display matrix puts it, the pixels square.
TEST(Qplay, SnapshotUprightInItsShape) {
  test::TempDir dir;
  const struct {
    std::string Clip;
    int Width, Height;
    int MarkX, MarkY;  // inside the white block
  } cases[] = {{test::RotatedMp4(90), 96, 160, 90, 5}, {test::RotatedMp4(270), 96, 160, 5, 155},
               {test::Anamorphic(true), 1024, 576, 20, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clip);
    const std::string snapshot = dir.File("shown.bmp");
    ASSERT_EQ(RunQplay("--no-audio --snapshot " + ShellQuote(snapshot) + " " + ShellQuote(c.Clip)).Status, 0);
    const TBitmap24 picture = ReadBmpFile(snapshot);
    EXPECT_EQ(picture.Width(), c.Width);
    EXPECT_EQ(picture.Height(), c.Height);
    EXPECT_GT(ColorGreen(picture.Pixel(c.MarkX, c.MarkY)), 200);
    EXPECT_LT(ColorGreen(picture.Pixel(c.Width - 1 - c.MarkX, c.Height - 1 - c.MarkY)), 100);
  }
}

// On a clip whose pictures start after 0 (0.011 s, then every 40 ms), an exact seek shows the
// picture a conversion starting there writes first: the one at the target, or the first after it.
TEST(Qplay, SeekOnAClipThatStartsLate) {
  test::TempDir dir;
  const std::string clip = dir.File("late.mkv");
  // Each picture a grey of its own, 8 levels from the one before.
  MediaFixtures::RunFfmpeg("-f lavfi -i \"color=c=black:s=160x120:r=25:d=5,geq=lum='mod(N*8\\,256)':cb=128:cr=128,"
                           "setpts=PTS+0.021/TB\" -f lavfi -i sine=d=5 -c:v mpeg4 -q:v 1 -c:a mp2 " +
                           ShellQuote(clip));
  for (const char* seconds : {"3.011", "3.0", "2.99"}) {
    const std::string snapshot = dir.File(std::string("at") + seconds + ".bmp");
    ASSERT_EQ(RunQplay(std::string("--no-audio --seek ") + seconds + " --snapshot " + ShellQuote(snapshot) + " " +
                       ShellQuote(clip))
                  .Status,
              0);
    const std::string oracle = dir.File(std::string("oracle") + seconds + ".bmp");
    MediaFixtures::RunFfmpeg(std::string("-ss ") + seconds + " -i " + ShellQuote(clip) + " -frames:v 1 " +
                             ShellQuote(oracle));
    EXPECT_NEAR(ColorGreen(ReadBmpFile(snapshot).Pixel(80, 60)), ColorGreen(ReadBmpFile(oracle).Pixel(80, 60)), 3)
        << seconds;
  }
}

TEST(Qplay, Failures) {
  const TRun usage = RunQplay("--volume 200 x.avi", "2>&1");
  EXPECT_EQ(usage.Status, 2);
  ASSERT_FALSE(usage.Lines.empty());
  EXPECT_EQ(usage.Lines[0], "qplay: --volume needs a whole number from 0 to 128");

  test::TempDir dir;
  const TRun missing = RunQplay(ShellQuote(dir.File("missing.avi")), "2>&1");
  EXPECT_EQ(missing.Status, 1);
  ASSERT_FALSE(missing.Lines.empty());
  EXPECT_EQ(missing.Lines[0], "qplay: " + dir.File("missing.avi") + ": No such file or directory");

  const TRun noPicture = RunQplay(
      "--snapshot " + ShellQuote(dir.File("none.bmp")) + " " + ShellQuote(MediaFixtures::Get().AudioOnly()), "2>&1");
  EXPECT_EQ(noPicture.Status, 1);
  ASSERT_FALSE(noPicture.Lines.empty());
  EXPECT_EQ(noPicture.Lines[0], "qplay: no picture to write to " + dir.File("none.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.bmp")));
}

}  // namespace
}  // namespace quillon
