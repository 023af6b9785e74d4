#pragma once

#include <string>

namespace quillon {

// The folder of the running executable, with a trailing "/".
std::string ExecutableFolder();

// The user settings file: beside the executable when that folder is writable, otherwise
// "$XDG_CONFIG_HOME/quillon/" (or "~/.config/quillon/").
std::string SettingsFilePath();
// The first settings shipped with the program: beside the executable when it is there,
// otherwise in "../share/quillon/" relative to its folder.
std::string ShippedSettingsFilePath();
// Gives a user settings file that does not exist yet a copy of the shipped first settings, so a
// program installed in a read-only folder starts from them too. Never replaces what is there;
// false when nothing was written (the built-in defaults then apply).
bool SeedSettingsFile(const std::string& settingsFile, const std::string& shippedFile);
// The format catalogue: beside the executable when it is there, otherwise
// "../share/quillon/" relative to the executable's folder.
std::string CatalogueFilePath();

// The folder that stands for every default output and snapshot folder: "quillon" in the
// user's home folder. No trailing "/".
std::string DefaultFolder();

// The folder searched first for the FFmpeg and SDL libraries: "LibAV" beside the executable.
std::string LibraryFolderPath();

inline constexpr const char* kSettingsFileName = "quillonmain.ini";
inline constexpr const char* kCatalogueFileName = "quillonformat.ini";

}  // namespace quillon
