#pragma once

#include <array>
#include <cstdint>

#include "platform/bitmap.h"

namespace quillon {

// Picture operations of the compositor and of the watermark window's preview. They change the
// picture in place and take no lock: the caller holds the picture's canvas lock when the
// picture is shared. Each builds its tables once per call and then maps rows by table look-up.

// Saturation, then brightness, then the contrast curve around level 170, in one pass; the values
// as a conversion-list row stores them (255, 0, 255 would still darken by one level: the caller
// skips the call for them).
void AdjustColors(TBitmap24& picture, int32_t brightness, int32_t contrast, int32_t saturation);

// The exponential exposure curve: positive values lift every level towards 255, negative ones
// pull them towards 0; 255 stays 255 and 0 is neutral.
void AdjustExposure(TBitmap24& picture, float exposure);

// AdjustColors and then AdjustExposure, in one pass over the picture.
void AdjustColorsAndExposure(TBitmap24& picture, int32_t brightness, int32_t contrast, int32_t saturation,
                             float exposure);

// A colour step as its two tables: each channel c of a pixel whose grey level (r + g + b) / 3 is
// L becomes Tone[clamp(L - Weights[L] + Weights[c], 0, 255)]. With neutral saturation
// (Saturation 255) Weights maps every level to itself and Tone alone maps each channel.
struct TColorMapping {
  int32_t Saturation = 255;
  std::array<uint16_t, 256> Weights{};
  std::array<uint8_t, 256> Tone{};
};

// What AdjustColorsAndExposure does to a pixel, and what AdjustExposure alone does.
TColorMapping ColorsAndExposureMapping(int32_t brightness, int32_t contrast, int32_t saturation, float exposure);
TColorMapping ExposureMapping(float exposure);

// Blends source onto destination with its top-left corner at (left, top), cut at the
// destination's edges: each channel becomes ((256 - a) * d + a * s) >> 8 for opacity a, which is
// taken into 0..255.
void BlendBitmap(TBitmap24& destination, const TBitmap24& source, int left, int top, int opacity);

}  // namespace quillon
