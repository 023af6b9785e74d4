#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/media_facts.h"

namespace quillon {

// Dropped files and folders turned into files to add, off the user-interface thread: nothing here
// touches the list or the engine's tasks.

// The files the dropped paths stand for: a file as it is, a folder with every file under it (its
// subfolders too), each folder's entries in name order. Entries whose name starts with "." are
// passed over, and so are files reached twice (by a link or a second drop of one folder). Stops
// early, with what it has, when cancel is set.
std::vector<std::string> CollectDroppedFiles(const std::vector<std::string>& dropped, const std::atomic<bool>& cancel);

struct TProbedFile {
  std::string Path;
  bool Media = false;   // the probe opened it and found a picture or sound in it
  std::string Problem;  // why not, when not
  TMediaFacts Facts;
};

// Probes each file in turn (the libraries loaded already), calling progress(done, total) after
// each. Stops early when cancel is set; the files not reached are not in the answer.
std::vector<TProbedFile> ProbeFiles(const std::vector<std::string>& files, const std::atomic<bool>& cancel,
                                    const std::function<void(int done, int total)>& progress);

}  // namespace quillon
