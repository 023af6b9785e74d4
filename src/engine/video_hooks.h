#pragma once

#include <string>
#include <vector>

#include "engine/vhook_module.h"

namespace quillon {

// One configured use of a video hook module by a task.
struct TVideoHook {
  void* Context = nullptr;
  QuillonVhookProcess Process = nullptr;
  QuillonVhookRelease Release = nullptr;
};

// A task's hooks in the order they were added. Releasing calls each hook's Release; the modules
// stay loaded until the process ends.
class TVideoHookList {
public:
  TVideoHookList() = default;
  ~TVideoHookList() { ReleaseAll(); }
  TVideoHookList(const TVideoHookList&) = delete;
  TVideoHookList& operator=(const TVideoHookList&) = delete;

  // Loads the module named by the first token (once per process) and configures a hook with
  // the other tokens. Failures are logged; the result says whether the hook was added.
  bool Add(const std::vector<std::string>& tokens);
  void ReleaseAll();
  const std::vector<TVideoHook>& Hooks() const { return hooks_; }
  bool Empty() const { return hooks_.empty(); }

private:
  std::vector<TVideoHook> hooks_;
};

// "a|b c|d" splits at "|"; without "|", at spaces. Empty tokens are skipped; at most 64.
std::vector<std::string> SplitHookTokens(const std::string& value);

}  // namespace quillon
