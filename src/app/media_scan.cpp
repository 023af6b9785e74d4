/*
 * Turns dropped paths into a list of files, then probes each file in turn, both steps polling a
 * shared cancel flag so another thread can stop them. TCollector walks folders depth first,
 * sorting each folder's names, and keys files and folders by device and inode, so hard links,
 * symbolic links and repeated drops add a file once and a link back up cannot recurse forever.
 * ProbeFiles opens each path with a fresh probe and records its facts, whether it holds media, or
 * why not.
 */
#include "app/media_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "engine/probe.h"
#include "platform/file_system.h"

namespace quillon {

namespace {

using TFileId = std::pair<dev_t, ino_t>;

struct TCollector {
  const std::atomic<bool>& cancel;
  std::vector<std::string> files;
  std::set<TFileId> seen;     // files, so a file under two names is added once
  std::set<TFileId> folders;  // folders entered, so a link back up cannot loop

  void Add(const std::string& path) {
    if (cancel) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      files.push_back(path);  // the add names why it cannot be read
      return;
    }
    // A dropped path that is neither a folder nor a regular file is still added, unlike entries
    // reached inside Walk, which must be regular files.
    if (S_ISDIR(st.st_mode)) return Walk(path, {st.st_dev, st.st_ino});
    if (seen.insert({st.st_dev, st.st_ino}).second) files.push_back(path);
  }

  void Walk(const std::string& folder, TFileId id) {
    if (!folders.insert(id).second) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      // This also passes over the "." and ".." entries, which would otherwise walk the same folder
      // or its parent.
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Sorting makes the collected order follow the names' byte order, whatever order readdir
    // returns them in.
    std::sort(names.begin(), names.end());
    const std::string prefix = IncludeTrailingSlash(folder);
    for (const std::string& name : names) {
      if (cancel) return;
      const std::string path = prefix + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link
      if (S_ISDIR(st.st_mode))
        Walk(path, {st.st_dev, st.st_ino});
      else if (S_ISREG(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second)
        files.push_back(path);
    }
  }
};

}  // namespace

std::vector<std::string> CollectDroppedFiles(const std::vector<std::string>& dropped, const std::atomic<bool>& cancel) {
  TCollector collector{cancel, {}, {}, {}};
  for (const std::string& path : dropped) collector.Add(path);
  return std::move(collector.files);
}

std::vector<TProbedFile> ProbeFiles(const std::vector<std::string>& files, const std::atomic<bool>& cancel,
                                    const std::function<void(int done, int total)>& progress) {
  std::vector<TProbedFile> probed;
  const int total = static_cast<int>(files.size());
  for (const std::string& path : files) {
    // Cancel is checked before each file, so every entry returned was probed to the end.
    if (cancel) break;
    TProbedFile file;
    file.Path = path;
    TCustomAVProbe probe;
    if (!FileExists(path)) {
      file.Problem = path + ": " + NotAFileText(path);
    } else if (!probe.LoadFile(path)) {
      file.Problem = path + ": not a video or audio file that can be read";
    } else {
      file.Facts = ReadMediaFacts(probe);
      // Containers of text or pictures alone open too; a file to convert has a picture that moves or sound.
      file.Media = file.Facts.HasAudio || (file.Facts.HasVideo && file.Facts.DurationUs > 0);
      if (!file.Media) file.Problem = path + ": holds no video or audio";
    }
    probed.push_back(std::move(file));
    if (progress) progress(static_cast<int>(probed.size()), total);
  }
  return probed;
}

}  // namespace quillon
