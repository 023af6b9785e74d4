#pragma once

#include <string>
#include <vector>

#include "engine/task.h"

namespace quillon {

// "No space left on device while writing out.avi".
std::string WriteErrorText(const std::string& fileName, int code);

// The refusal for an output that is one of the inputs (by name, link or hard link); empty when
// it is none of them.
std::string SameFileAsInput(const std::string& output, const std::vector<std::string>& inputs);

// Opens output.FileName for the container: a local file is written under a hidden temporary name
// beside it (".name.ext.quillon-XXXXXX.part") and gets its name at the end; devices, pipes and
// addresses are written directly. 0, or a library error code.
int OpenOutputWriting(TOutputFile& output, AVFormatContext& context);

// Writes out and closes the output's file: 0, or the first write error.
int CloseOutputWriting(TOutputFile& output);

// Gives a closed output the name its fate asks for: the target's name, a partial name (returned
// in partialName), or none, the temporary and an empty claimed name removed. An error text when
// the name could not be given (the file is then removed).
std::string SettleOutput(TOutputFile& output, TOutputFate fate, std::string* partialName);

}  // namespace quillon
