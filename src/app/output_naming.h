#pragma once

#include <set>
#include <string>

#include "app/shell.h"
#include "app/user_prompt.h"
#include "platform/ini_file.h"

namespace quillon {

struct TRunSettings;

// The output folder as every reader sees it (the naming, the folder field, the Open button and
// the end-of-batch action): the setting "OutPutDir", or the default folder when the setting is
// missing or empty.
std::string EffectiveOutputFolder(const IniFile& settings);

// The Open button and the end-of-batch action: opens the effective output folder in the file
// manager when its name is longer than 2 characters.
void OpenOutputFolder(const IniFile& settings, TShell& shell);

// What every output name of a source in folder begins with: the folder with its slash and the
// source's name without its last extension, shortened to leave room for the marks and the suffix.
std::string OutputBase(const std::string& folder, const std::string& source, const std::string& suffix);

// The output path for a source: the folder of the setting "OutPutDir", the source's name
// without its last extension, "_(new)" or "_(new_n)" with the first n whose file does not exist,
// and the suffix ("." + extension). A folder that cannot be created is replaced, with a warning,
// by the default folder, which is then stored in "OutPutDir"; an empty setting means the default
// folder. Names in batchNames count as taken too, and the result is added to it, so that two rows
// of one batch never share an output. A source name too long for a file name is shortened.
std::string MakeOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                           const std::string& suffix, std::set<std::string>* batchNames = nullptr);

// The same name, claimed: an empty file is created under it exclusively, so that no other run,
// of this program or another, can take it meanwhile, and locked until ReleaseOutputName, so that
// no run takes it for a leftover; on a clash the next number is tried. Any
// name already present counts as taken, a dangling symbolic link too (it is never written
// through). When the folder takes no file at all, the name is returned unclaimed and opening the
// output will say why.
std::string ClaimOutputName(const IniFile& settings, TUserPrompt& prompt, const std::string& source,
                            const std::string& suffix);

// The same two for one run: the folder is the run's, and a folder that cannot be made is replaced
// in the run by the default folder, stored only when the run says so.
std::string MakeOutputName(TRunSettings& run, TUserPrompt& prompt, const std::string& source, const std::string& suffix,
                           std::set<std::string>* batchNames = nullptr);
std::string ClaimOutputName(TRunSettings& run, TUserPrompt& prompt, const std::string& source,
                            const std::string& suffix);

// Opens a folder as the end-of-batch action does, when its name is longer than 2 characters.
void OpenOutputFolder(const std::string& folder, TShell& shell);

// Lets go of a claimed name: the lock that marks it as in use, and the file while it is still empty.
void ReleaseOutputName(const std::string& path);

}  // namespace quillon
