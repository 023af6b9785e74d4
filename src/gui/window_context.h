#pragma once

#include "app/global_object.h"
#include "app/shell.h"
#include "gui/window_prompt.h"
#include "platform/ini_file.h"

namespace quillon {

// What every window works with; the objects live as long as the windows that use them.
// A window is a QDialog (or QWidget) of its own, built with a context: its controls carry the
// object names tests find them by, every box and the folder chooser go through Prompt, and the
// rules it shows live in src/app or src/formats.
struct TWindowContext {
  TGlobalObject& Global;
  TWindowPrompt& Prompt;
  TShell& Shell;

  IniFile Settings() const { return IniFile(Global.SettingsFileName()); }
  IniFile Catalogue() const { return IniFile(Global.FormatFileName()); }
};

}  // namespace quillon
