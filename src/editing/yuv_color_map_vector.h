#pragma once

#include "editing/color_ops.h"
#include "platform/yuv_frame.h"

namespace quillon {

namespace yuv {
// The vector pass computes the saturation weights rather than looking them up; the two agree for
// saturations from 0 to this.
constexpr int kVectorMaxSaturation = 32767;
}  // namespace yuv

// Whether this processor has the vector units the pass needs (AVX-512 with byte permutes).
bool VectorColorMapAvailable();

// The colour map of the pairs of rows [firstPair, endPair) of 4:2:0 planes over whole runs of 64
// columns; returns the number of chroma columns it did in each (the rest is left to the caller).
int MapColorsVector(const TColorMapping& mapping, const TYuvPlanes& source, TYuvPlanes& target, int firstPair,
                    int endPair);

}  // namespace quillon
