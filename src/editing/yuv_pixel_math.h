#pragma once

// The integer arithmetic of the drawing on YUV planes, shared by the portable code and the
// vector code, which must give the same bytes. Values are 16-bit fixed point with 6 fraction
// bits ("Q6"). A byte value v enters a product as v << 8, from which the high half of the 32-bit
// product, (a * b) >> 16, gives v * b / 256; signed chroma enters as (c - 128) << 7 with the
// rounding high multiply (a * b + 2^14) >> 15. Both are single vector instructions on 16-bit
// lanes.

#include <algorithm>
#include <cstdint>

namespace quillon::yuv {

constexpr int MulHrs(int a, int b) { return (a * b + (1 << 14)) >> 15; }
constexpr int MulHi(int a, int b) { return (a * b) >> 16; }

constexpr uint8_t ByteOfQ6(int q6) { return static_cast<uint8_t>(std::clamp((q6 + 32) >> 6, 0, 255)); }

// BT.601. YUV to RGB: the luma term Y * Luma / 256 - LumaOffset (studio) or Y << 6 (full range);
// chroma terms from (U - 128) << 7 and (V - 128) << 7, blue's from (U - 128) << 8.
struct TToRgb {
  int Luma, LumaOffset;  // unused in the full range
  int RedV, GreenU, GreenV, BlueU;
};
constexpr TToRgb kStudioToRgb{19077, 1192, 26149, 6419, 13320, 16525};
constexpr TToRgb kFullToRgb{0, 0, 22970, 5638, 11700, 14516};

// RGB to YUV: luma from each channel << 8 by the high multiply, chroma from a mean of n pixels
// as their sums << (7 - log2 n) by the rounding one.
struct TFromRgb {
  int YR, YG, YB, YOffsetQ6;
  int UR, UG, UB, VR, VG, VB;
};
constexpr TFromRgb kStudioFromRgb{4207, 8260, 1604, 16 << 6, -2428, -4768, 7196, 7196, -6026, -1170};
constexpr TFromRgb kFullFromRgb{4899, 9617, 1868, 0, -2765, -5427, 8192, 8192, -6860, -1332};

struct TChromaQ6 {
  int Red, Green, Blue;  // added to the luma term; Green is subtracted
};

constexpr int LumaQ6(int y, bool fullRange) {
  return fullRange ? y << 6 : MulHi(y << 8, kStudioToRgb.Luma) - kStudioToRgb.LumaOffset;
}

constexpr TChromaQ6 ChromaQ6(int u, int v, bool fullRange) {
  const TToRgb& k = fullRange ? kFullToRgb : kStudioToRgb;
  const int du = u - 128, dv = v - 128;
  return {MulHrs(dv << 7, k.RedV), MulHrs(du << 7, k.GreenU) + MulHrs(dv << 7, k.GreenV),
          MulHrs(du << 8, k.BlueU)};
}

struct TRgb {
  uint8_t R, G, B;
};

constexpr TRgb ToRgb(int lumaQ6, const TChromaQ6& c) {
  return {ByteOfQ6(lumaQ6 + c.Red), ByteOfQ6(lumaQ6 - c.Green), ByteOfQ6(lumaQ6 + c.Blue)};
}

constexpr uint8_t LumaOf(const TRgb& p, bool fullRange) {
  const TFromRgb& k = fullRange ? kFullFromRgb : kStudioFromRgb;
  return ByteOfQ6(MulHi(p.R << 8, k.YR) + MulHi(p.G << 8, k.YG) + MulHi(p.B << 8, k.YB) + k.YOffsetQ6);
}

// The chroma of n = 1 << log2Count pixels from the sums of their channels.
struct TUv {
  uint8_t U, V;
};
constexpr TUv ChromaOf(int sumR, int sumG, int sumB, int log2Count, bool fullRange) {
  const TFromRgb& k = fullRange ? kFullFromRgb : kStudioFromRgb;
  const int shift = 7 - log2Count;
  const int r = sumR << shift, g = sumG << shift, b = sumB << shift;
  return {ByteOfQ6(MulHrs(r, k.UR) + MulHrs(g, k.UG) + MulHrs(b, k.UB) + (128 << 6)),
          ByteOfQ6(MulHrs(r, k.VR) + MulHrs(g, k.VG) + MulHrs(b, k.VB) + (128 << 6))};
}

// The grey level (r + g + b) / 3, as a high multiply computes it for sums up to 765.
constexpr int GreyLevel(int sum) { return (sum * 21846) >> 16; }

}  // namespace quillon::yuv
