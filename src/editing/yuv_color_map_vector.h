#pragma once

#include "editing/color_ops.h"
#include "platform/yuv_frame.h"

namespace quillon {

namespace yuv {
// The vector passes compute the saturation weights rather than looking them up; the two agree for
// saturations from 0 to this.
constexpr int kVectorMaxSaturation = 32767;
}  // namespace yuv

// The vector units a pass of the colour map can use, from the least.
enum class TVectorUnits { None, Avx2, Avx512 };

// The best units of this processor that a pass is written for.
TVectorUnits BestVectorUnits();

// The colour map of the pairs of rows [firstPair, endPair) of 4:2:0 planes over whole runs of
// columns; returns the number of chroma columns it did in each (the rest is left to the caller).
// units must be no better than BestVectorUnits(); None does nothing.
int MapColorsVector(TVectorUnits units, const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target,
                    int firstPair, int endPair);

namespace vector_pass {
int MapColorsAvx512(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                    int endPair);
int MapColorsAvx2(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                  int endPair);
}  // namespace vector_pass

}  // namespace quillon
