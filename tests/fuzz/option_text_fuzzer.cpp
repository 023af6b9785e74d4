// Option text from outside (stored profiles, a command line) must give an error message or an
// effect, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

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

// Names that reach outside the process's memory: loading modules and reading files.
bool ReachesOutside(const std::string& text) {
  return text.find("vhook") != std::string::npos || text.find("pre") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!LoadOnce()) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ReachesOutside(text)) return 0;
  TCustomFFmpeg task;
  task.Opt.Verbose = -1;
  try {
    ApplyOptionText(task, text, TOptionTarget::Input);
  } catch (const std::exception&) {
  }
  // The same text as name and value pairs straight into the dispatcher.
  for (const auto& [name, value] : ParseOptionText(text)) {
    try {
      task.Dispatch(name, value);
    } catch (const std::exception&) {
    }
  }
  if (TFFLogger::Instance().LogLevel() != llQuiet) TFFLogger::Instance().SetLogLevel(llQuiet);
  return 0;
}
