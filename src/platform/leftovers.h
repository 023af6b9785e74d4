#pragma once

#include <string>
#include <vector>

namespace quillon {

// Files a conversion makes for a while: the hidden temporary an output is written into, and the
// empty file that claims the output's final name until the output takes it.
enum class TLeftoverKind { Temporary, ClaimedName };

// Notes a file to remove should the process be ended at once (RemoveLeftoversNow). A claimed name
// is removed only while it is still an empty regular file. Any thread.
void RegisterLeftover(const std::string& path, TLeftoverKind kind);
// The file has its final name or is gone: nothing to remove any more. Any thread.
void ForgetLeftover(const std::string& path);
// Removes the noted files. Async-signal-safe: for a signal handler that ends the process.
void RemoveLeftoversNow();

// Holds an exclusive lock (flock) on the file, which tells other processes that the file is in
// use; -1 when it cannot be opened. The caller closes the descriptor to let go.
int LockFile(const std::string& path);

// Removes from a folder what a run that ended without cleaning up (killed, a power cut) left
// there: hidden temporaries (".NAME.quillon-XXXXXX.part") and empty claimed names
// ("NAME_(new).EXT", "NAME_(new_N).EXT") that no process holds a lock on and that are older than
// a few seconds (a name just made may not be locked yet). Returns the paths it removed.
std::vector<std::string> RemoveStaleLeftovers(const std::string& folder);

}  // namespace quillon
