#pragma once

#include "platform/ini_file.h"

namespace quillon {

// The settings key of "Files at once": 0 Automatic, otherwise 1 to the cores.
constexpr const char* kFilesAtOnceKey = "FilesAtOnce";

// The processor cores of this machine, at least 1.
int CoreCount();

// How many files a batch converts at once when the choice is left to the program: the cores
// shared out among files whose codecs each take codecThreads threads. Codecs left to take one
// thread a core (codecThreads 0) fill the machine with a single file, so one file at a time.
int AutomaticFilesAtOnce(int codecThreads, int cores = CoreCount());

// The stored choice, 0 (Automatic) for a missing or out-of-range value.
int ReadFilesAtOnce(const IniFile& settings);
// A choice made into a count for a run: Automatic decides as above, a number above the cores
// comes down to them.
int FilesAtOnceFor(int choice, int codecThreads, int cores = CoreCount());

}  // namespace quillon
