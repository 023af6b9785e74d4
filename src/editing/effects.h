#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/text_renderer.h"
#include "platform/bitmap.h"

namespace quillon {

// Positions and sizes are pixels of the source's decoded frame, before any crop, scale or pad.

enum TWmKind : int32_t { wkText = 0, wkImage = 1 };

// Neutral values: with them the compositor leaves the colours alone.
constexpr int32_t kNeutralBrightness = 255;
constexpr int32_t kNeutralContrast = 0;
constexpr int32_t kNeutralSaturation = 255;
constexpr int32_t kNeutralExposure = 0;

// What a fresh watermark editor starts with.
constexpr int kDefaultWatermarkFontSize = 26;
constexpr TColor kDefaultWatermarkFontColor = RgbColor(0, 0, 255);
constexpr TColor kDefaultWatermarkBackColor = RgbColor(0, 128, 0);
constexpr int32_t kDefaultWatermarkOpacity = 125;

// One watermark: a text or a picture, as Kind says; the other kind's fields are unused. Members
// start at a fresh editor's values for a new watermark.
class TWmRec {
public:
  std::string Text;
  TFont Font{"", kDefaultWatermarkFontSize, 0, kDefaultWatermarkFontColor};
  int32_t TextLeft = 0;
  int32_t TextTop = 0;
  int32_t TextWidth = 0;  // the box the text is drawn into, cut at its edges
  int32_t TextHeight = 0;
  int32_t TextOpacity = kDefaultWatermarkOpacity;  // 0 invisible to 255 opaque
  TColor BackColor = kDefaultWatermarkBackColor;
  bool HasBackColor = true;  // false: the text stands on the video
  std::string ImageFile;
  int32_t ImageLeft = 0;
  int32_t ImageTop = 0;
  int32_t ImageWidth = 0;  // the picture's box in the editor; the conversion uses the file's own size
  int32_t ImageHeight = 0;
  int32_t ImageOpacity = kDefaultWatermarkOpacity;
  TWmKind Kind = wkText;  // values other than wkText and wkImage draw nothing
  int32_t StartTime = 0;  // first and last second shown, both inclusive
  int32_t EndTime = 0;
};

// The effect and watermark part of a conversion-list row.
struct TEffectRecord {
  int32_t Brightness = kNeutralBrightness;  // 0..512, gain in 1/256 steps after saturation
  int32_t Contrast = kNeutralContrast;      // -100..100, curve around level 170
  int32_t Saturation = kNeutralSaturation;  // 0..512, 1/256 steps
  int32_t Exposure = kNeutralExposure;      // -255..512
  bool ProcessText = false;                 // kept for the editor; nothing acts on them
  bool ProcessImage = false;
  std::vector<TWmRec> Watermarks;  // drawing order: later entries over earlier ones
};

bool NeedsColorAdjustment(const TEffectRecord& effects);
bool NeedsExposure(const TEffectRecord& effects);
// A watermark that would put something on a frame in its time range.
bool DrawsSomething(const TWmRec& watermark);
// Whether a conversion of the row must pass its frames through the compositor.
bool NeedsCompositor(const TEffectRecord& effects);

// The whole second a presentation time lies in, truncated towards zero (-0.5 s is second 0).
constexpr int64_t FrameSecond(int64_t ptsUs) { return ptsUs / 1000000; }
// Whether the watermark shows on a frame of that time.
bool ShownAt(const TWmRec& watermark, int64_t ptsUs);

}  // namespace quillon
