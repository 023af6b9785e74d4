#include "app/output_naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "app/global_object.h"
#include "app/run_settings.h"
#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"
#include "platform/paths.h"

namespace quillon {

namespace {

bool NameTaken(const std::string& path, const std::set<std::string>* batchNames) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  return batchNames && batchNames->count(path) > 0;
}

// The folder, made when missing, or the default folder in its place (stored in storeIn when
// given).
std::string OutputFolder(const std::string& folder, const IniFile* storeIn, TUserPrompt& prompt) {
  const std::string fallback = DefaultFolder();
  if (DirectoryExists(folder) || ForceDirectories(folder)) return folder;

  prompt.Warning("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
  ForceDirectories(fallback);
  if (!storeIn) return fallback;
  try {
    IniFile(storeIn->Path()).WriteString(kSettingsSection, "OutPutDir", fallback);
  } catch (const FileError&) {
    // The name is still built in the default folder; the setting stays as it was (in memory it
    // is the default folder now).
  }
  return fallback;
}

// Room in a file name of 255 bytes for "_(new_n)", the suffix and the marks that the temporary
// and partial names of the engine add.
constexpr size_t kNameBytes = 200;

// The folder with its slash, and the source's name shortened to fit with the suffix.
std::string BaseName(std::string folder, const std::string& source, const std::string& suffix) {
  if (TGlobalObject::RightText(folder, 1) != "/") folder += "/";
  std::string name = ExtractFileName(source);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  const size_t room = kNameBytes > suffix.size() + 16 ? kNameBytes - suffix.size() - 16 : 16;
  return folder + TruncateUtf8(name, room);
}

std::string Candidate(const std::string& base, int n, const std::string& suffix) {
  return n == 0 ? base + "_(new)" + suffix : base + "_(new_" + std::to_string(n) + ")" + suffix;
}

}  // namespace

std::string OutputBase(const std::string& folder, const std::string& source, const std::string& suffix) {
  return BaseName(folder, source, suffix);
}

std::string EffectiveOutputFolder(const IniFile& settings) {
  const std::string folder = settings.ReadString(kSettingsSection, "OutPutDir", "");
  return folder.empty() ? DefaultFolder() : folder;
}

void OpenOutputFolder(const IniFile& settings, TShell& shell) { OpenOutputFolder(EffectiveOutputFolder(settings), shell); }

namespace {

std::string MakeName(const std::string& folder, const std::string& source, const std::string& suffix,
                     std::set<std::string>* batchNames) {
  const std::string base = BaseName(folder, source, suffix);
  std::string candidate = Candidate(base, 0, suffix);
  for (int n = 1; NameTaken(candidate, batchNames); ++n) candidate = Candidate(base, n, suffix);
  if (batchNames) batchNames->insert(candidate);
  return candidate;
}

// The locks on the names this process claimed: another run that finds one of them empty knows
// it is not a leftover.
std::mutex claimsLock;
std::map<std::string, int> claims;

std::string ClaimName(const std::string& folder, const std::string& source, const std::string& suffix) {
  const std::string base = BaseName(folder, source, suffix);
  for (int n = 0;; ++n) {
    const std::string candidate = Candidate(base, n, suffix);
    const int error = CreateExclusive(candidate);
    if (error == EEXIST) continue;
    if (error == 0) {
      const int fd = LockFile(candidate);
      std::lock_guard lock(claimsLock);
      if (fd >= 0) claims[candidate] = fd;
    }
    return candidate;  // claimed, or a folder that takes no file
  }
}

}  // namespace

std::string MakeOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                           const std::string& suffix, std::set<std::string>* batchNames) {
  return MakeName(OutputFolder(EffectiveOutputFolder(settings), &settings, prompt), source, suffix, batchNames);
}

std::string ClaimOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                            const std::string& suffix) {
  return ClaimName(OutputFolder(EffectiveOutputFolder(settings), &settings, prompt), source, suffix);
}

std::string MakeOutputName(TRunSettings& run, TUserPrompt& prompt, const std::string& source, const std::string& suffix,
                           std::set<std::string>* batchNames) {
  run.OutputFolder = OutputFolder(run.OutputFolder, run.StoreFallbackFolder ? &run.Settings : nullptr, prompt);
  return MakeName(run.OutputFolder, source, suffix, batchNames);
}

std::string ClaimOutputName(TRunSettings& run, TUserPrompt& prompt, const std::string& source,
                            const std::string& suffix) {
  run.OutputFolder = OutputFolder(run.OutputFolder, run.StoreFallbackFolder ? &run.Settings : nullptr, prompt);
  return ClaimName(run.OutputFolder, source, suffix);
}

void OpenOutputFolder(const std::string& folder, TShell& shell) {
  if (folder.size() > 2) shell.OpenFolder(folder);
}

void ReleaseOutputName(const std::string& path) {
  {
    std::lock_guard lock(claimsLock);
    if (const auto it = claims.find(path); it != claims.end()) {
      ::close(it->second);
      claims.erase(it);
    }
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.c_str());
}

}  // namespace quillon
