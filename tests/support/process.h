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
