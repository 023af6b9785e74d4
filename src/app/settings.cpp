/*
 * Reads the volume and mute settings, turning stored values outside what each accepts into a
 * fallback.
 */
#include "app/settings.h"

namespace quillon {

int ReadVolumeSetting(const IniFile& settings) {
  const int volume = settings.ReadInteger(kSettingsSection, "volume", 0);
  // A missing key gives 0, which is kept as it is; a stored 200 or -1 gives 64.
  return (volume < 0 || volume > 128) ? 64 : volume;
}

std::optional<bool> ReadMuteSetting(const IniFile& settings) {
  switch (settings.ReadInteger(kSettingsSection, "mute", 0)) {
    case 1: return true;
    case 0: return false;
    default: return std::nullopt;
  }
}

}  // namespace quillon
