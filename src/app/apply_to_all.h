#pragma once

#include <cstdint>
#include <optional>

#include "app/file_record.h"
#include "app/media_facts.h"

namespace quillon {

// "Apply to all selected rows": what one editing window set on the edited row, carried to another
// row of the selection, whose source may have another size or length.

// The crop as the user drew it, the same share of each side: the entered margins rescaled from
// the edited source's fitted picture to the target's, then stored as the crop window's OK
// stores them. The zoom choice comes along. A target without a picture gets no crop.
void ApplyCrop(const TlvFilesRecord& edited, const TMediaFacts& editedFacts, TlvFilesRecord& target,
               const TMediaFacts& targetFacts);

// The range clamped to the target's length: the start as it is, the length cut at the end. A
// start at or after the end of a shorter target leaves its trim alone (false). shownLengthUs is
// what the Trimmed Length column then shows.
bool ApplyTrim(const TlvFilesRecord& edited, TlvFilesRecord& target, const TMediaFacts& targetFacts,
               std::optional<int64_t>& shownLengthUs);

// The four picture values and the watermarks, each watermark at the same place relative to the
// picture (its left and top scaled to the target's size; its box and font as they are).
void ApplyEffects(const TlvFilesRecord& edited, const TMediaFacts& editedFacts, TlvFilesRecord& target,
                  const TMediaFacts& targetFacts);

}  // namespace quillon
