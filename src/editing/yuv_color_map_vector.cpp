/*
 * Chooses the widest vector pass this processor can run and hands the colour map to it. A result
 * of 0 chroma columns leaves every block of the rows to the caller's portable code.
 */
#include "editing/yuv_color_map_vector.h"

namespace quillon {

#if defined(__x86_64__) || defined(__i386__)

TVectorUnits BestVectorUnits() {
  // Probed once, on the first call, and kept in a function-local static. AVX-512 is chosen only
  // when both the byte-word and the byte-permute extensions are present; with either one missing,
  // the AVX2 check decides.
  static const TVectorUnits best = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
                                       ? TVectorUnits::Avx512
                                   : __builtin_cpu_supports("avx2") ? TVectorUnits::Avx2
                                                                    : TVectorUnits::None;
  return best;
}

int MapColorsVector(TVectorUnits units, const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target,
                    int firstPair, int endPair) {
  switch (units) {
    case TVectorUnits::Avx512: return vector_pass::MapColorsAvx512(mapping, source, target, firstPair, endPair);
    case TVectorUnits::Avx2: return vector_pass::MapColorsAvx2(mapping, source, target, firstPair, endPair);
    case TVectorUnits::None: return 0;
  }
  return 0;
}

#else

TVectorUnits BestVectorUnits() { return TVectorUnits::None; }

int MapColorsVector(TVectorUnits, const TColorMapping&, const TYuvPlanes&, TYuvPlanes&, int, int) { return 0; }

#endif

}  // namespace quillon
