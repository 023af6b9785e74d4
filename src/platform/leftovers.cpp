#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>

#include "platform/file_system.h"

namespace quillon {

namespace {

// Fixed slots: a signal handler may read them, so nothing here allocates or locks. A batch opens
// every task's output at its start: room for a thousand files, each with its claimed name. A
// path too long for a slot is left to the next run's clean-up.
enum : int { kFree, kFilling, kHeld };
constexpr size_t kPathBytes = 1024;
struct TSlot {
  std::atomic<int> State{kFree};
  TLeftoverKind Kind = TLeftoverKind::Temporary;
  char Path[kPathBytes] = {};
};
std::array<TSlot, 2048> slots;
// Between threads that note and forget; the signal handler takes no lock, only the slots' states.
std::mutex slotsLock;

bool IsEmptyRegular(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Whether some process holds a lock on the file; false when it cannot be looked at.
bool IsLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return true;  // not ours to judge
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

constexpr time_t kYoungSeconds = 3;

}  // namespace

void RegisterLeftover(const std::string& path, TLeftoverKind kind) {
  if (path.size() >= kPathBytes) return;
  std::lock_guard lock(slotsLock);
  for (TSlot& slot : slots) {
    int expected = kFree;
    if (!slot.State.compare_exchange_strong(expected, kFilling)) continue;
    slot.Kind = kind;
    std::memcpy(slot.Path, path.c_str(), path.size() + 1);
    slot.State.store(kHeld);
    return;
  }
}

void ForgetLeftover(const std::string& path) {
  std::lock_guard lock(slotsLock);
  for (TSlot& slot : slots) {
    if (slot.State.load() == kHeld && path == slot.Path) slot.State.store(kFree);
  }
}

void RemoveLeftoversNow() {
  for (TSlot& slot : slots) {
    if (slot.State.load() != kHeld) continue;
    if (slot.Kind == TLeftoverKind::Temporary || IsEmptyRegular(slot.Path)) ::unlink(slot.Path);
  }
}

int LockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

std::vector<std::string> RemoveStaleLeftovers(const std::string& folder) {
  static const std::regex temporary(R"(^\..+\.quillon-[A-Za-z0-9]{6}\.part$)");
  static const std::regex claimed(R"(^.+_\(new(_[0-9]+)?\)[^/]*$)");
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return removed;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool isTemporary = std::regex_match(name, temporary);
    if (!isTemporary && !std::regex_match(name, claimed)) continue;
    const std::string path = IncludeTrailingSlash(folder) + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!isTemporary && st.st_size != 0) continue;
    if (now - st.st_mtime < kYoungSeconds || IsLocked(path)) continue;
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace quillon
