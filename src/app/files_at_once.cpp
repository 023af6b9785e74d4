#include "app/files_at_once.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "app/settings.h"

namespace quillon {

// The cores this process may run on: a scheduler (a cluster's job, a container) may give it fewer
// than the machine has, and the codecs' own automatic threads count the same way.
int CoreCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int AutomaticFilesAtOnce(int codecThreads, int cores) {
  cores = std::max(1, cores);
  if (codecThreads <= 0) return std::min(cores, kAutomaticMostFiles);
  return std::clamp(cores / codecThreads, 1, cores);
}

int CodecThreadsFor(int codecThreads, int filesAtOnce, int cores) {
  if (codecThreads > 0 || filesAtOnce <= 1) return codecThreads;
  return std::max(1, std::max(1, cores) / filesAtOnce);
}

int ReadFilesAtOnce(const IniFile& settings) {
  const int choice = settings.ReadInteger(kSettingsSection, kFilesAtOnceKey, 0);
  return choice < 0 || choice > CoreCount() ? 0 : choice;
}

int FilesAtOnceFor(int choice, int codecThreads, int cores) {
  if (choice <= 0) return AutomaticFilesAtOnce(codecThreads, cores);
  return std::min(choice, std::max(1, cores));
}

}  // namespace quillon
