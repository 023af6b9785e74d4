#include "editing/color_ops.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon {

namespace {

using TByteTable = std::array<uint8_t, 256>;

constexpr double kPiBy200 = 0.015707963267948966;
// Flattening uses this rounded constant, so -100 lands a hair past a right angle and every
// level becomes 170.
constexpr double kFlattenStep = 0.015708;
constexpr int kContrastPivot = 170;

uint8_t RoundToByte(double value) {
  if (std::isnan(value)) value = kContrastPivot;
  return static_cast<uint8_t>(std::nearbyint(std::clamp(value, 0.0, 255.0)));  // halves to even
}

TByteTable ContrastTable(int32_t contrast) {
  const double c = contrast == 100 ? 99.0 : static_cast<double>(contrast);
  const double k = c > 0 ? 1.0 / std::cos(c * kPiBy200) : std::cos(c * kFlattenStep);
  TByteTable table{};
  for (int i = 0; i < 256; ++i) table[i] = RoundToByte((i - kContrastPivot) * k + kContrastPivot);
  return table;
}

// Brightness, then the contrast curve.
TByteTable ToneTable(int32_t brightness, int32_t contrast) {
  const TByteTable curve = ContrastTable(contrast);
  TByteTable table{};
  for (int j = 0; j < 256; ++j) {
    const int64_t n = (256 + int64_t{brightness} * (j - 1)) / 256;  // truncates towards zero
    table[j] = curve[std::clamp<int64_t>(n, 0, 255)];
  }
  return table;
}

// Kept to 16 bits, as the table always was.
std::array<uint16_t, 256> SaturationTable(int32_t saturation) {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(((i + 1) * int64_t{saturation}) >> 8);
  return table;
}

bool IsIdentity(const std::array<uint16_t, 256>& table) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

void MapBytes(TBitmap24& picture, const TByteTable& table) {
  const size_t bytes = static_cast<size_t>(picture.Width()) * 3;
  for (int y = 0; y < picture.Height(); ++y) {
    uint8_t* p = picture.Row(y);
    for (size_t i = 0; i < bytes; ++i) p[i] = table[p[i]];
  }
}

constexpr std::array<uint8_t, 766> GreyLevels() {
  std::array<uint8_t, 766> levels{};
  for (int sum = 0; sum < 766; ++sum) levels[sum] = static_cast<uint8_t>(sum / 3);
  return levels;
}

// The grey level of each channel sum b + g + r.
constexpr std::array<uint8_t, 766> kGreyLevel = GreyLevels();

// A new channel depends only on the pixel's grey level L and the channel's own value c, so one
// table of 256 x 256 entries, indexed by L * 256 + c, answers for every pixel. Building it costs
// far less than a frame's worth of per-channel clamping.
using TLevelTable = std::array<uint8_t, 256 * 256>;

void BuildLevelTable(TLevelTable& table, const std::array<uint16_t, 256>& weights, const TByteTable& tone) {
  for (int level = 0; level < 256; ++level) {
    const int base = level - weights[level];
    uint8_t* row = table.data() + level * 256;
    for (int c = 0; c < 256; ++c) row[c] = tone[std::clamp(base + weights[c], 0, 255)];
  }
}

void MapSaturated(TBitmap24& picture, const std::array<uint16_t, 256>& weights, const TByteTable& tone) {
  TLevelTable table;  // on the stack: nothing is allocated per frame
  BuildLevelTable(table, weights, tone);
  const int width = picture.Width();
  for (int y = 0; y < picture.Height(); ++y) {
    uint8_t* p = picture.Row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const uint8_t* row = table.data() + kGreyLevel[p[0] + p[1] + p[2]] * 256;
      p[0] = row[p[0]];
      p[1] = row[p[1]];
      p[2] = row[p[2]];
    }
  }
}

TByteTable ExposureTable(float exposure) {
  const double x = exposure;
  TByteTable table{};
  for (int i = 0; i < 256; ++i) {
    const double e = std::exp((i / -128.0) * (x / 128.0));
    // Far beyond any level; keeps the products below within 64 bits.
    const double scaled = std::clamp((1 - e) * 256, -1e12, 1e12);
    const int64_t r = static_cast<int64_t>(std::nearbyint(scaled));
    const int64_t level = x >= 0 ? i + ((r * (255 - i)) >> 8) : i - (((-r) * (255 - i)) >> 8);
    table[i] = static_cast<uint8_t>(std::clamp<int64_t>(level, 0, 255));
  }
  return table;
}

// Where a source of sourceLength starts to overlap a destination of targetLength when placed
// at position, and for how many pixels.
struct TSpan {
  int64_t SourceStart = 0;
  int64_t TargetStart = 0;
  int64_t Count = 0;
};

TSpan BlendSpan(int64_t position, int64_t sourceLength, int64_t targetLength) {
  if (position < 0) return {-position, 0, std::min(sourceLength + position, targetLength)};
  const int64_t count = sourceLength + position >= targetLength ? targetLength - position : sourceLength;
  return {0, position, count};
}

void MapColors(TBitmap24& picture, int32_t saturation, const TByteTable& tone) {
  const std::array<uint16_t, 256> weights = SaturationTable(saturation);
  // With W the identity, L - W[L] + W[c] is c: the saturation step falls away.
  if (IsIdentity(weights)) return MapBytes(picture, tone);
  MapSaturated(picture, weights, tone);
}

}  // namespace

void AdjustColors(TBitmap24& picture, int32_t brightness, int32_t contrast, int32_t saturation) {
  if (picture.Empty()) return;
  MapColors(picture, saturation, ToneTable(brightness, contrast));
}

void AdjustColorsAndExposure(TBitmap24& picture, int32_t brightness, int32_t contrast, int32_t saturation,
                             float exposure) {
  if (picture.Empty()) return;
  MapColors(picture, saturation, ColorsAndExposureMapping(brightness, contrast, saturation, exposure).Tone);
}

TColorMapping ColorsAndExposureMapping(int32_t brightness, int32_t contrast, int32_t saturation, float exposure) {
  TColorMapping mapping;
  mapping.Saturation = saturation;
  mapping.Weights = SaturationTable(saturation);
  // Exposure maps each channel on its own, so it folds into the last table of the colour step.
  const TByteTable curve = ExposureTable(exposure);
  mapping.Tone = ToneTable(brightness, contrast);
  for (uint8_t& level : mapping.Tone) level = curve[level];
  return mapping;
}

TColorMapping ExposureMapping(float exposure) {
  TColorMapping mapping;
  mapping.Weights = SaturationTable(mapping.Saturation);
  mapping.Tone = ExposureTable(exposure);
  return mapping;
}

void AdjustExposure(TBitmap24& picture, float exposure) {
  if (picture.Empty()) return;
  MapBytes(picture, ExposureTable(exposure));
}

void BlendBitmap(TBitmap24& destination, const TBitmap24& source, int left, int top, int opacity) {
  const TSpan rows = BlendSpan(top, source.Height(), destination.Height());
  const TSpan columns = BlendSpan(left, source.Width(), destination.Width());
  if (rows.Count <= 0 || columns.Count <= 0) return;
  const unsigned a = static_cast<unsigned>(std::clamp(opacity, 0, 255));
  const unsigned keep = 256 - a;
  const size_t bytes = static_cast<size_t>(columns.Count) * 3;
  for (int64_t r = 0; r < rows.Count; ++r) {
    const uint8_t* s = source.Row(static_cast<int>(rows.SourceStart + r)) + columns.SourceStart * 3;
    uint8_t* d = destination.Row(static_cast<int>(rows.TargetStart + r)) + columns.TargetStart * 3;
    for (size_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>((keep * d[i] + a * s[i]) >> 8);
  }
}

}  // namespace quillon
