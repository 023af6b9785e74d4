// The colour map's vector pass for AVX2, which every x86-64 processor of the last decade has: the
// arithmetic in 16-bit lanes as in the AVX-512 pass, the tone table looked up byte by byte from a
// small buffer (AVX2 has no permute across 256 entries).
#include "editing/yuv_color_map_vector.h"

#include "editing/effects.h"
#include "editing/yuv_pixel_math.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace quillon {

namespace {

// Marks each function for AVX2 code generation, so these intrinsics compile in this file whatever
// the build's default target; running them needs a processor with AVX2.
#define QUILLON_AVX2 __attribute__((target("avx2")))

// Each vector is one 16-bit value broadcast to every word. The constants are built once per
// MapPairsAvx2 call and shared by all chunks. Tone points at the mapping's tone table, which every
// mapped byte indexes, so the table must hold 256 entries.
struct TVectorConstants {
  __m256i Chroma128, Zero, Max, One, Third, Saturation2;
  __m256i ToRgbLuma, ToRgbLumaOffset, RedV, GreenU, GreenV, BlueU, Round, MinusRound;
  __m256i YR, YG, YB, YOffset, UR, UG, UB, VR, VG, VB, ChromaOffset;
  __m256i OnesBytes;
  const uint8_t* Tone;
  bool FullRange;
};

// Broadcasts value to all sixteen 16-bit words; the value is truncated to short.
QUILLON_AVX2 inline __m256i Set(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }

QUILLON_AVX2 TVectorConstants MakeConstants(const TColorMapping& mapping, bool fullRange) {
  TVectorConstants k;
  const yuv::TToRgb& to = fullRange ? yuv::kFullToRgb : yuv::kStudioToRgb;
  const yuv::TFromRgb& from = fullRange ? yuv::kFullFromRgb : yuv::kStudioFromRgb;
  k.FullRange = fullRange;
  k.Chroma128 = Set(128);
  k.Zero = _mm256_setzero_si256();
  k.Max = Set(255);
  k.One = Set(1);
  // 21846 is 65536 / 3 rounded up, so an unsigned high multiply by it divides by three: a sum of
  // 765 gives 255.
  k.Third = Set(21846);
  // Doubled because Weight shifts its operand left by 7, not 8; the two together scale by 256.
  k.Saturation2 = Set(mapping.Saturation << 1);
  k.ToRgbLuma = Set(to.Luma);
  k.ToRgbLumaOffset = Set(to.LumaOffset);
  k.RedV = Set(to.RedV);
  k.GreenU = Set(to.GreenU);
  k.GreenV = Set(to.GreenV);
  k.BlueU = Set(to.BlueU);
  // Round adds half of 64 before the shift by 6. Green is subtracted from the luma, so its
  // rounding is stored as -32 and still adds 32 to the result.
  k.Round = Set(32);
  k.MinusRound = Set(-32);
  k.YR = Set(from.YR);
  k.YG = Set(from.YG);
  k.YB = Set(from.YB);
  // This offset and ChromaOffset both carry the +32 rounding for the later shift by 6;
  // ChromaOffset also restores the 128 chroma bias on the same Q6 scale.
  k.YOffset = Set(from.YOffsetQ6 + 32);
  k.UR = Set(from.UR);
  k.UG = Set(from.UG);
  k.UB = Set(from.UB);
  k.VR = Set(from.VR);
  k.VG = Set(from.VG);
  k.VB = Set(from.VB);
  k.ChromaOffset = Set((128 << 6) + 32);
  k.OnesBytes = _mm256_set1_epi8(1);
  k.Tone = mapping.Tone.data();
  return k;
}

// Clamps signed words to 0..255.
QUILLON_AVX2 inline __m256i ClampByte(const TVectorConstants& k, __m256i v) {
  return _mm256_min_epi16(_mm256_max_epi16(v, k.Zero), k.Max);
}

// Computes (x + 1) * Saturation / 256 as ((x + 1) << 7) times Saturation * 2, keeping the high 16
// bits. This is exact only while (x + 1) << 7 and Saturation * 2 each fit in an unsigned word; x
// here is at most 255.
QUILLON_AVX2 inline __m256i Weight(const TVectorConstants& k, __m256i x) {
  return _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_add_epi16(x, k.One), 7), k.Saturation2);
}

struct TChromaTerms {
  __m256i Red, Green, Blue;
};

// 16 pixels, their luma as words, in the order of the byte unpacks (see the AVX-512 pass).
QUILLON_AVX2 inline void ToneIndexes(const TVectorConstants& k, __m256i luma, const TChromaTerms& c, __m256i& r,
                                     __m256i& g, __m256i& b, bool saturation) {
  // Brings luma to the RGB scale in Q6. Full range is simply luma * 64. Studio range multiplies
  // luma * 256 by ToRgbLuma, keeps the high word and subtracts the offset.
  const __m256i y = k.FullRange ? _mm256_slli_epi16(luma, 6)
                                : _mm256_sub_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(luma, 8), k.ToRgbLuma),
                                                   k.ToRgbLumaOffset);
  // Saturating adds stop overflow from wrapping; the arithmetic shift keeps negative results,
  // which the later unsigned pack clamps to 0.
  r = _mm256_srai_epi16(_mm256_adds_epi16(y, c.Red), 6);
  g = _mm256_srai_epi16(_mm256_subs_epi16(y, c.Green), 6);
  b = _mm256_srai_epi16(_mm256_adds_epi16(y, c.Blue), 6);
  if (!saturation) return;
  r = ClampByte(k, r);
  g = ClampByte(k, g);
  b = ClampByte(k, b);
  // The blend moves each channel toward the mean of the three by Saturation / 256. Example with
  // Saturation 128: r 200, g 100, b 0 give level 100 and base 50, then 150, 100 and 50.
  const __m256i level = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(r, g), b), k.Third);
  const __m256i base = _mm256_sub_epi16(level, Weight(k, level));
  r = _mm256_adds_epi16(base, Weight(k, r));
  g = _mm256_adds_epi16(base, Weight(k, g));
  b = _mm256_adds_epi16(base, Weight(k, b));
}

QUILLON_AVX2 inline __m256i LumaOf(const TVectorConstants& k, __m256i r, __m256i g, __m256i b) {
  // Channels arrive as byte * 256, with the byte in the high half, so each high multiply gives
  // byte * coefficient / 256; YOffset adds the offset and rounding before the shift.
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mulhi_epu16(r, k.YR), _mm256_mulhi_epu16(g, k.YG)), _mm256_mulhi_epu16(b, k.YB));
  return _mm256_srai_epi16(_mm256_add_epi16(sum, k.YOffset), 6);
}

// The tone table over 32 bytes of each channel, through memory.
QUILLON_AVX2 inline void Tone(const TVectorConstants& k, __m256i& r, __m256i& g, __m256i& b) {
  // alignas(32) is required by the aligned store and load. Each byte is mapped on its own, so lane
  // order does not matter here.
  alignas(32) uint8_t bytes[96];
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), r);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 32), g);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 64), b);
  for (uint8_t& byte : bytes) byte = k.Tone[byte];
  r = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  g = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  b = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 64));
}

struct TMapped {
  __m256i Red, Green, Blue;  // 32 bytes each, in order
};

QUILLON_AVX2 inline TMapped MapRow(const TVectorConstants& k, const uint8_t* in, uint8_t* out,
                                   const TChromaTerms& low, const TChromaTerms& high, bool saturation) {
  const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  __m256i r0, g0, b0, r1, g1, b1;
  // The byte unpacks work inside each 128-bit lane: the low one gives pixels 0-7 and 16-23, the
  // high one pixels 8-15 and 24-31, which is why the chroma terms come as low and high halves.
  // packus interleaves the same way, so the packed bytes come back in pixel order, clamped to
  // 0..255.
  ToneIndexes(k, _mm256_unpacklo_epi8(luma, k.Zero), low, r0, g0, b0, saturation);
  ToneIndexes(k, _mm256_unpackhi_epi8(luma, k.Zero), high, r1, g1, b1, saturation);
  TMapped mapped{_mm256_packus_epi16(r0, r1), _mm256_packus_epi16(g0, g1), _mm256_packus_epi16(b0, b1)};
  Tone(k, mapped.Red, mapped.Green, mapped.Blue);
  // Luma is computed again from the toned channels, so the stored luma matches the mapped colour.
  const __m256i y0 = LumaOf(k, _mm256_unpacklo_epi8(k.Zero, mapped.Red), _mm256_unpacklo_epi8(k.Zero, mapped.Green),
                            _mm256_unpacklo_epi8(k.Zero, mapped.Blue));
  const __m256i y1 = LumaOf(k, _mm256_unpackhi_epi8(k.Zero, mapped.Red), _mm256_unpackhi_epi8(k.Zero, mapped.Green),
                            _mm256_unpackhi_epi8(k.Zero, mapped.Blue));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(y0, y1));
  return mapped;
}

QUILLON_AVX2 inline __m256i PairSums(const TVectorConstants& k, __m256i bytes) {
  // Adds each horizontal pair of unsigned bytes into one word, at most 510; word i covers pixels
  // 2i and 2i+1.
  return _mm256_maddubs_epi16(bytes, k.OnesBytes);
}

// 16 chroma samples of four pixels each from the sums of their mapped channels.
QUILLON_AVX2 inline __m128i ChromaOf(const TVectorConstants& k, __m256i r, __m256i g, __m256i b, __m256i cr,
                                     __m256i cg, __m256i cb) {
  // A sum of four pixels, at most 1020, still fits a signed word after the shift by 5. mulhrs then
  // gives sum * coefficient / 1024, which is the four-pixel average times coefficient / 256.
  r = _mm256_slli_epi16(r, 5);
  g = _mm256_slli_epi16(g, 5);
  b = _mm256_slli_epi16(b, 5);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(r, cr), _mm256_mulhrs_epi16(g, cg)),
                                       _mm256_mulhrs_epi16(b, cb));
  const __m256i words = _mm256_srai_epi16(_mm256_add_epi16(sum, k.ChromaOffset), 6);
  // The two 128-bit halves hold samples 0-7 and 8-15, so packing them gives the 16 bytes in order.
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

QUILLON_AVX2 inline __m256i LoadChroma(const TVectorConstants& k, const uint8_t* at) {
  // Widens 16 chroma bytes to words and removes the 128 bias, giving values in -128..127.
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), k.Chroma128);
}

// 32 columns of two rows: 64 pixels and 16 chroma samples of each plane. Each 128-bit lane of
// the chroma words holds the samples of that lane's pixels, so the word unpacks spread them.
QUILLON_AVX2 inline void MapChunk(const TVectorConstants& k, const TYuvPlanes& source, TYuvPlanes& target, int pair,
                                  int x, bool saturation) {
  const int c = x / 2;
  const __m256i u = LoadChroma(k, source.Row(1, pair) + c);
  const __m256i v = LoadChroma(k, source.Row(2, pair) + c);
  // With u and v shifted by 7, mulhrs gives u * coefficient / 256, rounded. Blue uses u shifted by
  // 8, so BlueU works as a coefficient over 128.
  const __m256i u7 = _mm256_slli_epi16(u, 7), v7 = _mm256_slli_epi16(v, 7);
  const __m256i red = _mm256_add_epi16(_mm256_mulhrs_epi16(v7, k.RedV), k.Round);
  const __m256i green =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(u7, k.GreenU), _mm256_mulhrs_epi16(v7, k.GreenV)),
                       k.MinusRound);
  const __m256i blue = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(u, 8), k.BlueU), k.Round);
  // Duplicating each word gives one term per pixel, since each chroma sample covers two columns.
  // The low unpack pairs samples 0-3 with pixels 0-7 and samples 8-11 with pixels 16-23, matching
  // MapRow's luma unpacks.
  const TChromaTerms low{_mm256_unpacklo_epi16(red, red), _mm256_unpacklo_epi16(green, green),
                         _mm256_unpacklo_epi16(blue, blue)};
  const TChromaTerms high{_mm256_unpackhi_epi16(red, red), _mm256_unpackhi_epi16(green, green),
                          _mm256_unpackhi_epi16(blue, blue)};
  const int y = pair * 2;
  // Both rows of the pair use the same chroma terms; their mapped channels are then summed into
  // one new chroma sample per 2 x 2 block.
  const TMapped top = MapRow(k, source.Row(0, y) + x, target.Row(0, y) + x, low, high, saturation);
  const TMapped bottom = MapRow(k, source.Row(0, y + 1) + x, target.Row(0, y + 1) + x, low, high, saturation);
  const __m256i r = _mm256_add_epi16(PairSums(k, top.Red), PairSums(k, bottom.Red));
  const __m256i g = _mm256_add_epi16(PairSums(k, top.Green), PairSums(k, bottom.Green));
  const __m256i b = _mm256_add_epi16(PairSums(k, top.Blue), PairSums(k, bottom.Blue));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target.Row(1, pair) + c), ChromaOf(k, r, g, b, k.UR, k.UG, k.UB));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target.Row(2, pair) + c), ChromaOf(k, r, g, b, k.VR, k.VG, k.VB));
}

template <bool Saturation>
QUILLON_AVX2 void MapPairs(const TVectorConstants& k, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                           int endPair, int columns) {
  for (int pair = firstPair; pair < endPair; ++pair) {
    // x steps by 32 up to columns, a multiple of 32, so each chunk reads 32 luma bytes and 16
    // chroma bytes inside the row.
    for (int x = 0; x < columns; x += 32) MapChunk(k, source, target, pair, x, Saturation);
  }
}

QUILLON_AVX2 int MapPairsAvx2(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target,
                              int firstPair, int endPair) {
  const TVectorConstants k = MakeConstants(mapping, source.FullRange);
  // Only whole 32-pixel chunks are mapped. A width of 1000 gives 992 columns and a return of 496
  // chroma samples per row; the columns past that are not touched here.
  const int columns = source.Width / 32 * 32;
  // Choosing the template once keeps the saturation test out of the inner loop. At
  // kNeutralSaturation the blend is left out, and the unsigned pack still clamps the channels.
  if (mapping.Saturation == kNeutralSaturation) {
    MapPairs<false>(k, source, target, firstPair, endPair, columns);
  } else {
    MapPairs<true>(k, source, target, firstPair, endPair, columns);
  }
  return columns / 2;
}

}  // namespace

namespace vector_pass {

// The only entry point outside this file; the helpers stay in the anonymous namespace. The result
// counts the chroma columns done in each row pair.
int MapColorsAvx2(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                  int endPair) {
  return MapPairsAvx2(mapping, source, target, firstPair, endPair);
}

}  // namespace vector_pass

}  // namespace quillon

#endif
