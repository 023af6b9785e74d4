// The colour map's vector pass for AVX-512 with byte permutes: the tone table sits in four
// registers.
#include "editing/yuv_color_map_vector.h"

#include "editing/effects.h"
#include "editing/yuv_pixel_math.h"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the intrinsics' deliberately undefined registers for uninitialised ones.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define QUILLON_VECTOR_PASS 1
#endif

namespace quillon {

#ifdef QUILLON_VECTOR_PASS

namespace {

// Every step below is the one of yuv_pixel_math.h on 32 16-bit lanes; saturating additions
// stand where a value may pass 16 bits, which changes nothing once it is clamped to a byte.
// The 64 pixels of a run are unpacked into two registers in the order of the byte unpacks (the
// low and high eight bytes of each 128-bit lane), which the saturating pack, doubling as the
// clamp to a byte, puts back in order.
#define QUILLON_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct TVectorConstants {
  __m512i Chroma128, Zero, Max, One, Third, Saturation2;
  __m512i ToRgbLuma, ToRgbLumaOffset, RedV, GreenU, GreenV, BlueU, RedRound, GreenRound;
  __m512i YR, YG, YB, YOffset, UR, UG, UB, VR, VG, VB, ChromaOffset;
  __m512i Tone[4];
  __m512i OnesBytes, LowOrder, HighOrder;
  bool FullRange;
};

QUILLON_AVX512 inline __m512i Set(int value) { return _mm512_set1_epi16(static_cast<short>(value)); }

QUILLON_AVX512 TVectorConstants MakeConstants(const TColorMapping& mapping, bool fullRange) {
  TVectorConstants k;
  const yuv::TToRgb& to = fullRange ? yuv::kFullToRgb : yuv::kStudioToRgb;
  const yuv::TFromRgb& from = fullRange ? yuv::kFullFromRgb : yuv::kStudioFromRgb;
  k.FullRange = fullRange;
  k.Chroma128 = Set(128);
  k.Zero = _mm512_setzero_si512();
  k.Max = Set(255);
  k.One = Set(1);
  k.Third = Set(21846);
  k.Saturation2 = Set(mapping.Saturation << 1);
  k.ToRgbLuma = Set(to.Luma);
  k.ToRgbLumaOffset = Set(to.LumaOffset);
  k.RedV = Set(to.RedV);
  k.GreenU = Set(to.GreenU);
  k.GreenV = Set(to.GreenV);
  k.BlueU = Set(to.BlueU);
  k.RedRound = Set(32);
  k.GreenRound = Set(-32);
  k.YR = Set(from.YR);
  k.YG = Set(from.YG);
  k.YB = Set(from.YB);
  k.YOffset = Set(from.YOffsetQ6 + 32);
  k.UR = Set(from.UR);
  k.UG = Set(from.UG);
  k.UB = Set(from.UB);
  k.VR = Set(from.VR);
  k.VG = Set(from.VG);
  k.VB = Set(from.VB);
  k.ChromaOffset = Set((128 << 6) + 32);
  for (int i = 0; i < 4; ++i) k.Tone[i] = _mm512_loadu_si512(mapping.Tone.data() + 64 * i);
  k.OnesBytes = _mm512_set1_epi8(1);
  // Word j of the low registers is pixel 16 (j / 8) + j % 8 of the run, of the high ones 8 more;
  // both take the chroma sample of their pixel.
  alignas(64) short low[32], high[32];
  for (int j = 0; j < 32; ++j) {
    low[j] = static_cast<short>(8 * (j / 8) + (j % 8) / 2);
    high[j] = static_cast<short>(low[j] + 4);
  }
  k.LowOrder = _mm512_load_si512(low);
  k.HighOrder = _mm512_load_si512(high);
  return k;
}

QUILLON_AVX512 inline __m512i ClampByte(const TVectorConstants& k, __m512i v) {
  return _mm512_min_epi16(_mm512_max_epi16(v, k.Zero), k.Max);
}

QUILLON_AVX512 inline __m512i MulHrs(__m512i a, __m512i b) { return _mm512_mulhrs_epi16(a, b); }

// The saturation weight ((x + 1) * S) >> 8.
QUILLON_AVX512 inline __m512i Weight(const TVectorConstants& k, __m512i x) {
  return _mm512_mulhi_epu16(_mm512_slli_epi16(_mm512_add_epi16(x, k.One), 7), k.Saturation2);
}

// The tone table for 64 bytes: two 128-entry permutes, chosen by each byte's top bit.
QUILLON_AVX512 inline __m512i Tone(const TVectorConstants& k, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(k.Tone[0], index, k.Tone[1]);
  const __m512i high = _mm512_permutex2var_epi8(k.Tone[2], index, k.Tone[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// A block's chroma terms with the rounding of the conversion to bytes folded in.
struct TChromaTerms {
  __m512i Red, Green, Blue;
};

// 32 pixels, their luma as words: RGB, then the colour map up to the tone index (unclamped).
QUILLON_AVX512 inline void ToneIndexes(const TVectorConstants& k, __m512i luma, const TChromaTerms& c, __m512i& r,
                                       __m512i& g, __m512i& b, bool saturation) {
  const __m512i y = k.FullRange ? _mm512_slli_epi16(luma, 6)
                                : _mm512_sub_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(luma, 8), k.ToRgbLuma),
                                                   k.ToRgbLumaOffset);
  r = _mm512_srai_epi16(_mm512_adds_epi16(y, c.Red), 6);
  g = _mm512_srai_epi16(_mm512_subs_epi16(y, c.Green), 6);
  b = _mm512_srai_epi16(_mm512_adds_epi16(y, c.Blue), 6);
  if (!saturation) return;
  r = ClampByte(k, r);
  g = ClampByte(k, g);
  b = ClampByte(k, b);
  const __m512i level = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(r, g), b), k.Third);
  const __m512i base = _mm512_sub_epi16(level, Weight(k, level));
  r = _mm512_adds_epi16(base, Weight(k, r));
  g = _mm512_adds_epi16(base, Weight(k, g));
  b = _mm512_adds_epi16(base, Weight(k, b));
}

// The luma of 32 mapped pixels given as their channels << 8.
QUILLON_AVX512 inline __m512i LumaOf(const TVectorConstants& k, __m512i r, __m512i g, __m512i b) {
  const __m512i sum = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_mulhi_epu16(r, k.YR), _mm512_mulhi_epu16(g, k.YG)), _mm512_mulhi_epu16(b, k.YB));
  return _mm512_srai_epi16(_mm512_add_epi16(sum, k.YOffset), 6);
}

struct TMapped {
  __m512i Red, Green, Blue;  // 64 bytes each, in order
};

// One row of 64 pixels: its luma written, its mapped channels returned for the chroma.
QUILLON_AVX512 inline TMapped MapRow(const TVectorConstants& k, const uint8_t* in, uint8_t* out,
                                     const TChromaTerms& low, const TChromaTerms& high, bool saturation) {
  const __m512i luma = _mm512_loadu_si512(in);
  __m512i r0, g0, b0, r1, g1, b1;
  ToneIndexes(k, _mm512_unpacklo_epi8(luma, k.Zero), low, r0, g0, b0, saturation);
  ToneIndexes(k, _mm512_unpackhi_epi8(luma, k.Zero), high, r1, g1, b1, saturation);
  const TMapped mapped{Tone(k, _mm512_packus_epi16(r0, r1)), Tone(k, _mm512_packus_epi16(g0, g1)),
                       Tone(k, _mm512_packus_epi16(b0, b1))};
  const __m512i y0 = LumaOf(k, _mm512_unpacklo_epi8(k.Zero, mapped.Red), _mm512_unpacklo_epi8(k.Zero, mapped.Green),
                            _mm512_unpacklo_epi8(k.Zero, mapped.Blue));
  const __m512i y1 = LumaOf(k, _mm512_unpackhi_epi8(k.Zero, mapped.Red), _mm512_unpackhi_epi8(k.Zero, mapped.Green),
                            _mm512_unpackhi_epi8(k.Zero, mapped.Blue));
  _mm512_storeu_si512(out, _mm512_packus_epi16(y0, y1));
  return mapped;
}

QUILLON_AVX512 inline __m512i PairSums(const TVectorConstants& k, __m512i bytes) {
  return _mm512_maddubs_epi16(bytes, k.OnesBytes);
}

// 32 chroma samples of four pixels each from the sums of their mapped channels.
QUILLON_AVX512 inline __m256i ChromaOf(const TVectorConstants& k, __m512i r, __m512i g, __m512i b, __m512i cr,
                                       __m512i cg, __m512i cb) {
  r = _mm512_slli_epi16(r, 5);
  g = _mm512_slli_epi16(g, 5);
  b = _mm512_slli_epi16(b, 5);
  const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(MulHrs(r, cr), MulHrs(g, cg)), MulHrs(b, cb));
  return _mm512_cvtepi16_epi8(ClampByte(k, _mm512_srai_epi16(_mm512_add_epi16(sum, k.ChromaOffset), 6)));
}

QUILLON_AVX512 inline __m512i LoadChroma(const TVectorConstants& k, const uint8_t* at) {
  return _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))),
                          k.Chroma128);
}

QUILLON_AVX512 inline TChromaTerms Spread(__m512i order, __m512i red, __m512i green, __m512i blue) {
  return {_mm512_permutexvar_epi16(order, red), _mm512_permutexvar_epi16(order, green),
          _mm512_permutexvar_epi16(order, blue)};
}

// 64 columns of two rows: 128 pixels and 32 chroma samples of each plane.
QUILLON_AVX512 inline void MapChunk(const TVectorConstants& k, const TYuvPlanes& source, TYuvPlanes& target,
                                    int pair, int x, bool saturation) {
  const int c = x / 2;
  const __m512i u = LoadChroma(k, source.Row(1, pair) + c);
  const __m512i v = LoadChroma(k, source.Row(2, pair) + c);
  const __m512i u7 = _mm512_slli_epi16(u, 7), v7 = _mm512_slli_epi16(v, 7);
  const __m512i red = _mm512_add_epi16(MulHrs(v7, k.RedV), k.RedRound);
  const __m512i green = _mm512_add_epi16(_mm512_add_epi16(MulHrs(u7, k.GreenU), MulHrs(v7, k.GreenV)), k.GreenRound);
  const __m512i blue = _mm512_add_epi16(MulHrs(_mm512_slli_epi16(u, 8), k.BlueU), k.RedRound);
  const TChromaTerms low = Spread(k.LowOrder, red, green, blue);
  const TChromaTerms high = Spread(k.HighOrder, red, green, blue);
  const int y = pair * 2;
  const TMapped top = MapRow(k, source.Row(0, y) + x, target.Row(0, y) + x, low, high, saturation);
  const TMapped bottom = MapRow(k, source.Row(0, y + 1) + x, target.Row(0, y + 1) + x, low, high, saturation);
  const __m512i r = _mm512_add_epi16(PairSums(k, top.Red), PairSums(k, bottom.Red));
  const __m512i g = _mm512_add_epi16(PairSums(k, top.Green), PairSums(k, bottom.Green));
  const __m512i b = _mm512_add_epi16(PairSums(k, top.Blue), PairSums(k, bottom.Blue));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(target.Row(1, pair) + c), ChromaOf(k, r, g, b, k.UR, k.UG, k.UB));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(target.Row(2, pair) + c), ChromaOf(k, r, g, b, k.VR, k.VG, k.VB));
}

template <bool Saturation>
QUILLON_AVX512 void MapPairs(const TVectorConstants& k, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                             int endPair, int columns) {
  for (int pair = firstPair; pair < endPair; ++pair) {
    for (int x = 0; x < columns; x += 64) MapChunk(k, source, target, pair, x, Saturation);
  }
}

QUILLON_AVX512 int MapPairsAvx512(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target,
                                  int firstPair, int endPair) {
  const TVectorConstants k = MakeConstants(mapping, source.FullRange);
  const int columns = source.Width / 64 * 64;
  // Neutral saturation leaves every channel as it is: the tone table alone maps it.
  if (mapping.Saturation == kNeutralSaturation) {
    MapPairs<false>(k, source, target, firstPair, endPair, columns);
  } else {
    MapPairs<true>(k, source, target, firstPair, endPair, columns);
  }
  return columns / 2;
}

}  // namespace

namespace vector_pass {

int MapColorsAvx512(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                    int endPair) {
  return MapPairsAvx512(mapping, source, target, firstPair, endPair);
}

}  // namespace vector_pass

#endif

}  // namespace quillon
