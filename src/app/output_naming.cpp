#include "app/output_naming.h"

#include <sys/stat.h>

#include "app/global_object.h"
#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace quillon {

namespace {

bool NameTaken(const std::string& path, const std::set<std::string>* batchNames) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  return batchNames && batchNames->count(path) > 0;
}

std::string OutputFolder(const IniFile& settings, TUserPrompt& prompt) {
  const std::string fallback = DefaultFolder();
  std::string folder = settings.ReadString(kSettingsSection, "OutPutDir", fallback);
  if (folder.empty()) folder = fallback;
  if (DirectoryExists(folder) || ForceDirectories(folder)) return folder;

  prompt.Warning("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
  ForceDirectories(fallback);
  try {
    IniFile(settings.Path()).WriteString(kSettingsSection, "OutPutDir", fallback);
  } catch (const FileError&) {
    // The name is still built in the default folder; the setting stays as it was.
  }
  return fallback;
}

}  // namespace

std::string MakeOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                           const std::string& suffix, std::set<std::string>* batchNames) {
  std::string folder = OutputFolder(settings, prompt);
  if (TGlobalObject::RightText(folder, 1) != "/") folder += "/";

  std::string name = ExtractFileName(source);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  const std::string base = folder + name;

  std::string candidate = base + "_(new)" + suffix;
  for (int n = 1; NameTaken(candidate, batchNames); ++n) {
    candidate = base + "_(new_" + std::to_string(n) + ")" + suffix;
  }
  if (batchNames) batchNames->insert(candidate);
  return candidate;
}

}  // namespace quillon
