/*
 * Tests the quillon-batch command by running it as a process with its own settings, catalogue and
 * output folder, and checking its exit status, messages and the files it writes. The fixture
 * writes a small catalogue and settings for format 9 (AVI with MPEG-4 and MP2), builds each
 * output's expected name, and reads single pixels from frames decoded with ffmpeg. HOME is pointed
 * at the test's folder for the fixture's lifetime. The tests cover trimming, cropping, watermarks
 * and every shipped profile, plus runs that are parallel, signalled or filling a disk, name
 * claiming, redrawing on a terminal, settings files that cannot be read, and option bounds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "support/awkward_media.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::Ffprobe;
using test::FilesIn;
using test::MediaFixtures;
using test::ShellQuote;
using Names = std::vector<std::string>;

using Result = test::ProcessResult;

// Builds the command line without running it, so tests can put it inside shell pipelines,
// background jobs, taskset or script.
std::string RunLine(const std::string& arguments) { return std::string(QUILLON_BATCH) + " " + arguments; }
// Runs the batch directly and returns its status and combined output.
Result RunBatch(const std::string& arguments) { return test::RunProcess(RunLine(arguments)); }

// One pixel of the frame at a time, as RGB.
struct Rgb {
  // Colour channels from 0 to 255; all three are -1 when the requested pixel lies past the end of
  // the decoded frame.
  int R, G, B;
};

// dir_ must be declared before home_, because home_ is initialised from dir_.Path() and members
// are built in declaration order.
class QuillonBatchTest : public ::testing::Test {
protected:
  // A catalogue and settings of the test's own: AVI with MPEG-4 and MP2 at the source's size.
  Result Convert(const std::string& options, const std::string& file, const std::string& userKeys = "") {
    return RunBatch(Arguments(options, file, userKeys));
  }
  // Rewrites the catalogue and settings on every call. userKeys is placed ahead of the defaults,
  // so a key such as paraVideoSize=320x180 overrides paraVideoSize=as source.
  std::string Arguments(const std::string& options, const std::string& file, const std::string& userKeys = "") {
    dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
    // The test's own keys come first: the first of two keys of one name is the one read.
    dir_.Write("settings.ini", "[formatInfo9]\n" + userKeys +
                                   "paraVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVolume=256\n"
                                   "paraVideoBitRate=4000\nparaFrameRate=25\nparaSampleRate=44100\nparaZoom=full\n"
                                   "paraVideoSize=as source\n");
    // Output always goes to the out subfolder of the test's folder, and the file to convert comes
    // last, after any extra options.
    return "--settings " + ShellQuote(dir_.File("settings.ini")) + " --catalogue " +
           ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " + ShellQuote(dir_.File("out")) + " " +
           options + " " + ShellQuote(file);
  }
  // Mirrors the naming rule the tests expect: the source's stem plus "_(new).avi", so "pal.avi"
  // becomes out/pal_(new).avi.
  std::string Output(const std::string& source) {
    const std::string name = std::filesystem::path(source).stem().string() + "_(new).avi";
    return dir_.File("out/" + name);
  }
  // Decodes one frame at the given time to raw RGB24 with ffmpeg, reads the bytes back and picks
  // one pixel; width must be the frame's real width for the offset to be correct.
  Rgb Pixel(const std::string& file, double seconds, int x, int y, int width) {
    const std::string raw = dir_.File("frame.rgb");
    MediaFixtures::RunFfmpeg("-ss " + std::to_string(seconds) + " -i " + ShellQuote(file) +
                             " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + ShellQuote(raw));
    const std::string bytes = test::ReadFile(raw);
    // Three bytes per pixel, row by row. For x=160, y=90 and width 320 the offset is
    // (90*320+160)*3 = 86880.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    // A file shorter than the offset plus three bytes gives {-1,-1,-1}, so a failed decode makes
    // colour checks fail instead of reading out of range.
    if (bytes.size() < at + 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
            static_cast<unsigned char>(bytes[at + 2])};
  }

  // Holds the catalogue, settings, out folder and frame.rgb for each test, and is removed with it.
  test::TempDir dir_;
  test::ScopedHome home_{dir_.Path()};
};

TEST_F(QuillonBatchTest, TrimRange) {
  // Seconds 2 to 5 give 3 s of output at the paraFrameRate of 25, so about 75 frames.
  const Result result = Convert("--trim 2-5", MediaFixtures::Get().TenSeconds());
  ASSERT_EQ(result.Status, 0) << result.Output;
  const auto probed = Ffprobe(Output(MediaFixtures::Get().TenSeconds()));
  EXPECT_NEAR(std::stod(probed.First("video")["nb_read_frames"]), 75, 1);
  EXPECT_NEAR(probed.Duration(), 3.0, 0.1);
}

// Crops 8 pixels from two sides and letterboxes into 320x180; the bars are checked by colour, not
// just the size.
TEST_F(QuillonBatchTest, CropWithLetterbox) {
  const Result result =
      Convert("--crop 0,8,0,8", MediaFixtures::Get().PalVideoWithAudio(), "paraVideoSize=320x180\nparaZoom=lbox\n");
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string out = Output(MediaFixtures::Get().PalVideoWithAudio());
  auto video = Ffprobe(out).First("video");
  EXPECT_EQ(video["width"], "320");
  EXPECT_EQ(video["height"], "180");
  // 704x576 after the crop fits 224x180: bars of 48 pixels at the left and the right.
  for (int x : {2, 45, 275, 317}) {
    // The picture fills 224 of 320 columns, leaving 48 on each side, so x = 2 and 45 fall in the
    // left bar and 275 and 317 in the right bar (from 272 on). A sum below 60 means near black.
    const Rgb bar = Pixel(out, 0.5, x, 90, 320);
    EXPECT_LT(bar.R + bar.G + bar.B, 60) << "x=" << x;
  }
  // The centre column must be picture, not bar, so it is brighter than the bars.
  const Rgb picture = Pixel(out, 0.5, 160, 90, 320);
  EXPECT_GT(picture.R + picture.G + picture.B, 60);
}

TEST_F(QuillonBatchTest, TextWatermarkInItsBoxAndTimeRange) {
  const std::string source = MediaFixtures::Get().PalVideoWithAudio();
  // Text and background are both pure green at full opacity, so any pixel inside the box reads as
  // green whatever the glyphs cover.
  const Result result = Convert(
      "--text WWWWWW --at 40,40 --size 40 --color 00FF00 --background 00FF00 "
      "--opacity 255 --from 1 --to 1",
      source);
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string out = Output(source);
  // Green is tested with margins (R and B below 70, G above 200) to allow for MPEG-4 compression.
  const auto green = [](const Rgb& p) { return p.R < 70 && p.G > 200 && p.B < 70; };
  // Two pixels count as equal when the summed channel differences are under 60, to allow for
  // re-encoding.
  const auto near = [](const Rgb& a, const Rgb& b) {
    return std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B) < 60;
  };
  // Checks that the source pixel is not already green, otherwise the next check would prove
  // nothing.
  ASSERT_FALSE(green(Pixel(source, 1.5, 60, 55, 720)));  // the picture there is not green itself
  EXPECT_TRUE(green(Pixel(out, 1.5, 60, 55, 720)));      // inside the box in second 1
  EXPECT_TRUE(near(Pixel(out, 0.5, 60, 55, 720), Pixel(source, 0.5, 60, 55, 720)));      // before its time
  EXPECT_TRUE(near(Pixel(out, 1.5, 600, 400, 720), Pixel(source, 1.5, 600, 400, 720)));  // outside the box
}

// Watermark times are set on the source's time line: on a file trimmed from second 2, a
// watermark for second 3 shows in the output's second 1 and nowhere else.
TEST_F(QuillonBatchTest, WatermarkTimesCountFromTheStartOfTheSource) {
  // The trim removes the first 2 s, so source second 3 lands at output time 1.0 to 2.0.
  const std::string source = MediaFixtures::Get().TenSeconds();
  const Result result = Convert(
      "--trim 2-6 --text WW --at 10,10 --size 20 --color 00FF00 --background 00FF00 --opacity 255 --from 3 --to 3",
      source);
  ASSERT_EQ(result.Status, 0) << result.Output;
  const std::string out = Output(source);
  const auto green = [](const Rgb& p) { return p.R < 70 && p.G > 200 && p.B < 70; };
  const struct {
    double Seconds;
    bool Shown;
  } cases[] = {{0.5, false}, {1.2, true}, {1.8, true}, {2.5, false}, {3.5, false}};
  // Green is expected at 1.2 and 1.8 only; 0.5, 2.5 and 3.5 must not be green, which rules out
  // placing the mark on the output's own time line.
  for (const auto& c : cases) {
    EXPECT_EQ(green(Pixel(out, c.Seconds, 20, 20, 160)), c.Shown) << c.Seconds;
  }
}

// Every shipped profile with its first settings converts a few seconds of a PAL source.
TEST_F(QuillonBatchTest, ShippedProfiles) {
  // A copy of the shipped settings is used so the shipped file itself is never written to.
  const std::string settings = dir_.File("shipped_settings.ini");
  const struct {
    int Code;
    const char* Extension;
    const char* Format;
    const char* Video;
  } cases[] = {{0, "flv", "flv", "flv1"},        {1, "mpg", "mpeg", "mpeg2video"}, {2, "mpg", "mpeg", "mpeg2video"},
               {3, "mpg", "mpeg", "mpeg2video"}, {4, "mpg", "mpeg", "mpeg2video"}, {5, "mpg", "mpeg", "mpeg1video"},
               {6, "mpg", "mpeg", "mpeg1video"}, {7, "mpg", "mpeg", "mpeg1video"}, {8, "mpg", "mpeg", "mpeg2video"},
               {9, "avi", "avi", "mpeg4"},       {10, "dv", "dv", "dvvideo"},      {11, "dv", "dv", "dvvideo"}};
  const std::string source = MediaFixtures::Get().PalVideoWithAudio();
  for (const auto& c : cases) {
    // The copy is overwritten before each code, so every profile starts from the shipped first
    // settings whatever an earlier run stored.
    std::filesystem::copy_file(SHIPPED_SETTINGS, settings, std::filesystem::copy_options::overwrite_existing);
    const std::string folder = dir_.File("profile" + std::to_string(c.Code));
    const Result result =
        RunBatch("--settings " + ShellQuote(settings) + " --catalogue " + ShellQuote(SHIPPED_CATALOGUE) + " --format " +
                 std::to_string(c.Code) + " --output " + ShellQuote(folder) + " " + ShellQuote(source));
    ASSERT_EQ(result.Status, 0) << "code " << c.Code << "\n" << result.Output;
    const auto probed = Ffprobe(folder + "/pal_(new)." + c.Extension);
    // Only the start of format_name is compared, so a longer name that begins with the expected
    // one also passes.
    EXPECT_EQ(probed.Format.at("format_name").substr(0, std::string(c.Format).size()), c.Format) << c.Code;
    auto video = probed.First("video");
    EXPECT_EQ(video["codec_name"], c.Video) << c.Code;
    EXPECT_EQ(probed.Count("audio"), 1) << c.Code;
    // The PAL fixture converts to about 2 s, and every profile must keep that length within a
    // quarter second.
    EXPECT_NEAR(probed.Duration(), 2.0, 0.25) << c.Code;
  }
}

// Five runs at once over one settings file, each with its own format and folder: every folder
// holds exactly its run's files in its run's format, and the settings file is as it was.
TEST_F(QuillonBatchTest, RunsAtOnceKeepTheirOwnSettings) {
  // All five runs share this one settings file; its text is saved to prove at the end that none of
  // them changed it.
  const std::string settings = dir_.File("shared.ini");
  std::filesystem::copy_file(SHIPPED_SETTINGS, settings);
  const std::string before = test::ReadFile(settings);
  const std::string first = MediaFixtures::Get().PalVideoWithAudio();
  const std::string second = dir_.File("second.avi");
  // A second copy of the source under another name gives each run two files to convert.
  std::filesystem::copy_file(first, second);
  const struct {
    int Code;
    const char* Extension;
    const char* Video;
  } cases[] = {{0, "flv", "flv1"}, {5, "mpg", "mpeg1video"}, {8, "mpg", "mpeg2video"}, {9, "avi", "mpeg4"},
               {10, "dv", "dvvideo"}};
  // Builds one subshell that starts the five runs in the background, each with its own log and
  // status file; the final "wait)" makes it return only after all five have ended.
  std::string line = "(";
  for (const auto& c : cases) {
    const std::string code = std::to_string(c.Code);
    line += " " + std::string(QUILLON_BATCH) + " --settings " + ShellQuote(settings) + " --catalogue " +
            ShellQuote(SHIPPED_CATALOGUE) + " --format " + code + " --output " + ShellQuote(dir_.File("out" + code)) +
            " " + ShellQuote(first) + " " + ShellQuote(second) + " >" + ShellQuote(dir_.File("log" + code)) +
            " 2>&1; echo $? >" + ShellQuote(dir_.File("status" + code)) + " &";
  }
  // The subshell's own status only says the jobs were started and waited for; each run's status is
  // read from its file below.
  ASSERT_EQ(test::RunProcess(line + " wait)").Status, 0);
  for (const auto& c : cases) {
    const std::string code = std::to_string(c.Code);
    SCOPED_TRACE("format " + code + "\n" + test::ReadFile(dir_.File("log" + code)));
    // "0\n" is what echo $? wrote for a run that succeeded.
    EXPECT_EQ(test::ReadFile(dir_.File("status" + code)), "0\n");
    const std::string folder = dir_.File("out" + code);
    const std::string pal = std::string("pal_(new).") + c.Extension;
    const std::string other = std::string("second_(new).") + c.Extension;
    // The folder must hold exactly the two outputs in this run's format, so no run wrote into
    // another's folder.
    EXPECT_EQ(FilesIn(folder), (Names{pal, other}));
    for (const std::string& name : {pal, other}) {
      EXPECT_EQ(Ffprobe(folder + "/" + name).First("video")["codec_name"], c.Video) << name;
    }
  }
  // The shared settings file must be byte for byte as before.
  EXPECT_EQ(test::ReadFile(settings), before);
}

// Every awkward input through a shipped profile, all in one batch: each makes a file of the
// input's length, except that the DV formats, which pair each picture with its sound, refuse the
// inputs without pictures and say so.
class QuillonBatchAwkwardInputs : public ::testing::TestWithParam<int> {};

// Runs every awkward input through one shipped format in a single batch, then checks each input's
// output or refusal separately.
TEST_P(QuillonBatchAwkwardInputs, ConvertOrSayWhy) {
  const int code = GetParam();
  // Codes 10 and 11 are the DV formats; an input without pictures is refused under them.
  const bool dv = code == 10 || code == 11;
  // Maps the format code to the file extension the shipped catalogue gives it: 0 flv, 9 avi, the
  // DV codes dv, and every other code mpg.
  const std::string extension = code == 0 ? "flv" : code == 9 ? "avi" : dv ? "dv" : "mpg";
  test::TempDir dir;
  // HOME points to this test's own folder while the batch runs.
  test::ScopedHome home(dir.Path());
  const std::string settings = dir.File("settings.ini");
  std::filesystem::copy_file(SHIPPED_SETTINGS, settings);
  std::string files;
  for (const test::AwkwardInput& input : test::AwkwardInputs()) files += " " + ShellQuote(test::AwkwardFile(input));
  const std::string folder = dir.File("out");
  const Result result =
      RunBatch("--settings " + ShellQuote(settings) + " --catalogue " + ShellQuote(SHIPPED_CATALOGUE) + " --format " +
               std::to_string(code) + " --output " + ShellQuote(folder) + files);
  // Records whether any input was refused, since that alone decides whether the whole batch must
  // exit with 1.
  bool refusals = false;
  for (const test::AwkwardInput& input : test::AwkwardInputs()) {
    SCOPED_TRACE(std::string(input.Name) + ": " + input.Why);
    const std::string failure = test::AwkwardFile(input) + ": ";
    const std::string output = folder + "/" + test::CaseName(input) + "_(new)." + extension;
    // For a DV format and an input with no pictures, the exact refusal must be present and no
    // output file may exist.
    if (dv && !input.Pictures) {
      refusals = true;
      EXPECT_NE(
          result.Output.find(failure + "Could not write header for output file #0 (incorrect codec parameters ?): "
                                       "a DV file holds exactly one video and one audio stream."),
          std::string::npos)
          << result.Output;
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    // Every other input must not appear in any failure message and must pass CheckConversion.
    EXPECT_EQ(result.Output.find(failure), std::string::npos) << result.Output;
    EXPECT_EQ(test::CheckConversion(input, output), "");
  }
  // The batch fails only if some file was refused. For a code where none is, the expected status
  // is 0.
  EXPECT_EQ(result.Status, refusals ? 1 : 0) << result.Output;
}

// Parameterised over codes 0 to 11, one test per shipped format, named Format0 to Format11.
INSTANTIATE_TEST_SUITE_P(ShippedProfiles, QuillonBatchAwkwardInputs, ::testing::Range(0, 12),
                         [](const auto& tested) { return "Format" + std::to_string(tested.param); });

// Every way of being stopped: SIGINT, SIGTERM and SIGHUP stop as Cancel does (the output being
// written is closed and kept under a partial name, the files after it are not started, the
// sources are not touched), and a second signal at once is the same stop; each stop into the
// same folder keeps its own partial file. After SIGKILL the names claimed are empty and the bytes hidden, until the next
// run into that folder removes them, except what a live process holds.
TEST_F(QuillonBatchTest, SignalsStopTheBatch) {
  // A 30-second 640x360 source is made so that every stop arrives well before the end of the first
  // file.
  const std::string longer = dir_.File("longer.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=25:duration=30 -c:v mpeg4 -q:v 5 " +
                           ShellQuote(longer));
  const std::string shorter = MediaFixtures::Get().NtscVideo();
  // Both sources' sizes are recorded so the test can show that no stop writes into a source.
  const auto longerSize = std::filesystem::file_size(longer);
  const auto shorterSize = std::filesystem::file_size(shorter);
  dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
  dir_.Write("settings.ini",
             "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVideoBitRate=4000\n"
             "paraFrameRate=25\nparaZoom=full\nparaVideoSize=as source\n");
  // --jobs 1 makes the batch take the longer file first and alone, so the shorter one has not been
  // started when the stop arrives.
  const std::string command = std::string(QUILLON_BATCH) + " --settings " + ShellQuote(dir_.File("settings.ini")) +
                              " --catalogue " + ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " +
                              ShellQuote(dir_.File("out")) + " --jobs 1 " + ShellQuote(longer) + " " + ShellQuote(shorter);
  // Glob of the hidden part file for the first output; the parentheses are escaped for the shell.
  const std::string written = ShellQuote(dir_.File("out")) + "/.longer_\\(new\\).avi.quillon-*.part";
  // Stopped once the first output has frames in it.
  const auto stopped = [&](const std::string& kills) { return test::StopOnceWritten(command, written, 100000, kills); };
  // Starts with no out folder, so the partial names begin without a counter.
  std::filesystem::remove_all(dir_.File("out"));
  Names partials;
  for (const test::StopCase& c : test::kCancellingStops) {
    SCOPED_TRACE(c.Name);
    const Result result = stopped(c.Kills);
    EXPECT_NE(result.Output.find("exit=1"), std::string::npos) << result.Output;
    EXPECT_EQ(std::filesystem::file_size(longer), longerSize);
    EXPECT_EQ(std::filesystem::file_size(shorter), shorterSize);
    // The first stop keeps "longer_(new)_(partial).avi"; later ones add the number already kept,
    // so the second stop writes "longer_(new)_(partial_1).avi".
    const std::string name = partials.empty() ? "longer_(new)_(partial).avi"
                                              : "longer_(new)_(partial_" + std::to_string(partials.size()) + ").avi";
    const std::string partial = dir_.File("out/" + name);
    EXPECT_NE(result.Output.find("Stopping..."), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(longer + ": stopped before the end; what was converted is kept in " + partial),
              std::string::npos)
        << result.Output;
    const double duration = Ffprobe(partial).Duration();
    EXPECT_GT(duration, 0.0);
    EXPECT_LT(duration, 29.0);
    partials.push_back(name);
    // Sorted so it matches the folder listing it is compared with.
    std::sort(partials.begin(), partials.end());
    // The listing must equal the partials: no hidden part file is left and no empty claimed name
    // for either source remains.
    EXPECT_EQ(FilesIn(dir_.File("out")), partials) << "nothing hidden, no empty name";
  }

  std::filesystem::remove_all(dir_.File("out"));
  // Run into an empty folder so the four leftovers counted below come from this kill alone.
  const Result killed = stopped("kill -KILL $pid");
  EXPECT_NE(killed.Output.find("exit=137"), std::string::npos) << killed.Output;
  // The names claimed at the start are there, but empty; the bytes are in the hidden files.
  EXPECT_EQ(std::filesystem::file_size(Output(longer)), 0u);
  // Both claimed names exist but are empty: 0 bytes each.
  EXPECT_EQ(std::filesystem::file_size(Output(shorter)), 0u);
  const Names left = FilesIn(dir_.File("out"));
  // Four entries: the two empty claimed names plus two hidden entries holding the bytes.
  ASSERT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
  // One more empty claimed name, held by a live process: not a leftover.
  const std::string held = dir_.Write("out/held_(new).avi", "");
  test::RunProcess("touch -d '-1 minute' " + ShellQuote(dir_.File("out")) + "/* " + ShellQuote(dir_.File("out")) +
                   "/.??*");
  // flock holds a lock on the held file for 30 s. The 0.3 s sleep lets it take the lock before the
  // batch starts, and the holder is killed once the batch has printed its status.
  const Result next = test::RunProcess("flock " + ShellQuote(held) + " sleep 30 & holder=$!; sleep 0.3; " +
                                       std::string(QUILLON_BATCH) + " --settings " +
                                       ShellQuote(dir_.File("settings.ini")) + " --catalogue " +
                                       ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " +
                                       ShellQuote(dir_.File("out")) + " " + ShellQuote(shorter) +
                                       " 2>&1; echo \"exit=$?\"; kill $holder");
  EXPECT_NE(next.Output.find("exit=0"), std::string::npos) << next.Output;
  // Each leftover from the killed run must be reported by name as removed.
  for (const std::string& name : left) {
    EXPECT_NE(next.Output.find("Removed " + dir_.File("out/" + name) + ", left by a run that ended without cleaning up"),
              std::string::npos)
        << next.Output;
  }
  // The file locked by a live process must not be mentioned at all.
  EXPECT_EQ(next.Output.find("held_(new)"), std::string::npos) << next.Output;
  // Only the held name and the new conversion of the shorter file remain in the folder.
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"held_(new).avi", "ntsc_(new).avi"}));
}

// A closed pipe for the progress lines does not stop the batch; an output folder renamed during
// the run gets its outputs, with nothing hidden left behind.
TEST_F(QuillonBatchTest, ClosedPipeAndMovedFolder) {
  const std::string three = MediaFixtures::Get().ThreeSeconds();
  // The batch's status is written to a file from inside the subshell, because the pipeline reports
  // head's status; head -c 1 closes the pipe after one byte.
  const Result piped = test::RunProcess("(" + RunLine(Arguments("", three)) + " 2>&1; echo $? >" +
                                        ShellQuote(dir_.File("status")) + ") | head -c 1");
  EXPECT_EQ(test::ReadFile(dir_.File("status")), "0\n") << piped.Output;
  // A full 3-second output shows the conversion went on after the pipe was closed.
  EXPECT_NEAR(Ffprobe(Output(three)).Duration(), 3.0, 0.1);

  std::filesystem::remove_all(dir_.File("out"));
  const std::string ten = MediaFixtures::Get().TenSeconds();
  // Glob for the hidden part of ten_(new).avi, watched by the shell loop below.
  const std::string written = ShellQuote(dir_.File("out")) + "/.ten_\\(new\\).avi.quillon-*.part";
  // Polls the part file's size up to 400 times every 0.02 s, at most 8 s, until it passes 10000
  // bytes. It then renames the out folder while the batch is still writing and waits for the
  // batch's exit.
  const Result moved = test::RunProcess(RunLine(Arguments("", ten)) + " 2>&1 & pid=$!; for i in $(seq 400); do "
                                        "[ \"$(stat -c %s " + written + " 2>/dev/null || echo 0)\" -gt 10000 ] && "
                                        "break; sleep 0.02; done; mv " + ShellQuote(dir_.File("out")) + " " +
                                        ShellQuote(dir_.File("moved")) + "; wait $pid; echo \"exit=$?\"");
  EXPECT_NE(moved.Output.find("exit=0"), std::string::npos) << moved.Output;
  // The renamed folder holds only the finished output, under its final name and with no hidden
  // file beside it.
  EXPECT_EQ(FilesIn(dir_.File("moved")), Names{"ten_(new).avi"});
  EXPECT_NEAR(Ffprobe(dir_.File("moved/ten_(new).avi")).Duration(), 10.0, 0.1);
}

TEST_F(QuillonBatchTest, WriteErrorFailsAndLeavesNothing) {
  // A small mounted filesystem that the conversion fills; the test is skipped when it cannot be
  // mounted.
  test::SmallDisk disk(dir_.File("disk"), 64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
  dir_.Write("settings.ini", "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVideoSize=as source\n");
  const std::string source = MediaFixtures::Get().PalVideoWithAudio();
  const Result result = RunBatch("--settings " + ShellQuote(dir_.File("settings.ini")) + " --catalogue " +
                                 ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " +
                                 ShellQuote(disk.Path()) + " " + ShellQuote(source));
  // A full disk fails the run with exit 1 and names both the source and the output being written.
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Output.find(source + ": No space left on device while writing " + disk.Path() + "/pal_(new).avi."),
            std::string::npos)
      << result.Output;
  // Nothing may remain on the disk after the failure.
  EXPECT_EQ(FilesIn(disk.Path()), Names{});
}

// Runs at the same time into one folder never share a name; one file given twice converts once.
TEST_F(QuillonBatchTest, NamesAreClaimed) {
  // The catalogue and settings are written directly, without Arguments, so the same files serve
  // three runs started at once.
  dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
  dir_.Write("settings.ini", "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaAudioEncoder=mp2\nparaVideoSize=as source\n");
  const std::string folder = dir_.File("a");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), folder + "/x.avi");
  // Each run gets the same file twice, once as a/x.avi and once through "/./a/x.avi"; both
  // spellings name one file, so it must convert only once per run.
  const std::string run = std::string(QUILLON_BATCH) + " --settings " + ShellQuote(dir_.File("settings.ini")) +
                          " --catalogue " + ShellQuote(dir_.File("catalogue.ini")) + " --format 9 --output " +
                          ShellQuote(dir_.File("out")) + " " + ShellQuote(folder + "/x.avi") + " " +
                          ShellQuote(dir_.Path() + "/./a/x.avi");
  // Starts three runs in the background and waits for all; "done" shows the loop finished, since
  // the runs' own output goes to /dev/null.
  const Result result = test::RunProcess("cd " + ShellQuote(dir_.Path()) + "; for i in 1 2 3; do " + run +
                                         " > /dev/null 2>&1 & done; wait; echo done");
  ASSERT_NE(result.Output.find("done"), std::string::npos);
  // Three runs into one folder claim three different names: the plain name, then _1 and _2.
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"x_(new).avi", "x_(new_1).avi", "x_(new_2).avi"}));
  for (const std::string& name : FilesIn(dir_.File("out"))) {
    // Every output holds the 1-second NTSC clip, so none was overwritten half-way by another run.
    EXPECT_NEAR(Ffprobe(dir_.File("out/" + name)).Duration(), 1.0, 0.1) << name;
  }
}

// Two files at once: every file converted once under a name of its own (two sources share one),
// the file that cannot be converted named, a line for the batch as each file ends, and the
// codec threads stored with the settings.
TEST_F(QuillonBatchTest, SeveralFilesAtOnce) {
  // Two folders each hold an x.avi with different content, so their outputs share a stem and must
  // get separate names.
  for (const char* folder : {"a", "b"}) std::filesystem::create_directory(dir_.File(folder));
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), dir_.File("a/x.avi"));
  std::filesystem::copy_file(MediaFixtures::Get().ThreeSeconds(), dir_.File("b/x.avi"));
  const std::string ten = MediaFixtures::Get().TenSeconds();
  // 3000 bytes of one letter are not a media file and must fail with an error naming the file.
  const std::string junk = dir_.Write("junk.avi", std::string(3000, 'q'));
  // Four files in one call: the extra options list a/x.avi, ten and junk, and Convert adds b/x.avi
  // last.
  const Result result = Convert("--jobs 2 --threads 1 " + ShellQuote(dir_.File("a/x.avi")) + " " + ShellQuote(ten) +
                                    " " + ShellQuote(junk),
                                dir_.File("b/x.avi"));
  // One failed file makes the batch exit with 1 while the others are still converted.
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(FilesIn(dir_.File("out")), (Names{"ten_(new).avi", "x_(new).avi", "x_(new_1).avi"}));
  EXPECT_NEAR(Ffprobe(Output(ten)).Duration(), 10.0, 0.1);
  // Either x may have claimed the plain name: one output is each of them.
  const double x0 = Ffprobe(dir_.File("out/x_(new).avi")).Duration();
  // The two x outputs are probed by duration rather than by name: one must be the 1-second clip
  // and the other the 3-second one.
  const double x1 = Ffprobe(dir_.File("out/x_(new_1).avi")).Duration();
  EXPECT_NEAR(std::min(x0, x1), 1.0, 0.1);
  EXPECT_NEAR(std::max(x0, x1), 3.0, 0.1);
  EXPECT_NE(result.Output.find(junk + ": Invalid data found when processing input."), std::string::npos)
      << result.Output;
  // The batch line counts every file that ended, the failed one included: 3 of 3.
  EXPECT_NE(result.Output.find("batch 3 of 3 files ended"), std::string::npos) << result.Output;
  // The libraries stay quiet from the start: their stream dumps would break the lines of the files.
  EXPECT_EQ(result.Output.find("Output #0"), std::string::npos) << result.Output;
  // Settings must not contain "threads" after the run, because --threads was given without --save.
  EXPECT_EQ(test::ReadFile(dir_.File("settings.ini")).find("threads"), std::string::npos) << "stored only with --save";
  // --jobs 0 is a usage error, which exits with 2 rather than 1.
  EXPECT_EQ(RunBatch("--jobs 0 x.avi").Status, 2);
}

// Without --jobs the batch takes as many files at once as the cores it may run on: a scheduler
// that gives it one core (as taskset does here) gets one file at a time.
TEST_F(QuillonBatchTest, FilesAtOnceFollowTheCoresAllowed) {
  // Two files and no --jobs; taskset pins the batch to core 0.
  const std::string three = MediaFixtures::Get().ThreeSeconds();
  const std::string ten = MediaFixtures::Get().TenSeconds();
  const Result result =
      test::RunProcess("taskset -c 0 " + RunLine(Arguments(ShellQuote(three), ten)) + " 2>&1");
  EXPECT_EQ(result.Status, 0) << result.Output;
  // "0 converting" when the first file ends means the second had not started yet, so with one
  // allowed core the files ran one at a time.
  EXPECT_NE(result.Output.find("batch 1 of 2 files ended, 0 converting"), std::string::npos) << result.Output;
}

// What a terminal shows once the output has run through it: lines written whole, the cursor
// moved up and everything below it cleared, as the batch's block of lines is redrawn.
std::vector<std::string> Screen(const std::string& output) {
  // Starts with one empty line and the cursor on row 0; each newline moves down one row and adds a
  // line when the cursor reaches the end.
  std::vector<std::string> lines(1);
  size_t row = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    // Handles only CSI sequences: an optional decimal count and a final letter. Letters other than
    // A and J are skipped without effect.
    if (output.compare(i, 2, "\x1b[") == 0) {
      size_t end = i + 2;
      while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
      // With no digits the count is 1, so "\x1b[A" moves up one row.
      const int count = end > i + 2 ? std::stoi(output.substr(i + 2, end - i - 2)) : 1;
      // Moving up stops at row 0; min keeps the unsigned row from wrapping. For example, from row
      // 3 "\x1b[2A" goes to row 1.
      if (end < output.size() && output[end] == 'A') row -= std::min(row, static_cast<size_t>(count));
      // Erase-below drops every line after the cursor and empties the cursor's own line, whatever
      // count came before the J.
      if (end < output.size() && output[end] == 'J') lines.resize(row + 1), lines[row].clear();
      i = end;
    } else if (output[i] == '\n') {
      // Carriage returns are dropped, so the final text of a line is everything written to it
      // since it was last cleared.
      if (++row == lines.size()) lines.emplace_back();
    } else if (output[i] != '\r') {
      lines[row] += output[i];
    }
  }
  return lines;
}

// On a terminal two files at once redraw their lines in place: at the end each file has one line,
// which says it is done, and the batch's line comes last; no progress line is left behind.
TEST_F(QuillonBatchTest, TerminalShowsEachFileOnceAndTheBatch) {
  // ten is given as an option and three as the file, with --jobs 2 so both files convert at the
  // same time.
  const std::string three = MediaFixtures::Get().ThreeSeconds();
  const std::string ten = MediaFixtures::Get().TenSeconds();
  const std::string command = std::string(QUILLON_BATCH) + " " + Arguments("--jobs 2 " + ShellQuote(ten), three);
  // script runs the batch under a pseudo-terminal, so it behaves as on a terminal and redraws with
  // escape sequences; its typescript goes to /dev/null.
  const Result result = test::RunProcess("script -qec " + ShellQuote(command) + " /dev/null");
  ASSERT_EQ(result.Status, 0) << result.Output;
  std::vector<std::string> shown;
  for (const std::string& line : Screen(result.Output)) {
    if (!line.empty()) shown.push_back(line);
  }
  // After replaying the output, exactly four non-empty lines must remain: one per file, the batch
  // line and the summary.
  ASSERT_EQ(shown.size(), 4u) << result.Output;
  std::set<std::string> names;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(shown[i].substr(shown[i].size() - 5), " done") << shown[i];
    EXPECT_NE(shown[i].find(" 100% "), std::string::npos) << shown[i];
    // Each file line starts with a counter such as "[1/2]" and a space, so the name runs from
    // there to the next space.
    const size_t name = shown[i].find(' ') + 1;  // after "[n/2]"
    names.insert(shown[i].substr(name, shown[i].find(' ', name) - name));
  }
  EXPECT_EQ(names, (std::set<std::string>{"ten.avi", "three.avi"}));
  // The batch line comes third and must report both files ended with none converting.
  EXPECT_EQ(shown[2].rfind("batch 2 of 2 files ended, 0 converting, 100% elapsed ", 0), 0u) << shown[2];
  // The summary names the output folder the files went into.
  EXPECT_EQ(shown[3], "2 of 2 files converted into " + dir_.File("out"));
  // Lines were redrawn in place, not only written once at the end.
  EXPECT_NE(result.Output.find("\x1b[2A\x1b[J"), std::string::npos);
}

// Settings files as users leave them: empty, without sections, with a byte-order mark, made
// read-only; and a value that is no number, named with its place.
TEST_F(QuillonBatchTest, SettingsFiles) {
  // Every run uses the shipped catalogue and the same NTSC source, which has no audio stream.
  const std::string source = MediaFixtures::Get().NtscVideo();
  const auto run = [&](const std::string& settings, const std::string& options) {
    return RunBatch("--settings " + ShellQuote(settings) + " --catalogue " + ShellQuote(SHIPPED_CATALOGUE) + " " +
                    options + " --output " + ShellQuote(dir_.File("out")) + " " + ShellQuote(source));
  };
  const struct {
    const char* Content;
    const char* Options;
  } usable[] = {{"", "--format 9"}, {"; nothing yet\n", "--format 9"}, {"\xEF\xBB\xBF[settings]\nFormatCode=9\n", ""}};
  // Each usable settings file, even an empty one or one starting with a byte-order mark and
  // choosing format 9 itself, must convert to MPEG-4.
  for (const auto& c : usable) {
    std::filesystem::remove_all(dir_.File("out"));
    const std::string settings = dir_.Write("user.ini", c.Content);
    const Result result = run(settings, c.Options);
    ASSERT_EQ(result.Status, 0) << result.Output;
    const auto probed = Ffprobe(dir_.File("out/ntsc_(new).avi"));
    EXPECT_EQ(probed.First("video")["codec_name"], "mpeg4") << c.Content;
    EXPECT_EQ(probed.Count("audio"), 0) << "the source has none";
    // "[settings]" must occur at most once after the run: find and rfind agree, both npos when it
    // is absent, so no second section was appended.
    EXPECT_EQ(test::ReadFile(settings).find("[settings]"), test::ReadFile(settings).rfind("[settings]"));
  }

  std::filesystem::remove_all(dir_.File("out"));
  // Read-only (0444) with --save: the run must warn, convert with the given options and leave the
  // file as it was.
  const std::string readOnly = dir_.Write("ro.ini", "[settings]\nFormatCode=1\n");
  std::filesystem::permissions(readOnly, std::filesystem::perms(0444));
  const Result kept = run(readOnly, "--format 9 --save");
  EXPECT_EQ(kept.Status, 0) << kept.Output;
  EXPECT_NE(kept.Output.find("Warning: Cannot write " + readOnly + ": the file is read-only; this run uses the "
                             "options given without storing them."),
            std::string::npos)
      << kept.Output;
  EXPECT_EQ(test::ReadFile(readOnly), "[settings]\nFormatCode=1\n");
  EXPECT_EQ(FilesIn(dir_.File("out")), Names{"ntsc_(new).avi"});

  std::filesystem::remove_all(dir_.File("out"));
  // A volume that is not a number is warned about with its file, section and key, and the default
  // of 256 is used.
  const std::string volume = dir_.Write("volume.ini", "[formatInfo9]\nparaVideoEncoder=mpeg4\nparaVolume=abc\n");
  const Result bad = run(volume, "--format 9");
  EXPECT_EQ(bad.Status, 0) << bad.Output;
  EXPECT_NE(bad.Output.find("Warning: " + volume + " [formatInfo9] paraVolume: 'abc' is not a volume in 256ths (0 to "
                            "4096); 256 (100 %) is used instead"),
            std::string::npos)
      << bad.Output;
  // The run still writes exactly one output, so the bad value did not stop the conversion.
  EXPECT_EQ(FilesIn(dir_.File("out")), Names{"ntsc_(new).avi"});
}

// Counts and effects at their bounds convert; just beyond them, or not written as a plain decimal
// number, they are refused with the range before anything is read or written.
TEST_F(QuillonBatchTest, OptionValuesAtAndBeyondTheirBounds) {
  // Limits are four per core as the library reports it; on 8 cores most is "32" and beyond is
  // "33".
  const std::string most = std::to_string(4 * std::thread::hardware_concurrency());
  const std::string beyond = std::to_string(4 * std::thread::hardware_concurrency() + 1);
  const std::string ntsc = MediaFixtures::Get().NtscVideo();
  // The first set holds every value at its lower bound and the second every value at its upper
  // bound; both must convert to exactly one output.
  for (const std::string& options :
       {std::string("--jobs 1 --threads 0 --brightness 0 --contrast -100 --saturation 0 --exposure -255"),
        "--jobs " + most + " --threads " + most + " --brightness 512 --contrast 100 --saturation 512 --exposure 512"}) {
    std::filesystem::remove_all(dir_.File("out"));
    const Result result = Convert(options, ntsc);
    EXPECT_EQ(result.Status, 0) << options << "\n" << result.Output;
    EXPECT_EQ(FilesIn(dir_.File("out")), Names{"ntsc_(new).avi"}) << options;
  }
  std::filesystem::remove_all(dir_.File("out"));
  const struct {
    std::string Options;
    std::string Message;
  } refused[] = {
      {"--jobs 0", "--jobs takes 1 to " + most + " (4 a core), not 0"},
      {"--jobs " + beyond, "--jobs takes 1 to " + most + " (4 a core), not " + beyond},
      {"--threads -1", "--threads takes 0 to " + most + " (0: one a core; at most 4 a core), not -1"},
      {"--threads 100000", "--threads takes 0 to " + most + " (0: one a core; at most 4 a core), not 100000"},
      {"--brightness -1", "--brightness takes 0 to 512, not -1"},
      {"--brightness 513", "--brightness takes 0 to 512, not 513"},
      {"--brightness -2147483648", "--brightness takes 0 to 512, not -2147483648"},
      {"--contrast -101", "--contrast takes -100 to 100, not -101"},
      {"--contrast 1000", "--contrast takes -100 to 100, not 1000"},
      {"--saturation 513", "--saturation takes 0 to 512, not 513"},
      {"--exposure -256", "--exposure takes -255 to 512, not -256"},
      {"--exposure 513", "--exposure takes -255 to 512, not 513"},
      {"--threads 0x10", "--threads takes a whole number, not '0x10'"},
      {"--threads ' 2'", "--threads takes a whole number, not ' 2'"},
      {"--jobs +2", "--jobs takes a whole number, not '+2'"},
      {"--contrast 99999999999", "--contrast takes a whole number, not '99999999999'"},
      {"--output ''", "--output takes a folder, not an empty name"},
  };
  // Each refused value exits with 2, is the first line of output, and is refused before the out
  // folder is created.
  for (const auto& c : refused) {
    const Result result = Convert(c.Options, ntsc);
    EXPECT_EQ(result.Status, 2) << c.Options;
    // rfind from position 0 checks that the message starts the output and ends its first line.
    EXPECT_EQ(result.Output.rfind("quillon-batch: " + c.Message + "\n", 0), 0u) << result.Output;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out"))) << c.Options;
  }
  // Help must state each effect's range together with the value that leaves the picture unchanged.
  const Result help = RunBatch("--help");
  for (const char* range : {"--brightness N         0 to 512, 255 leaves it as it is",
                            "--contrast N           -100 to 100, 0 leaves it as it is",
                            "--saturation N         0 to 512, 255 leaves it as it is",
                            "--exposure N           -255 to 512, 0 leaves it as it is"}) {
    EXPECT_NE(help.Output.find(range), std::string::npos) << help.Output;
  }
}

// Whatever stands under the settings file's or the catalogue's name, a run ends within seconds
// and a bounded memory, says what is wrong with which file, and leaves the file as it was.
TEST_F(QuillonBatchTest, SettingsFilesThatCannotBeRead) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string cap = "";  // the sanitizer reserves more address space than any cap allows
#else
  // ulimit -v takes kibibytes, so this is about 1 GB of address space for the run.
  const std::string cap = "ulimit -v 1000000; ";
#endif
  // One catalogue with format 9 serves every case that tests an unreadable settings file.
  const std::string source = MediaFixtures::Get().NtscVideo();
  dir_.Write("catalogue.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n");
  std::filesystem::create_directory(dir_.File("folder.ini"));
  // A FIFO with no writer would block a plain open for reading, so a run that does not check the
  // file type first would hang until the 20-second timeout.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.ini").c_str(), 0600), 0);
  for (const char* device : {"zero", "urandom", "full"}) {
    std::filesystem::create_symlink(std::string("/dev/") + device, dir_.File(std::string(device) + ".ini"));
  }
  // The link points into a folder that does not exist, so opening it fails.
  std::filesystem::create_symlink(dir_.File("gone/x.ini"), dir_.File("dangling.ini"));
  // Shared ending for the three device cases, each reached through a symbolic link under /dev.
  const std::string device = " is a character device, not a file that can be read.";
  const struct {
    const char* Name;
    bool AsCatalogue;
    std::string Message;
  } cases[] = {
      {"zero.ini", false, dir_.File("zero.ini") + device},
      {"urandom.ini", false, dir_.File("urandom.ini") + device},
      {"full.ini", false, dir_.File("full.ini") + device},
      {"fifo.ini", false, dir_.File("fifo.ini") + " is a pipe (FIFO), not a file that can be read."},
      {"folder.ini", false, dir_.File("folder.ini") + " is a folder, not a file that can be read."},
      {"dangling.ini", false, dir_.File("dangling.ini") + " is a symbolic link to " + dir_.File("gone/x.ini") +
                                  ", which does not exist."},
      {"zero.ini", true, "The format catalogue cannot be read: " + dir_.File("zero.ini") + device},
      {"fifo.ini", true, "The format catalogue cannot be read: " + dir_.File("fifo.ini") +
                             " is a pipe (FIFO), not a file that can be read."},
      {"folder.ini", true, "The format catalogue cannot be read: " + dir_.File("folder.ini") +
                               " is a folder, not a file that can be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (c.AsCatalogue ? " as the catalogue" : " as the settings"));
    // When the catalogue is under test, the settings file is an empty plain file, so only the
    // catalogue can cause the failure.
    const std::string settings = c.AsCatalogue ? dir_.Write("plain.ini", "") : dir_.File(c.Name);
    const std::string catalogue = c.AsCatalogue ? dir_.File(c.Name) : dir_.File("catalogue.ini");
    // timeout 20 bounds the time and the cap bounds memory, so reading a device such as /dev/zero
    // to its end fails the run instead of hanging.
    const Result result = test::RunProcess(cap + "timeout 20 " + RunLine("--settings " + ShellQuote(settings) +
                                           " --catalogue " + ShellQuote(catalogue) + " --format 9 --output " +
                                           ShellQuote(dir_.File("out")) + " --save " + ShellQuote(source)));
    EXPECT_EQ(result.Status, 1) << result.Output;
    // The output must be exactly the one message line, with nothing before or after it.
    EXPECT_EQ(result.Output, "quillon-batch: " + c.Message + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out")));
  }
  // --save must not have made the dangling link's folder, replaced the FIFO, or written into the
  // folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("gone")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_.File("fifo.ini")));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("folder.ini")));

  // Bad values convert with the defaults named, and the file stays as it was.
  const std::string garbage = "\x01\x02 garbage\nFormatCode=abc\n[settings]\nFormatCode=99999999999\nthreads=abc\n"
                              "priority=7\n[formatInfo9]\nparaVideoEncoder=mpeg4\nparaVideoSize=as source\n"
                              "paraFrameRate=0\nparaVideoBitRate=-1\nparaVolume=abc\n";
  // Bytes before any section, numbers that do not fit, and values out of range, in both the
  // settings and the format section.
  const std::string bad = dir_.Write("bad.ini", garbage);
  const Result result = test::RunProcess(cap + "timeout 60 " + RunLine("--settings " + ShellQuote(bad) +
                                         " --catalogue " + ShellQuote(dir_.File("catalogue.ini")) + " --format 9 " +
                                         "--output " + ShellQuote(dir_.File("out")) + " " + ShellQuote(source)));
  // Bad values are warnings, not errors: the run converts with defaults and exits with 0.
  EXPECT_EQ(result.Status, 0) << result.Output;
  for (const char* named : {" line 1 '\\x01\\x02 garbage' is not a [section]",
                            " [settings] threads: 'abc'", " [settings] priority: '7' is outside 0 to 3",
                            " [formatInfo9] paraFrameRate: '0'", " [formatInfo9] paraVideoBitRate: '-1'",
                            " [formatInfo9] paraVolume: 'abc'"}) {
    EXPECT_NE(result.Output.find("Warning: " + bad + named), std::string::npos) << named << "\n" << result.Output;
  }
  // Without --save the file must stay exactly as written, bad lines included.
  EXPECT_EQ(test::ReadFile(bad), garbage);
  EXPECT_EQ(FilesIn(dir_.File("out")), Names{"ntsc_(new).avi"});
}

// Messages that say what happened: what a name that is no file is, where the outputs went, a
// name's terminal controls shown escaped; a crop on a file without pictures and a source far wider
// than the frame convert.
TEST_F(QuillonBatchTest, MessagesSayWhatHappened) {
  // Convert receives two more inputs in its options and /dev/zero as the file, so three names that
  // are not regular files go into one run.
  ASSERT_EQ(::mkfifo(dir_.File("fifo.avi").c_str(), 0600), 0);
  const Result devices = Convert("/dev/null " + ShellQuote(dir_.File("fifo.avi")), "/dev/zero");
  EXPECT_EQ(devices.Status, 1);
  for (const std::string& line : {std::string("/dev/null: Is a character device, not a file."),
                                  dir_.File("fifo.avi") + ": Is a pipe (FIFO), not a file.",
                                  std::string("/dev/zero: Is a character device, not a file.")}) {
    EXPECT_NE(devices.Output.find(line), std::string::npos) << line << "\n" << devices.Output;
  }
  // The messages are plain text, with no wording taken from a dialog.
  EXPECT_EQ(devices.Output.find("check box"), std::string::npos) << devices.Output;

  // The file name holds an escape sequence; the copy gives it real content, so only the name is
  // unusual.
  const std::string odd = dir_.File("odd\x1b[2J.avi");
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), odd);
  const Result named = Convert("", odd);
  EXPECT_EQ(named.Status, 0) << named.Output;
  // No raw escape byte may reach the output; the name must appear with the byte written as the
  // text \x1b.
  EXPECT_EQ(named.Output.find('\x1b'), std::string::npos) << "a name cannot clear the screen";
  EXPECT_NE(named.Output.find("odd\\x1b[2J.avi"), std::string::npos) << named.Output;
  EXPECT_NE(named.Output.find("1 of 1 files converted into " + dir_.File("out")), std::string::npos) << named.Output;

  const std::string tone = dir_.File("tone.wav");
  MediaFixtures::RunFfmpeg("-f lavfi -i sine=duration=1 " + ShellQuote(tone));
  // A crop on an audio-only file must not fail: the run converts and keeps the one audio stream.
  const Result cropped = Convert("--crop 2,2,2,2", tone);
  EXPECT_EQ(cropped.Status, 0) << cropped.Output;
  EXPECT_EQ(Ffprobe(Output(tone)).Count("audio"), 1);

  // A 4096x16 source is far wider than format 0's frame, and letterboxing it must still convert.
  const std::string wide = dir_.File("wide.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=4096x16:rate=10:duration=1 -c:v mpeg4 " + ShellQuote(wide));
  const std::string settings = dir_.File("shipped.ini");
  std::filesystem::copy_file(SHIPPED_SETTINGS, settings);
  const Result letterboxed = RunBatch("--settings " + ShellQuote(settings) + " --catalogue " +
                                      ShellQuote(SHIPPED_CATALOGUE) + " --format 0 --output " +
                                      ShellQuote(dir_.File("wide")) + " " + ShellQuote(wide));
  EXPECT_EQ(letterboxed.Status, 0) << letterboxed.Output;
}

TEST_F(QuillonBatchTest, MessagesInWords) {
  // A trim that starts after the end converts nothing, says why and leaves no file.
  const std::string three = MediaFixtures::Get().ThreeSeconds();
  // The trim starts at 5 s on a 3-second file, so nothing is converted; the message names the
  // source, the output and the reason.
  const Result late = Convert("--trim 5-7", three);
  EXPECT_EQ(late.Status, 1);
  EXPECT_NE(late.Output.find(three + ": Nothing was converted into " + Output(three) + ": the start 00:00:05.000 lies "
                             "beyond the end of " + three),
            std::string::npos)
      << late.Output;
  EXPECT_EQ(FilesIn(dir_.File("out")), Names{});

  // A folder given as the file to convert is named as a folder in the message.
  const Result folder = Convert("", dir_.Path());
  EXPECT_EQ(folder.Status, 1);
  EXPECT_NE(folder.Output.find(dir_.Path() + ": Is a folder, not a file"), std::string::npos) << folder.Output;

  // 250 letters plus ".avi" is longer than the 200 characters allowed for the output name checked
  // below.
  const std::string longName = dir_.File(std::string(250, 'n') + ".avi");
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), longName);
  const Result shortened = Convert("", longName);
  EXPECT_EQ(shortened.Status, 0) << shortened.Output;
  const Names written = FilesIn(dir_.File("out"));
  ASSERT_EQ(written.size(), 1u);
  // The output name must be cut to at most 200 characters.
  EXPECT_LE(written[0].size(), 200u);
  // The cut must keep the last 10 characters, "_(new).avi", so only the stem is shortened.
  EXPECT_EQ(written[0].substr(written[0].size() - 10), "_(new).avi");
}

TEST_F(QuillonBatchTest, FailuresAreNamed) {
  // 3000 bytes of one letter, not a media file, so the batch fails with the library's error text.
  const std::string junk = dir_.Write("junk.avi", std::string(3000, 'q'));
  const Result result = Convert("", junk);
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Output.find(junk + ": Invalid data found when processing input."), std::string::npos)
      << result.Output;
  // A catalogue without the chosen format stops before the settings are touched.
  dir_.Write("junk.ini", std::string("\x01\xfe[x\n", 5) + std::string(200, 'z'));
  // Settings written before the catalogue failure, so that file's text afterwards can be compared
  // with this.
  const std::string settings = dir_.Write("mine.ini", "[settings]\nFormatCode=9\n");
  // This catalogue holds no format 9, so the run stops with that message before reading or writing
  // anything else; the output folder "/elsewhere" is never created.
  const Result wrongCatalogue =
      RunBatch("--settings " + ShellQuote(settings) + " --catalogue " + ShellQuote(dir_.File("junk.ini")) +
               " --output /elsewhere " + ShellQuote(junk));
  EXPECT_EQ(wrongCatalogue.Status, 1);
  EXPECT_NE(wrongCatalogue.Output.find("has no format 9."), std::string::npos) << wrongCatalogue.Output;
  EXPECT_EQ(test::ReadFile(settings), "[settings]\nFormatCode=9\n");
  // A missing picture for --image is named in quotes and fails the run.
  const Result noPicture = RunBatch("--settings " + ShellQuote(settings) + " --image " +
                                    ShellQuote(dir_.File("none.bmp")) + " " + ShellQuote(junk));
  EXPECT_EQ(noPicture.Status, 1);
  EXPECT_NE(noPicture.Output.find("Cannot read the picture file \"" + dir_.File("none.bmp") + "\""), std::string::npos)
      << noPicture.Output;
  // A file that is not a bitmap is refused as one, named in quotes.
  const Result badPicture = RunBatch("--settings " + ShellQuote(settings) + " --image " +
                                     ShellQuote(dir_.File("junk.ini")) + " " + ShellQuote(junk));
  EXPECT_EQ(badPicture.Status, 1) << badPicture.Output;
  EXPECT_NE(badPicture.Output.find("\"" + dir_.File("junk.ini") + "\" is not a valid bitmap file"), std::string::npos)
      << badPicture.Output;
  EXPECT_EQ(test::ReadFile(settings), "[settings]\nFormatCode=9\n");
  // Usage errors exit with 2 and print the usage line after their message.
  const struct {
    const char* Arguments;
    const char* Message;
  } usage[] = {
      {"--format 99 x.avi", "quillon-batch: --format 99 is not a format; --list-formats shows them"},
      {"--bogus", "quillon-batch: unknown option --bogus"},
  };
  for (const auto& c : usage) {
    const Result refused = RunBatch(c.Arguments);
    EXPECT_EQ(refused.Status, 2) << c.Arguments;
    EXPECT_NE(refused.Output.find(c.Message), std::string::npos) << refused.Output;
    EXPECT_NE(refused.Output.find("usage: quillon-batch [options] FILE..."), std::string::npos) << refused.Output;
  }
  // --list-formats prints each code and description separated by a tab, read from the catalogue.
  const Result list = RunBatch("--list-formats");
  EXPECT_EQ(list.Status, 0);
  EXPECT_NE(list.Output.find("11\tDV - PAL -Digital Video Format (*.dv)"), std::string::npos);
}

}  // namespace
}  // namespace quillon
