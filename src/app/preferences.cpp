/*
 * Moves the preference window's values between a TPreferences and keys of kSettingsSection, and
 * checks single inputs before they are kept. ReadPreferences fills every field from the file with
 * a default of its own, SavePreferences writes the fields back, and DefaultPreferences builds
 * values without reading anything. TypedQuality, FolderRefusal and StoreChosenFolder are separate
 * checks that a window calls on one typed or chosen value each.
 */
#include "app/preferences.h"

#include <algorithm>

#include "app/files_at_once.h"
#include "app/settings.h"
#include "platform/mounts.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The default 1 makes a missing key read as checked; any other stored number, such as 0 or 2,
// reads as cleared.
bool Checked(const IniFile& settings, const char* key) { return settings.ReadInteger(kSettingsSection, key, 1) == 1; }

}  // namespace

TPreferences ReadPreferences(const IniFile& settings) {
  TPreferences p;
  p.SnapFolder = settings.ReadString(kSettingsSection, "SnapOutPutDir", DefaultFolder());
  p.FullSize = Checked(settings, "snapFullSize");
  p.SmallSize = Checked(settings, "snapSmallSize");
  p.Bmp = Checked(settings, "snapBmp");
  p.Jpg = Checked(settings, "snapJpg");
  p.Quality = settings.ReadInteger(kSettingsSection, "jpgCmp", 30);
  p.Priority = settings.ReadInteger(kSettingsSection, "Priority", 1);
  p.KeepDates = settings.ReadInteger(kSettingsSection, kKeepDatesKey, 1) != 0;
  p.FilesAtOnce = ReadFilesAtOnce(settings);
  return p;
}

TPreferences DefaultPreferences() {
  TPreferences p;
  p.SnapFolder = DefaultFolder();
  p.FullSize = true;
  p.SmallSize = false;
  p.Bmp = true;
  p.Jpg = false;
  p.Quality = 20;
  p.Priority = 1;
  return p;
}

void SavePreferences(IniFile& settings, const TPreferences& p) {
  settings.WriteString(kSettingsSection, "snapOutPutDir", p.SnapFolder.empty() ? DefaultFolder() : p.SnapFolder);
  settings.WriteBool(kSettingsSection, "snapBmp", p.Bmp);
  settings.WriteBool(kSettingsSection, "snapJpg", p.Jpg);
  settings.WriteBool(kSettingsSection, "snapFullSize", p.FullSize);
  settings.WriteBool(kSettingsSection, "snapSmallSize", p.SmallSize);
  // A quality outside 1 to 100, such as the 0 that TypedQuality returns for bad text, leaves the
  // stored "jpgCmp" as it was.
  if (p.Quality >= 1 && p.Quality <= 100) settings.WriteInteger(kSettingsSection, "jpgCmp", p.Quality);
  settings.WriteInteger(kSettingsSection, "priority", p.Priority);
  settings.WriteBool(kSettingsSection, kKeepDatesKey, p.KeepDates);
  // A negative count is stored as 0.
  settings.WriteInteger(kSettingsSection, kFilesAtOnceKey, std::max(0, p.FilesAtOnce));
}

int TypedQuality(const std::string& text) {
  long long value = 0;
  // The text is trimmed first, so " 45 " gives 45, while "101", "-3" or "4.5" all give 0.
  if (!IsWholeNumber(Trim(text), &value) || value < 0 || value > 100) return 0;
  return static_cast<int>(value);
}

std::optional<std::string> FolderRefusal(const std::string& folder) {
  // The optical-media test runs before the write test, so a folder on a disc gets the disc message
  // even though it is not writable either.
  if (IsOpticalFileSystem(FileSystemTypeOf(folder))) {
    return "Output folder cannot be located in CD-ROM.Please select another folder.";
  }
  if (!IsWritableFolder(folder)) return "Output folder cannot be written to. Please select another folder.";
  return std::nullopt;
}

bool StoreChosenFolder(IniFile& settings, const char* key, const std::string& chosen, const std::string& field) {
  // Nothing is written when the chooser gave no folder, or gave the one the field already shows.
  if (chosen.empty() || chosen == field) return false;
  settings.WriteString(kSettingsSection, key, chosen);
  return true;
}

}  // namespace quillon
