#pragma once

#include <string>
#include <vector>

#include "engine/option_state.h"

namespace quillon {

// Sets a library option that the option table does not know on the option contexts: the codec
// contexts of the media types whose flags it carries, else the container, else the scaler, else
// without its first letter ("vb" is "b" of the video context). An option of the older generation
// is carried by its successor. False when no option takes the name or the value is refused
// (logged).
bool SetGenericOption(TOptionState& state, const std::string& name, const std::string& value);

enum class TGenericOutcome {
  Set,
  Unknown,  // no context takes the name
  Refused,  // the option exists but the value is not one of its values (logged)
};
// The same, telling an unknown name from a refused value.
TGenericOutcome ApplyGenericOption(TOptionState& state, const std::string& name, const std::string& value);

// Copies every option named in names (in order) from the options context to the target, by text,
// when the options context has it with all of the required flags.
void CopyGenericOptions(void* target, void* optionsContext, const std::vector<std::string>& names,
                        int requiredFlags);

}  // namespace quillon
