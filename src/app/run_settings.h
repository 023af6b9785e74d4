#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/utils.h"  // MaxWorkerCount
#include "formats/profile_store.h"
#include "platform/ini_file.h"

namespace quillon {

// What a front end chooses for one run over what the settings file holds: the command line's
// options, or what the main window's controls show at Start. Unset: the stored value.
struct TRunChoices {
  std::optional<int> FormatCode;
  std::optional<std::string> OutputFolder;
  std::optional<int> Threads;
  std::optional<std::string> Deinterlace;  // "auto", "on" or "off", for the chosen format
};

// Everything a batch reads from the user settings and the catalogue, read once at its start.
// The batch, the job builder and the output naming read only this; the front end's choices are
// applied to it in memory, so runs at the same time never see each other's choices and nothing
// is stored on the way. The value is a plain copy: safe to hand to another thread.
struct TRunSettings {
  // The two files as they stood at the start (snapshots: reading them never opens the files
  // again). Extensions of the job profile read them here.
  IniFile Settings{""};
  IniFile Catalogue{""};

  int FormatCode = kFormatCodeDefault;
  std::string FormatName;    // the format list's name for FormatCode
  std::string OutputFolder;  // never empty: the default folder stands in for a missing setting
  int Priority = 1;          // 0 idle, 1 normal, 2 lower, 3 lowest
  int Threads = 0;           // codec threads of each file; 0: one a core
  TOutputProfile Output;     // file extension and zoom of FormatCode
  TJobProfile Job;           // FormatCode's profile, as the job builder reads it
  bool KeepDates = true;     // outputs take their source's modification time

  // The window stores the default folder when the chosen one cannot be made; a command-line run
  // stores nothing it was not asked to.
  bool StoreFallbackFolder = false;

  // Stored values that could not be used, each once, naming the file, the section, the key and
  // the value, and what was used instead. For the front end to show before the run.
  std::vector<std::string> Problems;
  // Why no batch can run on these settings (the catalogue is missing, cannot be read or lacks the
  // format); empty when one can.
  std::string Refusal;
};

// Reads the settings file and the catalogue once and applies the choices. A format choice that is
// not a code of the format list is a refusal.
TRunSettings ReadRunSettings(const IniFile& settings, const IniFile& catalogue, const TRunChoices& choices = {});

// Stores the choices that were given, as the window's controls store them (format name and code,
// output folder, threads). Throws IniWriteError when the file cannot take them.
void StoreRunChoices(IniFile& settings, const TRunChoices& choices);

}  // namespace quillon
