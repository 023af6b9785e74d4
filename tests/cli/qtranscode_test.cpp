/*
 * Tests the qtranscode command by running it as a separate process and checking what it writes,
 * using exit status, messages and ffprobe. Each test in the fixture gets a temporary folder for
 * its outputs. Runs cover stream copies and re-encodes, target presets, bad or out-of-range
 * options, write failures, signals, inputs that share a file with the output, and a parameterised
 * corpus of awkward inputs. Most failure cases also check the folder listing, so a refused or
 * failed run must leave no file behind, not even a hidden one.
 */
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <thread>
#include <vector>

#include "support/awkward_media.h"
#include "support/ffprobe.h"
#include "support/process.h"
#include "support/media_fixtures.h"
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

// Appends the caller's arguments unquoted to the binary path, so each caller must shell-quote
// paths itself with ShellQuote.
Result RunQtranscode(const std::string& arguments) { return test::RunProcess(std::string(QTRANSCODE) + " " + arguments); }

// Each test gets its own TempDir, so names such as "o.avi" or "refused.avi" can be reused from one
// test to the next without clashing.
class QtranscodeTest : public ::testing::Test {
protected:
  // Runs "-i input options output" with the output placed in the test's folder. A non-zero exit is
  // recorded as a failure but does not stop the test.
  std::map<std::string, std::string> Convert(const std::string& input, const std::string& options,
                                             const std::string& output, const std::string& type) {
    const Result result = RunQtranscode("-i " + ShellQuote(input) + " " + options + " " + ShellQuote(dir_.File(output)));
    EXPECT_EQ(result.Status, 0) << result.Output;
    // Returns ffprobe's fields for the first stream of the given type ("video" or "audio") as a
    // name-to-text map, so callers compare texts such as "640" rather than numbers.
    return Ffprobe(dir_.File(output)).First(type);
  }
  // Declared as a member so it lives as long as the test; every output path in the fixture's tests
  // is built from it.
  test::TempDir dir_;
};

// A stream copy must keep the codec, and a re-encode must give the requested codec and size; the
// mp3 case also checks that a 3-second FLAC source keeps its length within 0.1 s.
TEST_F(QtranscodeTest, TheBenchmarkCases) {
  EXPECT_EQ(Convert(MediaFixtures::Get().H264720p(), "-vcodec copy -acodec copy", "copy.mkv", "video")["codec_name"],
            "h264");
  // A 1280x720 source scaled with -s 640x360 must report exactly those dimensions. The audio
  // stream is probed again separately because Convert returns only the video stream.
  auto mpeg4 = Convert(MediaFixtures::Get().H264720p(), "-vcodec mpeg4 -s 640x360 -acodec mp2", "mpeg4.avi", "video");
  EXPECT_EQ(mpeg4["codec_name"], "mpeg4");
  EXPECT_EQ(mpeg4["width"], "640");
  EXPECT_EQ(mpeg4["height"], "360");
  EXPECT_EQ(Ffprobe(dir_.File("mpeg4.avi")).First("audio")["codec_name"], "mp2");
  // Passes a named x264 preset together with libfaac; only the video codec is checked, and the run
  // must still exit with 0.
  EXPECT_EQ(Convert(MediaFixtures::Get().H264720p(), "-vcodec libx264 -vpre libx264-mp4 -acodec libfaac", "x264.mp4",
                    "video")["codec_name"],
            "h264");
  // Converts FLAC audio to MP3, so "audio" is the stream type probed; no video stream exists in
  // this source.
  auto mp3 = Convert(MediaFixtures::Get().Flac(), "-acodec libmp3lame -ab 192000", "tone.mp3", "audio");
  EXPECT_EQ(mp3["codec_name"], "mp3");
  EXPECT_NEAR(Ffprobe(dir_.File("tone.mp3")).Duration(), 3.0, 0.1);
}

TEST_F(QtranscodeTest, Targets) {
  // A PAL source aimed at pal-dvd must come out as MPEG-2 with 576 lines.
  auto dvd = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target pal-dvd", "dvd.mpg", "video");
  EXPECT_EQ(dvd["codec_name"], "mpeg2video");
  EXPECT_EQ(dvd["height"], "576");
  // The ntsc-vcd target on a PAL source must change both size and rate: 352x240 at 30000/1001, not
  // the source's 25 fps.
  auto vcd = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target ntsc-vcd", "vcd.mpg", "video");
  EXPECT_EQ(vcd["codec_name"], "mpeg1video");
  EXPECT_EQ(vcd["width"], "352");
  EXPECT_EQ(vcd["height"], "240");
  EXPECT_EQ(vcd["r_frame_rate"], "30000/1001");
  // Without a PAL or NTSC suffix, the DV target takes its standard from the input; 25 fps picks
  // PAL, which gives 576 lines.
  auto dv = Convert(MediaFixtures::Get().PalVideoWithAudio(), "-target dv", "out.dv", "video");
  EXPECT_EQ(dv["codec_name"], "dvvideo");
  EXPECT_EQ(dv["height"], "576");  // detected from the 25 fps input
}

// Each refusal exits with 1 and is checked only by a substring of the combined output, so extra
// lines around the message do not matter.
TEST_F(QtranscodeTest, BadOptionsAndFiles) {
  const std::string input = ShellQuote(MediaFixtures::Get().PalVideoWithAudio());
  // Only pass numbers 1 and 2 are accepted, so 3 is the first value past the upper bound.
  Result bad = RunQtranscode("-i " + input + " -pass 3 " + ShellQuote(dir_.File("x.avi")));
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Output.find("qtranscode: pass number can be only 1 or 2."), std::string::npos) << bad.Output;

  Result unknown = RunQtranscode("-i " + input + " -vcodec nosuch " + ShellQuote(dir_.File("y.avi")));
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_NE(unknown.Output.find("Unknown encoder 'nosuch'"), std::string::npos) << unknown.Output;

  // The missing input's path is quoted in the message followed by the system's error text.
  Result missing = RunQtranscode("-i " + ShellQuote(dir_.File("none.avi")) + " " + ShellQuote(dir_.File("z.avi")));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Output.find("qtranscode: " + dir_.File("none.avi") + ": No such file or directory"), std::string::npos)
      << missing.Output;

  // Each case stops before a complete command is formed: one has no output file, and one has -vb
  // with no value after it.
  const struct {
    std::string Arguments;
    std::string Message;
  } incomplete[] = {
      {"-i " + input, "qtranscode: At least one output file must be specified."},
      {"-i " + input + " -vb", "qtranscode: Option -vb needs a value."},
  };
  for (const auto& c : incomplete) {
    const Result result = RunQtranscode(c.Arguments);
    EXPECT_EQ(result.Status, 1) << c.Arguments;
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
  }
}

// A write that fails fails the run, in words, and leaves nothing under the output's name.
TEST_F(QtranscodeTest, WriteErrorsFailTheRun) {
  const std::string input = ShellQuote(MediaFixtures::Get().PalVideoWithAudio());
  // Writing to /dev/full fails with "No space left on device" on every write, which tests the
  // error path without a real full disk.
  const Result full = RunQtranscode("-i " + input + " -f avi /dev/full");
  EXPECT_EQ(full.Status, 1);
  EXPECT_NE(full.Output.find("qtranscode: No space left on device while writing /dev/full."), std::string::npos)
      << full.Output;

  // A small mounted filesystem, 64 in the helper's units, is filled by a real conversion. The test
  // skips when it cannot be mounted, for example without the right privileges.
  test::SmallDisk disk(dir_.File("disk"), 64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  const Result filled = RunQtranscode("-i " + input + " " + ShellQuote(disk.Path() + "/out.avi"));
  EXPECT_EQ(filled.Status, 1);
  EXPECT_NE(filled.Output.find("No space left on device while writing " + disk.Path() + "/out.avi."),
            std::string::npos)
      << filled.Output;
  // After the failure the disk must be empty: neither the output name nor a hidden part file may
  // remain.
  EXPECT_EQ(FilesIn(disk.Path()), Names{});
}

// Every way of being stopped: a signal closes the file properly and keeps it as a partial one, and
// a second one at once is the same stop; after SIGKILL the output's name is not there at all.
// Each stop into the same folder keeps its own partial file. A closed pipe for the progress lines does not stop the conversion.
TEST_F(QtranscodeTest, SignalsStopTheConversion) {
  // The output sits in its own subfolder so that the folder listing holds only what these stops
  // leave behind.
  const std::string out = dir_.File("out/clip.avi");
  std::filesystem::create_directory(dir_.File("out"));
  // Shell glob for the hidden file written during the conversion, a dot-name with a random part
  // and a .part suffix; the helper watches it to decide when to send the stop.
  const std::string written = ShellQuote(dir_.File("out")) + "/.clip.avi.quillon-*.part";
  // -re reads the 10-second input at its own rate, so the run lasts long enough to be stopped
  // partway through.
  const std::string command =
      std::string(QTRANSCODE) + " -re -i " + ShellQuote(MediaFixtures::Get().TenSeconds()) + " " + ShellQuote(out);
  struct Case {
    const char* Name;
    const char* Kills;
    const char* Exit;
    bool Partial;
  };
  std::vector<Case> cases;
  // Every cancelling stop from the shared list must end with exit 1 and keep a partial file.
  for (const test::StopCase& stop : test::kCancellingStops) cases.push_back({stop.Name, stop.Kills, "exit=1", true});
  // SIGKILL cannot be caught, so the shell reports 128+9=137, and no partial file is made from the
  // hidden one.
  cases.push_back({"SIGKILL", "kill -KILL $pid", "exit=137", false});
  Names partials;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The 20000 and the kill command are passed through to the helper, together with the glob of
    // the hidden file it watches.
    const Result result = test::StopOnceWritten(command, written, 20000, c.Kills);
    EXPECT_NE(result.Output.find(c.Exit), std::string::npos) << result.Output;
    EXPECT_FALSE(std::filesystem::exists(out));
    if (c.Partial) {
      // The first stop keeps "clip_(partial).avi"; later ones add a counter equal to the number
      // already kept. For example, the third stop finds two partials and writes
      // "clip_(partial_2).avi".
      const std::string name =
          partials.empty() ? "clip_(partial).avi" : "clip_(partial_" + std::to_string(partials.size()) + ").avi";
      const std::string partial = dir_.File("out/" + name);
      EXPECT_NE(result.Output.find("what was converted is kept in " + partial), std::string::npos) << result.Output;
      const double duration = Ffprobe(partial).Duration();
      EXPECT_GT(duration, 0.1);
      EXPECT_LT(duration, 9.0);
      partials.push_back(name);
      // Kept sorted so that it compares equal to the folder listing it is checked against below.
      std::sort(partials.begin(), partials.end());
    }
    if (std::string(c.Name) == "SIGKILL") continue;  // nothing could remove the hidden file
    EXPECT_EQ(FilesIn(dir_.File("out")), partials) << "no hidden file";
  }

  // The pipe check starts from an empty folder, so the earlier partials do not affect it.
  std::filesystem::remove_all(dir_.File("out"));
  std::filesystem::create_directory(dir_.File("out"));
  // head -c 1 closes the pipe after one byte, so later progress writes hit a closed pipe.
  // qtranscode's own status is saved to a file because the pipeline's status is head's.
  const Result piped = test::RunProcess("(" + std::string(QTRANSCODE) + " -re -i " +
                                        ShellQuote(MediaFixtures::Get().ThreeSeconds()) + " " + ShellQuote(out) +
                                        " 2>&1; echo $? >" + ShellQuote(dir_.File("status")) + ") | head -c 1");
  // Exit 0 and a full 3-second output (within 0.2 s) show that the closed pipe did not end the
  // conversion.
  EXPECT_EQ(test::ReadFile(dir_.File("status")), "0\n") << piped.Output;
  EXPECT_NEAR(Ffprobe(out).Duration(), 3.0, 0.2);
}

// The input is named as the output in three ways: its own path, a symbolic link to it and a hard
// link to it. All three must be recognised as the same file.
TEST_F(QtranscodeTest, TheInputIsNeverTheOutput) {
  const std::string input = dir_.File("in.avi");
  std::filesystem::copy_file(MediaFixtures::Get().NtscVideo(), input);
  std::filesystem::create_symlink(input, dir_.File("link.avi"));
  // A hard link shares the file's data under a second name, so it can only be detected by the
  // file's identity, not by comparing paths.
  std::filesystem::create_hard_link(input, dir_.File("hard.avi"));
  const std::string original = test::ReadFile(input);
  for (const char* name : {"in.avi", "link.avi", "hard.avi"}) {
    const Result result = RunQtranscode("-i " + ShellQuote(input) + " " + ShellQuote(dir_.File(name)));
    EXPECT_EQ(result.Status, 1) << name;
    EXPECT_NE(result.Output.find("is the input file '" + input + "' itself"), std::string::npos) << result.Output;
  }
  // The input's bytes must be unchanged, which shows that none of the refused runs opened it for
  // writing.
  EXPECT_EQ(test::ReadFile(input), original);
  // Only the three names made by the test may exist, so no output or part file was created beside
  // them.
  EXPECT_EQ(FilesIn(dir_.Path()), (Names{"hard.avi", "in.avi", "link.avi"}));
}

// Values at their bounds convert; just beyond them they are refused in words and nothing is
// written. -vstats writes into the current folder; a statistics file that cannot take its lines
// fails the run.
TEST_F(QtranscodeTest, OptionValuesAtAndBeyondTheirBounds) {
  const std::string input = ShellQuote(MediaFixtures::Get().PalVideoWithAudio());
  const std::string out = dir_.File("out.avi");
  // The thread limit is four per core as reported by the library. On 8 cores, for example, most is
  // "32" and beyond is "33".
  const std::string most = std::to_string(4 * std::thread::hardware_concurrency());
  const std::string beyond = std::to_string(4 * std::thread::hardware_concurrency() + 1);
  // Both accepted sets must convert: one with every value at its lower bound, one with values at
  // their upper bounds. -newvideo adds a second video stream, so one -vcodec per stream is
  // accepted.
  for (const std::string& options : {std::string("-ss 0 -aspect 4:3 -vol 0 -programid 0 -threads 0"),
                                     "-threads " + most + " -vol 512 -vcodec mpeg4 -newvideo -vcodec mpeg4"}) {
    const Result result = RunQtranscode("-i " + input + " " + options + " " + ShellQuote(out));
    EXPECT_EQ(result.Status, 0) << options << "\n" << result.Output;
    std::filesystem::remove(out);
  }
  const struct {
    std::string Options;
    std::string Message;
  } refused[] = {
      {"-ss -1", "Invalid start time -1: a start cannot lie before 0."},
      {"-aspect -4:3", "Incorrect aspect ratio value."},
      {"-aspect 0", "Incorrect aspect ratio value."},
      {"-vol -256", "Invalid volume -256: 0 or more, 256 leaves the level as it is."},
      {"-programid -5", "Invalid program number -5: 0 or more."},
      {"-threads -1", "Invalid thread count -1: 0 (one a core) to " + most + " (4 a core)"},
      {"-threads " + beyond, "Invalid thread count " + beyond + ": 0 (one a core) to " + most + " (4 a core)"},
      {"-vcodec ''", "Option -vcodec needs a codec name, not an empty text."},
      {"-acodec mp2 -vcodec mpeg4 -vcodec mpeg1video", "-vcodec is given twice for one stream; give it once."},
      {"-vstats_file /dev/full", "Cannot write the video statistics to /dev/full: No space left on device."},
  };
  // Every refused value must exit with 1, show the message prefixed with "qtranscode: ", and leave
  // the folder empty.
  for (const auto& c : refused) {
    const Result result = RunQtranscode("-i " + input + " " + c.Options + " " + ShellQuote(out));
    EXPECT_EQ(result.Status, 1) << c.Options;
    EXPECT_NE(result.Output.find("qtranscode: " + c.Message), std::string::npos) << result.Output;
    EXPECT_EQ(FilesIn(dir_.Path()), Names{}) << c.Options;
  }

  // -vstats with no file name writes into the current directory, so the run is started with cd
  // into the test's folder.
  const Result vstats = test::RunProcess("cd " + ShellQuote(dir_.Path()) + " && " + std::string(QTRANSCODE) + " -i " +
                                         input + " -vstats out.avi");
  EXPECT_EQ(vstats.Status, 0) << vstats.Output;
  const Names files = FilesIn(dir_.Path());
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  // The listing is sorted, so "out.avi" comes before the statistics file; the second entry must
  // start with "vstats_".
  EXPECT_EQ(files[1].rfind("vstats_", 0), 0u) << files[1];
}

// A value holding a line break or the line marker is one value; it cannot add an option.
TEST_F(QtranscodeTest, OptionValuesStayWhole) {
  // Each title holds a line break or the literal "<CRLF>" marker, followed by "an=" which would
  // turn off audio if it were read as an option.
  for (const std::string& title : {std::string("x\nan="), std::string("x<CRLF>an=")}) {
    const std::string out = dir_.File("tagged.mkv");
    const Result result = RunQtranscode("-i " + ShellQuote(MediaFixtures::Get().PalVideoWithAudio()) +
                                        " -metadata " + ShellQuote("title=" + title) + " " + ShellQuote(out));
    ASSERT_EQ(result.Status, 0) << result.Output;
    // Exactly one audio stream shows that "an=" did not become an option that dropped the audio.
    EXPECT_EQ(Ffprobe(out).Count("audio"), 1) << title;
    const Result tag = test::RunProcess("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " +
                                        ShellQuote(out));
    // ffprobe must read back the title byte for byte, so the value was stored whole rather than
    // cut at the break.
    EXPECT_EQ(tag.Output, title + "\n");
    std::filesystem::remove(out);
  }
}

// Misspelled options and values out of the codecs' ranges must end the run instead of being
// ignored.
TEST_F(QtranscodeTest, OptionsThatCannotApplyFailTheRun) {
  const std::string input = ShellQuote(MediaFixtures::Get().PalVideoWithAudio());
  const struct {
    const char* Options;
    const char* Message;
  } cases[] = {
      {"-vcodce mpeg4", "Unknown option \"vcodce\""},
      {"-ab -1", "Invalid value \"-1\" for option \"ab\""},
      {"-ar 0", "Invalid value \"0\" for option \"ar\""},
      {"-ac 0", "Invalid value \"0\" for option \"ac\""},
      {"-ac -2", "Invalid value \"-2\" for option \"ac\""},
  };
  for (const auto& c : cases) {
    const Result result = RunQtranscode("-i " + input + " " + c.Options + " " + ShellQuote(dir_.File("o.avi")));
    EXPECT_EQ(result.Status, 1) << c.Options;
    EXPECT_NE(result.Output.find(std::string("qtranscode: ") + c.Message), std::string::npos) << result.Output;
  }
  // An option after the last output has no file to apply to, so it is refused rather than dropped.
  const Result late = RunQtranscode("-i " + input + " " + ShellQuote(dir_.File("o.avi")) + " -vcodec mpeg4");
  EXPECT_EQ(late.Status, 1);
  EXPECT_NE(late.Output.find("Options after the last output file apply to no file: -vcodec"), std::string::npos);
  // None of the refused runs may leave o.avi or any other file.
  EXPECT_EQ(FilesIn(dir_.Path()), Names{});
  // Both forms of help exit with 0 and print the usage as their first text.
  for (const char* help : {"--help", "-h"}) {
    const Result usage = RunQtranscode(help);
    EXPECT_EQ(usage.Status, 0) << help;
    EXPECT_EQ(usage.Output.rfind("usage: qtranscode", 0), 0u) << usage.Output;
  }
}

// A run that writes no frame of a stream fails, says why, and leaves no file.
TEST_F(QtranscodeTest, EmptyResultsFail) {
  const std::string input = MediaFixtures::Get().ThreeSeconds();
  // Each case asks for a range or limit that yields no frame; the reason in the message shows how
  // each value is printed, such as -1 s as "-00:00:01.000".
  const struct {
    const char* Options;
    std::string Reason;
  } cases[] = {
      {"-ss 5", "the start 00:00:05.000 lies beyond the end of " + input},
      {"-t 0", "the duration to convert is 00:00:00.000"},
      {"-t -1", "the duration to convert is -00:00:01.000"},
      {"-vframes 0", "the video frame limit is 0"},
      {"-fs 1", "the size limit of 1 bytes was reached before the first video frame"},
  };
  const std::string out = dir_.File("empty.avi");
  for (const auto& c : cases) {
    const Result result = RunQtranscode("-i " + ShellQuote(input) + " " + c.Options + " " + ShellQuote(out));
    EXPECT_EQ(result.Status, 1) << c.Options;
    EXPECT_NE(result.Output.find("Nothing was converted into " + out + ": " + c.Reason), std::string::npos)
        << result.Output;
    // The same output path is used for every case, so an empty listing after each one shows that
    // nothing was left by that case.
    EXPECT_EQ(FilesIn(dir_.Path()), Names{}) << c.Options;
  }
}

TEST_F(QtranscodeTest, MessagesInWords) {
  // A folder given as input must be reported as a directory, not as a decode failure.
  const Result folder = RunQtranscode("-i " + ShellQuote(dir_.Path()) + " " + ShellQuote(dir_.File("o.avi")));
  EXPECT_EQ(folder.Status, 1);
  EXPECT_NE(folder.Output.find("qtranscode: " + dir_.Path() + ": Is a directory."), std::string::npos) << folder.Output;
  // 100000x100000 and 16384x16384 are both refused as too large, with the requested size quoted in
  // the message.
  for (const char* size : {"100000x100000", "16384x16384"}) {
    const Result huge = RunQtranscode("-i " + ShellQuote(MediaFixtures::Get().NtscVideo()) + " -s " + size + " " +
                                      ShellQuote(dir_.File("o.avi")));
    EXPECT_EQ(huge.Status, 1);
    EXPECT_NE(huge.Output.find(std::string("A picture of ") + size + " pixels is larger than this machine can convert"),
              std::string::npos)
        << huge.Output;
  }
  EXPECT_EQ(FilesIn(dir_.Path()), Names{});
}

// What cannot be converted sensibly is refused with the reason, before anything is written where
// the set-up finds it.
TEST_F(QtranscodeTest, RefusesWhatCannotBeConvertedSensibly) {
  MediaFixtures& media = MediaFixtures::Get();
  // MakeOnce builds the single-frame PNG the first time it is asked for and returns the cached
  // path after that.
  const std::string still = media.MakeOnce("still.png", [](const std::string& path) {
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=160x120 -frames:v 1 " + ShellQuote(path));
  });
  // Before holds options placed ahead of -i, After holds options placed after it, and
  // NothingWritten says whether the output must not exist after the refusal.
  const struct {
    std::string Input, Before, After, Message;
    bool NothingWritten;
  } cases[] = {
      {test::AwkwardFile("no_video_frames.mkv"), "", "-an", "qtranscode: no video frames in stream #0.0", true},
      {still, "-loop_input", "", "still.png repeats for ever with loop_input", true},
      {test::AwkwardFile("rate_90000_2999.mp4"), "", "-vcodec mpeg4 -r 90000/2999",
       "The frame rate 90000/2999 does not fit MPEG-4", true},
      {test::AwkwardFile("odd_size.mkv"), "", "-vcodec libx264 -s 161x121",
       "The picture size 161x121 does not fit libx264", true},
      // The first picture would be repeated for 27 hours.
      {media.PalVideoWithAudio(), "-itsoffset 99999", "", "leaves a gap of 27:46:3", false},
  };
  // Each case is refused with exit 1 and its reason. The -itsoffset case only checks the message:
  // 99999 s is 27 h 46 min 39 s, shown as "27:46:3…".
  for (const auto& c : cases) {
    const std::string output = dir_.File("refused.avi");
    const Result result =
        RunQtranscode(c.Before + " -i " + ShellQuote(c.Input) + " " + c.After + " " + ShellQuote(output));
    EXPECT_EQ(result.Status, 1) << c.Message;
    EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
    if (c.NothingWritten) {
      EXPECT_FALSE(std::filesystem::exists(output)) << c.Message;
    }
    // Removed after every case because the offset case may leave a file at this path.
    std::filesystem::remove(output);
  }
}

// Each awkward input converts into AVI (MPEG-4 and MP3) and Matroska (H.264 and Vorbis) at once.
class QtranscodeAwkwardInput : public ::testing::TestWithParam<test::AwkwardInput> {};

// Each corpus input is converted into both an AVI and an MKV output in one run; CheckConversion
// returns an empty text when an output matches what the input should give.
TEST_P(QtranscodeAwkwardInput, Converts) {
  const test::AwkwardInput& input = GetParam();
  test::TempDir dir;
  const Result result = RunQtranscode("-i " + ShellQuote(test::AwkwardFile(input)) + " " +
                                      ShellQuote(dir.File("out.avi")) + " " + ShellQuote(dir.File("out.mkv")));
  ASSERT_EQ(result.Status, 0) << input.Why << "\n" << result.Output;
  EXPECT_EQ(test::CheckConversion(input, dir.File("out.avi")), "") << input.Why;
  EXPECT_EQ(test::CheckConversion(input, dir.File("out.mkv")), "") << input.Why;
}

// Test names come from CaseName, so each corpus entry appears under its own name in the results.
INSTANTIATE_TEST_SUITE_P(Corpus, QtranscodeAwkwardInput, ::testing::ValuesIn(test::AwkwardInputs()),
                         [](const auto& tested) { return test::CaseName(tested.param); });

// --info prints the container and stream description without converting; the PAL fixture must show
// avi and 720x576.
TEST_F(QtranscodeTest, InfoPrintsTheDescription) {
  Result info = RunQtranscode("--info " + ShellQuote(MediaFixtures::Get().PalVideoWithAudio()));
  EXPECT_EQ(info.Status, 0);
  EXPECT_NE(info.Output.find("Format Name: avi"), std::string::npos) << info.Output;
  EXPECT_NE(info.Output.find("720x576"), std::string::npos);
}

}  // namespace
}  // namespace quillon
