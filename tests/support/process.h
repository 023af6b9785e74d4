#pragma once

#include <string>

namespace quillon::test {

struct ProcessResult {
  int Status;          // the exit status, -1 when the program did not exit normally
  std::string Output;  // standard output and standard error together
};

// Runs a shell command line and waits for it.
ProcessResult RunProcess(const std::string& command);

}  // namespace quillon::test

namespace quillon::test {

// Starts a shell command in the background, waits until a file matching `written` (a shell glob)
// has more than `minBytes`, then runs `kills` (with $pid the program's) and waits for the program.
// The output ends with "exit=N", the program's status as the shell saw it.
ProcessResult StopOnceWritten(const std::string& command, const std::string& written, int minBytes,
                              const std::string& kills);

// The stops every program takes as Cancel: each signal, and two at once.
struct StopCase {
  const char* Name;
  const char* Kills;
};
inline constexpr StopCase kCancellingStops[] = {
    {"SIGINT", "kill -INT $pid"},
    {"SIGTERM", "kill -TERM $pid"},
    {"SIGHUP", "kill -HUP $pid"},
    {"two SIGINTs at once", "kill -INT $pid; kill -INT $pid"},
};

}  // namespace quillon::test
