// qtranscode's arguments (NUL-separated in the input) split into options that keep every value
// whole: read back in order, the options and files give the arguments again, and dispatching
// them gives a message or an effect, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/option_records.h"
#include "engine/task.h"

using namespace quillon;

namespace {

bool LoadOnce() {
  static const bool loaded = [] {
    TFFLogger::Instance().SetTriggerEventInMainThread(false);
    TFFLogger::Instance().SetLogLevel(llQuiet);
    return FFmpegLoader().LoadSet(kEngineSet);
  }();
  return loaded;
}

void Append(std::vector<std::string>& args, const std::vector<TOptionLine>& options) {
  for (const auto& [name, value] : options) {
    args.push_back("-" + name);
    if (!IsFlagOption(name)) args.push_back(value);
  }
}

// Names that reach outside the process's memory: loading modules and reading files.
bool ReachesOutside(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.find("vhook") != std::string::npos || arg.find("pre") != std::string::npos) return true;
  }
  return false;
}

void Dispatch(const std::vector<TOptionLine>& lines, TOptionTarget target) {
  TCustomFFmpeg task;
  task.Opt.Verbose = -1;
  try {
    ApplyOptionLines(task, lines, target);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const TCommandLine line = ParseCommandLine(args);
  if (line.Help || !line.Error.empty()) return 0;

  std::vector<std::string> again;
  Append(again, line.InputOptions);
  again.push_back("-i");
  again.push_back(line.Input);
  for (const TCommandLine::TOutput& output : line.Outputs) {
    Append(again, output.Options);
    again.push_back(output.File);
  }
  if (again != args) std::abort();

  if (!LoadOnce() || ReachesOutside(args)) return 0;
  Dispatch(line.InputOptions, TOptionTarget::Input);
  for (const TCommandLine::TOutput& output : line.Outputs) Dispatch(output.Options, TOptionTarget::Output);
  if (TFFLogger::Instance().LogLevel() != llQuiet) TFFLogger::Instance().SetLogLevel(llQuiet);
  return 0;
}
