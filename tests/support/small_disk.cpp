/*
 * Mounts a size-limited tmpfs on a folder for out-of-space tests, recording why when mounting
 * fails, and lists a folder's contents.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quillon::test {

SmallDisk::SmallDisk(const std::string& folder, int kilobytes) : path_(folder) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
    return;
  }
  reason_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) + ")";
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so the folder is released even while something still holds a file
  // open on it.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form makes a missing or unreadable folder give an empty list instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillon::test
