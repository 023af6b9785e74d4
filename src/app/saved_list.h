#pragma once

#include <string>
#include <vector>

#include "app/conversion_list.h"

namespace quillon {

// The conversion list kept on disk between runs, so that a crash, a kill or a power cut loses
// nothing the user set: every row with its check, texts, status, probed facts and whole record.

// "$XDG_DATA_HOME/quillon/conversion-list" ("~/.local/share/quillon/" without the variable).
std::string SavedListFilePath();

// The rows as text, and back. Reading fails with the reason (line number and what is wrong) on
// text this program did not write whole; unknown keys are passed over, for newer versions.
std::string SavedListText(const TConversionList& list);
bool ParseSavedList(const std::string& text, std::vector<TListRow>& rows, std::string& problem);

// Writes the list atomically (temporary file, fsync, rename). Throws FileError.
void SaveList(const TConversionList& list, const std::string& path);

struct TListRestore {
  int Restored = 0;
  int Missing = 0;       // rows whose source has gone since: kept, marked Missing
  std::string Problem;   // not empty: the saved file could not be used; it was set aside
  std::string SetAside;  // where it went
};

// Appends the saved rows to the list. A file that cannot be read or understood is renamed
// beside itself ("conversion-list.unreadable", then "...unreadable-1", ...), never deleted, and
// the list is left as it was.
TListRestore RestoreList(TConversionList& list, const std::string& path);

}  // namespace quillon
