/*
 * Carries what an editing window set on one row (crop, trim and effects) to another row whose
 * source may differ in size or length. Crop margins are rescaled between the two sources'
 * pictures, each fitted into the crop area. They then go through a TCropFrame and are stored. Trim
 * is clamped to the target's duration. Watermark positions are scaled by the ratio of the two
 * picture sizes. Each function reads only the edited record and the facts, and writes only the
 * target record.
 */
#include "app/apply_to_all.h"

#include <algorithm>
#include <cmath>

#include "app/crop_rules.h"

namespace quillon {

namespace {

// A source counts as a picture only with video and a positive width and height; otherwise crop and
// watermark scaling are skipped.
bool HasPicture(const TMediaFacts& facts) { return facts.HasVideo && facts.Width > 0 && facts.Height > 0; }

// value * to / from, rounded to the nearest integer; a from below 1 is taken as 1 so it never
// divides by zero. Example: 100 from 640 to 1280 gives 200; 33 from 400 to 300 gives 24.75,
// rounded to 25.
int Scale(int value, int from, int to) {
  return static_cast<int>(std::lround(static_cast<double>(value) * to / std::max(from, 1)));
}

}  // namespace

void ApplyCrop(const TlvFilesRecord& edited, const TMediaFacts& editedFacts, TlvFilesRecord& target,
               const TMediaFacts& targetFacts) {
  target.ZoomMode = edited.ZoomMode;
  // Negative sizes are clamped to 0 before fitting, so both rectangles exist even when a source
  // has no picture.
  const TRect from =
      FitCropPicture(std::max(editedFacts.Width, 0), std::max(editedFacts.Height, 0), kCropAreaWidth, kCropAreaHeight);
  const TRect to =
      FitCropPicture(std::max(targetFacts.Width, 0), std::max(targetFacts.Height, 0), kCropAreaWidth, kCropAreaHeight);
  TCropMargins margins;
  // Without a picture on both sides, the margins keep TCropMargins' defaults.
  if (HasPicture(editedFacts) && HasPicture(targetFacts)) {
    margins.Up = Scale(edited.CropTopEntered, from.Height(), to.Height());
    margins.Down = Scale(edited.CropBottomEntered, from.Height(), to.Height());
    margins.Left = Scale(edited.CropLeftEntered, from.Width(), to.Width());
    margins.Right = Scale(edited.CropRightEntered, from.Width(), to.Width());
  }
  // Through the window's own frame, so the rectangle keeps its least size on a small picture.
  TCropFrame frame(to);
  frame.SetMargins(margins);
  // Width and height 0 are stored for a target without a picture.
  StoreCrop(target, frame.Margins(), to, HasPicture(targetFacts) ? targetFacts.Width : 0,
            HasPicture(targetFacts) ? targetFacts.Height : 0);
}

bool ApplyTrim(const TlvFilesRecord& edited, TlvFilesRecord& target, const TMediaFacts& targetFacts,
               std::optional<int64_t>& shownLengthUs) {
  const int64_t durationUs = targetFacts.DurationUs;
  // Cleared first, so a false return or an unknown length leaves it empty.
  shownLengthUs.reset();
  if (durationUs <= 0) {
    // Nothing to clamp against: the range as it is.
    target.TrimStart = edited.TrimStart;
    target.TrimLength = edited.TrimLength;
    if (edited.TrimLength > 0) shownLengthUs = edited.TrimLength;
    return true;
  }
  // A start at or past the target's end returns false, and the target keeps its own trim.
  if (edited.TrimStart >= durationUs) return false;
  // A negative start becomes 0. The length is kept only when it ends before the target does;
  // otherwise it becomes 0, meaning up to the end. Example: for a duration of 10 s, a start of 4 s
  // and a length of 8 s, left is 6 s, so the length becomes 0 and the shown length is 6 s.
  target.TrimStart = std::max<int64_t>(edited.TrimStart, 0);
  const int64_t left = durationUs - target.TrimStart;
  target.TrimLength = edited.TrimLength > 0 && edited.TrimLength < left ? edited.TrimLength : 0;
  shownLengthUs = target.TrimLength > 0 ? target.TrimLength : left;
  return true;
}

void ApplyEffects(const TlvFilesRecord& edited, const TMediaFacts& editedFacts, TlvFilesRecord& target,
                  const TMediaFacts& targetFacts) {
  target.Brightness = edited.Brightness;
  target.Contrast = edited.Contrast;
  target.Saturation = edited.Saturation;
  target.Exposure = edited.Exposure;
  target.ProcessText = edited.ProcessText;
  target.ProcessImage = edited.ProcessImage;
  target.Watermarks = edited.Watermarks;
  // The values and watermarks are copied even when the position scaling below is skipped.
  if (!HasPicture(editedFacts) || !HasPicture(targetFacts)) return;
  const int fromWidth = editedFacts.Width, fromHeight = editedFacts.Height;
  const int toWidth = targetFacts.Width, toHeight = targetFacts.Height;
  // Both the text and the image positions are scaled, whatever the mark's Kind; sizes and fonts
  // stay as they are.
  for (TWmRec& watermark : target.Watermarks) {
    watermark.TextLeft = Scale(watermark.TextLeft, fromWidth, toWidth);
    watermark.TextTop = Scale(watermark.TextTop, fromHeight, toHeight);
    watermark.ImageLeft = Scale(watermark.ImageLeft, fromWidth, toWidth);
    watermark.ImageTop = Scale(watermark.ImageTop, fromHeight, toHeight);
  }
}

}  // namespace quillon
