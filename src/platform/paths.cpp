/*
 * Works out where the program's files live: the executable's folder comes from /proc/self/exe, and
 * the home and configuration folders come from the environment. Shipped files come from beside the
 * executable, or from ../share/quillon relative to it. The settings file sits beside the
 * executable only when that folder is writable, and SeedSettingsFile copies the shipped settings
 * there once.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/file_system.h"

namespace quillon {

namespace {

std::string HomeFolder() {
  // An empty HOME counts as unset; the password database comes next, then "/tmp" as a last resort.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string ConfigFolder() {
  // Only an absolute XDG_CONFIG_HOME is used; a relative or empty value falls back to ~/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return IncludeTrailingSlash(xdg);
  return HomeFolder() + "/.config/";
}

// A file installed with the program: beside the executable when it is there, otherwise in
// "../share/quillon/" relative to its folder.
std::string ShippedFilePath(const char* name) {
  const std::string beside = ExecutableFolder() + name;
  if (FileExists(beside)) return beside;
  return ExecutableFolder() + "../share/quillon/" + name;
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  // One byte is held back because readlink does not terminate its result; n gives the length
  // instead.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // When the link cannot be read, the current folder is used.
  if (n <= 0) return "./";
  return ExtractFilePath(std::string(buffer.data(), static_cast<size_t>(n)));
}

std::string SettingsFilePath() {
  const std::string folder = ExecutableFolder();
  if (::access(folder.c_str(), W_OK) == 0) return folder + kSettingsFileName;
  return ConfigFolder() + "quillon/" + kSettingsFileName;
}

std::string ShippedSettingsFilePath() { return ShippedFilePath(kSettingsFileName); }

bool SeedSettingsFile(const std::string& settingsFile, const std::string& shippedFile) {
  struct stat st {};
  // A successful lstat means something, even a dangling link, already has the name, so nothing is
  // overwritten; equal paths would copy a file onto itself.
  if (shippedFile.empty() || settingsFile == shippedFile || ::lstat(settingsFile.c_str(), &st) == 0) return false;
  std::string content;
  if (!ReadWholeFile(shippedFile, content)) return false;
  try {
    WriteFileAtomically(settingsFile, content);
  } catch (const FileError&) {
    return false;
  }
  return true;
}

std::string CatalogueFilePath() { return ShippedFilePath(kCatalogueFileName); }

std::string DefaultFolder() { return HomeFolder() + "/quillon"; }

std::string LibraryFolderPath() { return ExecutableFolder() + "LibAV"; }

}  // namespace quillon
