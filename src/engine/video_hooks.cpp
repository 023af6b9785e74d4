/*
 * Loads video hook modules and turns a task's hook settings into a list of configured hooks.
 * SplitHookTokens cuts a setting into tokens. Add takes the first token as a module path, loads
 * the module through a process-wide cache, looks up its entry points and calls Configure with all
 * the tokens. ReleaseAll hands each stored context back to its module's Release. One mutex guards
 * the cache.
 */
#include "engine/video_hooks.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/logger.h"
#include "platform/file_system.h"
#include "platform/module.h"

namespace quillon {

namespace {

constexpr size_t kMaxHookTokens = 64;

// Modules are loaded once per process, keyed by the path exactly as written.
Module* LoadHookModule(const std::string& path) {
  static std::mutex mutex;
  // The map is allocated once and never deleted, so every loaded module stays open until the
  // process ends. A failed open is not stored, so a later Add of the same path tries again.
  static auto* modules = new std::map<std::string, std::unique_ptr<Module>>;
  std::lock_guard lock(mutex);
  if (auto it = modules->find(path); it != modules->end()) return it->second.get();
  auto module = std::make_unique<Module>();
  std::string error;
  // A bare name is looked for in the current folder first, then by the system's search.
  const bool local = path.find('/') == std::string::npos && FileExists(path);
  if (!module->Open(local ? "./" + path : path, error)) {
    TFFLogger::Instance().Log(nullptr, llError, error);
    return nullptr;
  }
  return modules->emplace(path, std::move(module)).first->second.get();
}

}  // namespace

std::vector<std::string> SplitHookTokens(const std::string& value) {
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> tokens;
  size_t start = 0;
  // The loop moves from separator to separator, and start passing the end by one ends it. Example:
  // "a||b c" splits at "|" into "a" and "b c". Tokens past the 64th are dropped without notice.
  while (start <= value.size() && tokens.size() < kMaxHookTokens) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos) end = value.size();
    if (end > start) tokens.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

bool TVideoHookList::Add(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return false;
  const std::string& path = tokens[0];
  Module* module = LoadHookModule(path);
  if (!module) return false;

  std::string ignored;
  auto configure = reinterpret_cast<QuillonVhookConfigure>(module->Symbol("Configure", ignored));
  auto process = reinterpret_cast<QuillonVhookProcess>(module->Symbol("Process", ignored));
  auto release = reinterpret_cast<QuillonVhookRelease>(module->Symbol("Release", ignored));
  TFFLogger& log = TFFLogger::Instance();
  if (!process) {
    log.LogFormat(nullptr, llError, "Failed to find Process entrypoint in %s\n", path.c_str());
    return false;
  }
  const bool hasArguments = tokens.size() > 1;
  // Configure may be missing only for a hook given no arguments. The context then stays null.
  if (!configure && hasArguments) {
    log.LogFormat(nullptr, llError, "Failed to find Configure entrypoint in %s\n", path.c_str());
    return false;
  }
  TVideoHook hook{nullptr, process, release};
  if (configure) {
    // Configure takes char* pointers, so it is given a copy of the tokens. argv[0] is the module
    // path, argc counts it, and a null entry closes the array.
    std::vector<std::string> copies = tokens;
    std::vector<char*> argv;
    for (std::string& token : copies) argv.push_back(token.data());
    argv.push_back(nullptr);
    // A hook whose Configure fails is not kept, and its Release is never called.
    if (configure(&hook.Context, static_cast<int>(tokens.size()), argv.data()) != 0) {
      log.LogFormat(nullptr, llError, "Failed to Configure %s\n", path.c_str());
      return false;
    }
  }
  hooks_.push_back(hook);
  return true;
}

void TVideoHookList::ReleaseAll() {
  for (TVideoHook& hook : hooks_) {
    // Each Release gets the context its own Configure set. Clearing afterwards makes a second
    // call, such as the destructor's, do nothing.
    if (hook.Release) hook.Release(hook.Context);
  }
  hooks_.clear();
}

}  // namespace quillon
