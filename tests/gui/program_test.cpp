// The quillon program as a user starts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// Without a display the toolkit would abort; the program says why in one line and exits 1. Asking
// for X11 by name without a display is the same case.
TEST(Program, WithoutADisplaySaysSoInOneLine) {
  const char* cases[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
      "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:87",  // no server behind it
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",
      "env -u WAYLAND_DISPLAY DISPLAY=:87 QT_QPA_PLATFORM=xcb",
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland",
  };
  for (const char* environment : cases) {
    const test::ProcessResult result = test::RunProcess(std::string(environment) + " " QUILLON_PROGRAM " 2>&1");
    EXPECT_EQ(result.Status, 1) << environment;
    EXPECT_EQ(result.Output.rfind("quillon: ", 0), 0u) << result.Output;
    EXPECT_EQ(result.Output.find('\n'), result.Output.size() - 1) << result.Output;
  }
}

// SIGTERM (a logout, kill) and SIGINT during a batch stop it as Cancel does: the file being
// written is closed and kept under its partial name, and nothing else is left in the folder, no
// empty claimed name and no hidden file. The program exits 1.
TEST(Program, ASignalDuringABatchKeepsThePartialFileAndNothingElse) {
  test::TempDir dir;
  // A copy of the program with settings of its own beside it.
  const std::string program = dir.File("quillon");
  std::filesystem::copy_file(QUILLON_PROGRAM, program);
  std::filesystem::copy_file(QUILLON_SOURCE_DIR "/data/quillonformat.ini", dir.File("quillonformat.ini"));
  dir.Write("quillonmain.ini", "[settings]\nFormatCode=9\nOutPutDir=" + dir.File("out") + "\n");
  const std::string clip = dir.File("long.avi");
  test::MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=40 -c:v mpeg4 " +
                                 test::ShellQuote(clip));
  const std::string written = test::ShellQuote(dir.File("out")) + "/.long_\\(new\\).avi.quillon-*.part";
  for (const char* signal : {"TERM", "INT"}) {
    std::filesystem::remove_all(dir.File("out"));
    const test::ProcessResult result = test::RunProcess(
        "cd " + test::ShellQuote(dir.Path()) + " && HOME=" + test::ShellQuote(dir.Path()) +
        " QT_QPA_PLATFORM=offscreen QUILLON_START=1 " + test::ShellQuote(program) + " " + test::ShellQuote(clip) +
        " >/dev/null 2>&1 & pid=$!; for i in $(seq 600); do [ \"$(stat -c %s " + written +
        " 2>/dev/null || echo 0)\" -gt 50000 ] && break; sleep 0.05; done; kill -" + signal +
        " $pid; wait $pid; echo \"exit=$?\"");
    EXPECT_NE(result.Output.find("exit=1\n"), std::string::npos) << signal << ": " << result.Output;
    EXPECT_EQ(test::FilesIn(dir.File("out")), std::vector<std::string>{"long_(new)_(partial).avi"}) << signal;
    const double duration = test::Ffprobe(dir.File("out/long_(new)_(partial).avi")).Duration();
    EXPECT_GT(duration, 0.0) << signal;
    EXPECT_LT(duration, 39.0) << signal;
  }
}

// Without a batch, SIGTERM ends the program even while a box waits for an answer.
TEST(Program, ASignalEndsTheProgramWithABoxOpen) {
  test::TempDir dir;
  const test::ProcessResult result = test::RunProcess(
      "cd " + test::ShellQuote(dir.Path()) + " && HOME=" + test::ShellQuote(dir.Path()) +
      " QT_QPA_PLATFORM=offscreen timeout 60 " QUILLON_PROGRAM " " + test::ShellQuote(dir.File("missing.avi")) +
      " >/dev/null 2>&1 & pid=$!; sleep 3; kill -TERM $pid; wait $pid; echo \"exit=$?\"");
  EXPECT_NE(result.Output.find("exit=0\n"), std::string::npos) << result.Output;
}

}  // namespace
}  // namespace quillon
