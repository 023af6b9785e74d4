#pragma once

#include <optional>
#include <string>

#include "platform/ini_file.h"

namespace quillon {

// The snapshot and priority settings the preference window edits.
struct TPreferences {
  std::string SnapFolder;
  bool FullSize = true;
  bool SmallSize = true;
  bool Bmp = true;
  bool Jpg = true;
  int Quality = 30;  // JPEG quality, 1 to 100
  int Priority = 1;  // 0 "Idle", 1 "Normal", 2 "Lower", 3 "Lowest"; -1 none chosen
  bool KeepDates = true;  // converted files take their source's modification time
  int FilesAtOnce = 0;    // 0 Automatic, otherwise 1 to the cores (files_at_once.h)
};

// As stored, each with the preference window's default: the default folder, every box checked
// (a box is checked only by a stored 1), quality 30, priority 1.
TPreferences ReadPreferences(const IniFile& settings);
// What the Default button shows: the default folder, BMP and Full Size only, quality 20, Normal.
TPreferences DefaultPreferences();
// Writes the folder (the default folder when empty), the four boxes, the quality only when it is
// from 1 to 100, the priority and the kept dates, in that order.
void SavePreferences(IniFile& settings, const TPreferences& preferences);

// A check box of a pair (Full Size and Small Size, BMP and JPG) that was just clicked: it stays
// checked while its partner is cleared, so one of each pair is always on.
inline bool PairedBoxState(bool clickedChecked, bool partnerChecked) { return clickedChecked || !partnerChecked; }

// The quality typed into the number field, or 0 when the text is not a whole number.
int TypedQuality(const std::string& text);

// Why a chosen folder cannot take output or snapshots, or nothing when it can.
std::optional<std::string> FolderRefusal(const std::string& folder);

// The folder chooser's answer for a folder field and its key (Browse): a chosen folder other than
// the field's is written to the key at once. True when it was.
bool StoreChosenFolder(IniFile& settings, const char* key, const std::string& chosen, const std::string& field);

}  // namespace quillon
