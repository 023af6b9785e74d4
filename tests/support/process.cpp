/*
 * Runs shell command lines through popen and collects their combined output and exit status.
 */
#include "support/process.h"

#include <sys/wait.h>

#include <cstdio>

namespace quillon::test {

ProcessResult RunProcess(const std::string& command) {
  ProcessResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal gives -1, not the signal number.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace quillon::test

namespace quillon::test {

ProcessResult StopOnceWritten(const std::string& command, const std::string& written, int minBytes,
                              const std::string& kills) {
  // Polls every 0.05 s up to 400 times (about 20 s), counting a missing file as 0, then runs kills
  // even if the size never came.
  return RunProcess(command + " 2>&1 & pid=$!; for i in $(seq 400); do [ \"$(stat -c %s " + written +
                    " 2>/dev/null || echo 0)\" -gt " + std::to_string(minBytes) + " ] && break; sleep 0.05; done; " +
                    kills + "; wait $pid; echo \"exit=$?\"");
}

}  // namespace quillon::test
