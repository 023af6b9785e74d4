#include "platform/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillon {

namespace {

// Weights are fixed point with this many fraction bits and sum to exactly one per target pixel,
// so a flat picture stays flat and no sum can exceed 255.
constexpr int kWeightBits = 14;
constexpr int32_t kWeightOne = 1 << kWeightBits;
// The horizontal pass keeps 8 fraction bits, so its results fit 16 bits and the vertical sums
// 32 bits.
constexpr int kMiddleShift = kWeightBits - 8;
constexpr int kFinalShift = kWeightBits + 8;

// For each target pixel of one axis: the source pixels it draws from and how much of each.
struct TAxisWeights {
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<size_t> Offset;  // into Weights
  std::vector<int32_t> Weights;
};

// Rounds the weights of one target pixel so that they sum to kWeightOne; the largest one takes
// the difference.
void AppendQuantized(TAxisWeights& axis, const std::vector<double>& weights) {
  const size_t start = axis.Weights.size();
  axis.Offset.push_back(start);
  int32_t sum = 0;
  size_t largest = start;
  for (const double w : weights) {
    const auto q = static_cast<int32_t>(std::lround(w * kWeightOne));
    axis.Weights.push_back(q);
    sum += q;
    if (q > axis.Weights[largest]) largest = axis.Weights.size() - 1;
  }
  axis.Weights[largest] += kWeightOne - sum;
}

// The source interval [i * scale, (i + 1) * scale) that target pixel i covers, each source pixel
// weighted by its share of it.
std::vector<double> AreaWeights(int i, double scale, int sourceLength, int& first) {
  const double lo = i * scale;
  const double hi = std::min((i + 1) * scale, static_cast<double>(sourceLength));
  first = std::min(static_cast<int>(lo), sourceLength - 1);
  const int end = std::clamp(static_cast<int>(std::ceil(hi)), first + 1, sourceLength);
  std::vector<double> weights;
  for (int j = first; j < end; ++j) {
    const double overlap = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
    weights.push_back(std::max(overlap, 0.0) / scale);
  }
  return weights;
}

// Pixel centres aligned: target pixel i samples the source at (i + 0.5) * scale - 0.5.
std::vector<double> LinearWeights(int i, double scale, int sourceLength, int& first) {
  const double x = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(sourceLength - 1));
  first = static_cast<int>(x);
  const double fraction = x - first;
  if (first + 1 >= sourceLength) return {1.0};
  return {1.0 - fraction, fraction};
}

TAxisWeights AxisWeights(int sourceLength, int targetLength) {
  TAxisWeights axis;
  const double scale = static_cast<double>(sourceLength) / targetLength;
  for (int i = 0; i < targetLength; ++i) {
    int first = 0;
    const std::vector<double> weights =
        scale > 1.0 ? AreaWeights(i, scale, sourceLength, first) : LinearWeights(i, scale, sourceLength, first);
    axis.First.push_back(first);
    axis.Count.push_back(static_cast<int>(weights.size()));
    AppendQuantized(axis, weights);
  }
  return axis;
}

// Every source row scaled to the target width, channels in 8.8 fixed point.
std::vector<uint16_t> ScaleRows(const TBitmap24& source, const TAxisWeights& columns, int targetWidth) {
  const size_t rowValues = static_cast<size_t>(targetWidth) * 3;
  std::vector<uint16_t> middle(rowValues * static_cast<size_t>(source.Height()));
  for (int y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.Row(y);
    uint16_t* out = middle.data() + rowValues * static_cast<size_t>(y);
    for (int x = 0; x < targetWidth; ++x, out += 3) {
      const int32_t* w = columns.Weights.data() + columns.Offset[static_cast<size_t>(x)];
      const uint8_t* p = in + static_cast<size_t>(columns.First[static_cast<size_t>(x)]) * 3;
      uint32_t b = 0, g = 0, r = 0;
      for (int k = 0; k < columns.Count[static_cast<size_t>(x)]; ++k, p += 3) {
        const auto weight = static_cast<uint32_t>(w[k]);
        b += weight * p[0];
        g += weight * p[1];
        r += weight * p[2];
      }
      const uint32_t half = 1u << (kMiddleShift - 1);
      out[0] = static_cast<uint16_t>((b + half) >> kMiddleShift);
      out[1] = static_cast<uint16_t>((g + half) >> kMiddleShift);
      out[2] = static_cast<uint16_t>((r + half) >> kMiddleShift);
    }
  }
  return middle;
}

void ScaleColumns(const std::vector<uint16_t>& middle, const TAxisWeights& rows, TBitmap24& target) {
  const size_t rowValues = static_cast<size_t>(target.Width()) * 3;
  std::vector<uint32_t> sums(rowValues);
  for (int y = 0; y < target.Height(); ++y) {
    std::fill(sums.begin(), sums.end(), 1u << (kFinalShift - 1));
    const int32_t* w = rows.Weights.data() + rows.Offset[static_cast<size_t>(y)];
    for (int k = 0; k < rows.Count[static_cast<size_t>(y)]; ++k) {
      const auto weight = static_cast<uint32_t>(w[k]);
      const uint16_t* in = middle.data() + rowValues * static_cast<size_t>(rows.First[static_cast<size_t>(y)] + k);
      for (size_t i = 0; i < rowValues; ++i) sums[i] += weight * in[i];
    }
    uint8_t* out = target.Row(y);
    for (size_t i = 0; i < rowValues; ++i)
      out[i] = static_cast<uint8_t>(std::min<uint32_t>(sums[i] >> kFinalShift, 255));
  }
}

// p / q rounded to the nearest whole number, halves to the even one (p >= 0, q > 0).
int64_t DivideRoundHalfEven(int64_t p, int64_t q) {
  const int64_t quotient = p / q;
  const int64_t twiceRemainder = 2 * (p % q);
  if (twiceRemainder > q) return quotient + 1;
  if (twiceRemainder == q) return quotient + (quotient & 1);
  return quotient;
}

}  // namespace

TBitmap24 StretchPicture(const TBitmap24& source, int width, int height) {
  TBitmap24 target;
  if (source.Empty() || width <= 0 || height <= 0) return target;
  target.SetSize(width, height);
  const TAxisWeights columns = AxisWeights(source.Width(), width);
  const TAxisWeights rows = AxisWeights(source.Height(), height);
  ScaleColumns(ScaleRows(source, columns, width), rows, target);
  return target;
}

void StretchDraw(TBitmap24& target, const TRect& rect, const TBitmap24& source) {
  if (rect.Empty() || IntersectRect(rect, {0, 0, target.Width(), target.Height()}).Empty()) return;
  target.CopyFrom(StretchPicture(source, rect.Width(), rect.Height()), -rect.Left, -rect.Top);
}

// With a = sw / dw and b = sh / dh, a >= b is sw * dh >= sh * dw, and the band
// (dh - sh / a) / 2 is (dh * sw - sh * dw) / (2 * sw): whole numbers keep a half a half.
TRect FitRect(int sourceWidth, int sourceHeight, int areaWidth, int areaHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  const int64_t sw = sourceWidth, sh = sourceHeight, dw = areaWidth, dh = areaHeight;
  if (sw * dh >= sh * dw) {
    const auto band = static_cast<int>(DivideRoundHalfEven(dh * sw - sh * dw, 2 * sw));
    return {0, band, areaWidth, areaHeight - band};
  }
  const auto band = static_cast<int>(DivideRoundHalfEven(dw * sh - sw * dh, 2 * sh));
  return {band, 0, areaWidth - band, areaHeight};
}

TBitmap24 FitPicture(const TBitmap24& source, int areaWidth, int areaHeight, TColor background) {
  TBitmap24 area(areaWidth, areaHeight);
  area.Fill(background);
  StretchDraw(area, FitRect(source.Width(), source.Height(), areaWidth, areaHeight), source);
  return area;
}

}  // namespace quillon
