#pragma once

// Option and encoder names of the older library generation that presets, targets and stored
// profiles still use, and what now has the same effect. Every such translation lives here.

#include <string>
#include <vector>

#include "engine/option_state.h"

namespace quillon {

enum class TSuccession {
  NotOld,      // not an option of the older generation: the caller's own rules apply
  Translated,  // recorded as successors in the contexts
  Dropped,     // gone without a successor: logged at warning level and skipped
};

// For a name that no generic context knows.
TSuccession TranslateOldOption(const std::string& name, const std::string& value, TOptionContexts& contexts);

// For a flags option whose value names constants that moved into encoders' private options:
// the moved constants become successors (each named one explicitly on or off) and the result
// is the value with only the constants the generic option still knows ("" when none is left).
std::string SplitMovedFlags(const std::string& name, const std::string& value, TOptionContexts& contexts);

// Sets the recorded successors that this encoder has among its private options, after the
// generic options were copied onto its context.
void ApplyCodecSuccessors(AVCodecContext& encoder, const std::vector<TSuccessorOption>& successors,
                          const std::vector<std::string>& namesSet);
void ApplyFormatSuccessors(AVFormatContext& output, const std::vector<TSuccessorOption>& successors);

// A filter text in the older syntax: "crop=x:y:w:h" is now "crop=w:h:x:y"; everything else of the
// text passes as it is.
std::string SuccessorFilterText(const std::string& text);

// The encoder that now stands for an old encoder name ("libfaac" is "aac"); the name itself
// when there is no successor.
std::string SuccessorEncoderName(const std::string& name);

}  // namespace quillon
