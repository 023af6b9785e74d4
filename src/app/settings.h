#pragma once

#include <optional>

#include "platform/ini_file.h"

namespace quillon {

// The section of the user settings file that keeps the windows' choices. Every reader passes
// its own default; the keys are matched without regard to letter case.
inline constexpr const char* kSettingsSection = "settings";

// 1 (the default): a converted file takes the source's modification time; 0: the time it was made.
inline constexpr const char* kKeepDatesKey = "KeepDates";

// The preview volume, 0 to 128; a stored value outside that range reads as 64.
int ReadVolumeSetting(const IniFile& settings);
// The Mute box: 1 checks it, 0 clears it, anything else (or nothing) leaves it as it is.
std::optional<bool> ReadMuteSetting(const IniFile& settings);

}  // namespace quillon
