#pragma once

#include "platform/ini_file.h"

namespace quillon {

// The settings key of "Files at once": 0 Automatic, otherwise 1 to the cores.
constexpr const char* kFilesAtOnceKey = "FilesAtOnce";

// The processor cores of this machine, at least 1.
int CoreCount();

// How many files a batch converts at once when the choice is left to the program: the cores
// shared out among files whose codecs each take codecThreads threads. With the codec threads left
// to the program too (0), a file a core, at most kAutomaticMostFiles: files side by side keep the
// cores busier than one file's threads do, which wait on each other's frames and on the one
// thread that reads, decodes the sound and writes.
int AutomaticFilesAtOnce(int codecThreads, int cores = CoreCount());
constexpr int kAutomaticMostFiles = 4;

// The codec threads of each file when filesAtOnce convert together: a number given stands; 0 (one
// a core) is shared out among the files, so that they do not fight over the cores.
int CodecThreadsFor(int codecThreads, int filesAtOnce, int cores = CoreCount());

// The stored choice, 0 (Automatic) for a missing or out-of-range value.
int ReadFilesAtOnce(const IniFile& settings);
// A choice made into a count for a run: Automatic decides as above, a number above the cores
// comes down to them.
int FilesAtOnceFor(int choice, int codecThreads, int cores = CoreCount());

}  // namespace quillon
