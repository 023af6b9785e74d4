#include "app/output_naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  const std::string folder = EffectiveOutputFolder(settings);
  if (DirectoryExists(folder) || ForceDirectories(folder)) return folder;

  prompt.Warning("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
  ForceDirectories(fallback);
  try {
    IniFile(settings).WriteString(kSettingsSection, "OutPutDir", fallback);
  } catch (const FileError&) {
    // The name is still built in the default folder; the setting stays as it was (in memory it
    // is the default folder now).
  }
  return fallback;
}

// Room in a file name of 255 bytes for "_(new_n)", the suffix and the marks that the temporary
// and partial names of the engine add.
constexpr size_t kNameBytes = 200;

std::string BaseName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                     const std::string& suffix) {
  return OutputBase(OutputFolder(settings, prompt), source, suffix);
}

std::string Candidate(const std::string& base, int n, const std::string& suffix) {
  return n == 0 ? base + "_(new)" + suffix : base + "_(new_" + std::to_string(n) + ")" + suffix;
}

}  // namespace

std::string OutputBase(std::string folder, const std::string& source, const std::string& suffix) {
  if (TGlobalObject::RightText(folder, 1) != "/") folder += "/";
  std::string name = ExtractFileName(source);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  const size_t room = kNameBytes > suffix.size() + 16 ? kNameBytes - suffix.size() - 16 : 16;
  return folder + TruncateUtf8(name, room);
}

std::string EffectiveOutputFolder(const IniFile& settings) {
  const std::string folder = settings.ReadString(kSettingsSection, "OutPutDir", "");
  return folder.empty() ? DefaultFolder() : folder;
}

void OpenOutputFolder(const IniFile& settings, TShell& shell) {
  const std::string folder = EffectiveOutputFolder(settings);
  if (folder.size() > 2) shell.OpenFolder(folder);
}

std::string MakeOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                           const std::string& suffix, std::set<std::string>* batchNames) {
  const std::string base = BaseName(settings, prompt, source, suffix);
  std::string candidate = Candidate(base, 0, suffix);
  for (int n = 1; NameTaken(candidate, batchNames); ++n) candidate = Candidate(base, n, suffix);
  if (batchNames) batchNames->insert(candidate);
  return candidate;
}

std::string ClaimOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                            const std::string& suffix) {
  const std::string base = BaseName(settings, prompt, source, suffix);
  for (int n = 0;; ++n) {
    const std::string candidate = Candidate(base, n, suffix);
    const int error = CreateExclusive(candidate);
    if (error != EEXIST) return candidate;  // claimed, or a folder that takes no file
  }
}

void ReleaseOutputName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
}

}  // namespace quillon
