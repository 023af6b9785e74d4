/*
 * Runs the stop-signal handling in a forked child, then checks from the parent how the child ended
 * and which registered leftovers are still on disk. A second signal that comes straight after the
 * first must leave the child running to its normal exit. One that comes after a long pause must
 * end it with 128 plus the signal number, removing the temporary file and the empty claimed name
 * but keeping the claimed name that holds data.
 */
#include "cli/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/leftovers.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// In a child process: the stop signals caught, a temporary and an empty claimed name noted, then
// the signals sent with a pause between; its exit status, or 0 when it outlived them.
int ChildStatus(const test::TempDir& dir, int first, int second, std::chrono::milliseconds pause) {
  // The child leaves through _exit, so the forked copy never runs the test framework's atexit
  // handlers.
  const pid_t child = ::fork();
  if (child == 0) {
    CatchStopSignals();
    RegisterLeftover(dir.Write(".a.avi.quillon-abcdef.part", "bytes"), TLeftoverKind::Temporary);
    RegisterLeftover(dir.Write("a_(new).avi", ""), TLeftoverKind::ClaimedName);
    RegisterLeftover(dir.Write("b_(new).avi", "kept"), TLeftoverKind::ClaimedName);
    ::raise(first);
    // Exit code 3 marks a first signal that was not recorded, and it differs from every expected
    // status.
    if (!StopRequested() || StopSignal() != first) ::_exit(3);
    std::this_thread::sleep_for(pause);
    ::raise(second);
    ::raise(SIGPIPE);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A kill by signal comes back negated, so it cannot pass for exit status 130; reaching status 0
  // also needs the raised SIGPIPE not to end the child.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(StopSignals, ASecondSignalAtOnceIsTheSameStopALaterOneEndsAtOnceLeavingNothingHidden) {
  const struct {
    int First, Second;
    int PauseMs;
    int Status;
  } cases[] = {
      {SIGINT, SIGINT, 0, 0},      {SIGTERM, SIGINT, 100, 0},      {SIGHUP, SIGHUP, 0, 0},
      {SIGINT, SIGINT, 1200, 130}, {SIGTERM, SIGHUP, 1200, 128 + SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.First) + " then " + std::to_string(c.Second) + " after " +
                 std::to_string(c.PauseMs) + " ms");
    test::TempDir dir;
    EXPECT_EQ(ChildStatus(dir, c.First, c.Second, std::chrono::milliseconds(c.PauseMs)), c.Status);
    const bool ended = c.Status != 0;
    EXPECT_EQ(std::filesystem::exists(dir.File(".a.avi.quillon-abcdef.part")), !ended);
    EXPECT_EQ(std::filesystem::exists(dir.File("a_(new).avi")), !ended);
    EXPECT_TRUE(std::filesystem::exists(dir.File("b_(new).avi"))) << "a name that holds an output stays";
  }
}

}  // namespace
}  // namespace quillon
