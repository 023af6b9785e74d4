#include "editing/effects.h"

namespace quillon {

bool NeedsColorAdjustment(const TEffectRecord& effects) {
  return effects.Brightness != kNeutralBrightness || effects.Contrast != kNeutralContrast ||
         effects.Saturation != kNeutralSaturation;
}

bool NeedsExposure(const TEffectRecord& effects) { return effects.Exposure != kNeutralExposure; }

bool DrawsSomething(const TWmRec& watermark) {
  if (watermark.Kind == wkText) return !watermark.Text.empty();
  if (watermark.Kind == wkImage) return !watermark.ImageFile.empty();
  return false;
}

bool NeedsCompositor(const TEffectRecord& effects) {
  if (NeedsColorAdjustment(effects) || NeedsExposure(effects)) return true;
  // Every entry counts, not only the first: an emptied text in front of a picture must not
  // keep the picture off the video.
  for (const TWmRec& watermark : effects.Watermarks) {
    if (DrawsSomething(watermark)) return true;
  }
  return false;
}

bool ShownAt(const TWmRec& watermark, int64_t ptsUs) {
  const int64_t second = FrameSecond(ptsUs);
  return int64_t{watermark.StartTime} <= second && second <= int64_t{watermark.EndTime};
}

}  // namespace quillon
