#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editing/color_ops.h"
#include "editing/yuv_color_map_vector.h"
#include "platform/bitmap.h"
#include "platform/yuv_frame.h"

namespace quillon {

// The compositor's drawing on a frame's own YUV planes, without converting the frame to RGB and
// back. The result differs from drawing on a converted RGB picture by the rounding of the colour
// conversions, and in the chroma, which becomes the mean of each block's pixels where the
// scaler's conversion back filtered it over a wider area.

// The colour steps as one pass over the planes: each pixel is taken to RGB with the chroma of its
// block, mapped as the RGB steps map it, and taken back.
class TYuvColorMap {
public:
  explicit TYuvColorMap(const TColorMapping& mapping);

  // target has the size and layout of source and may be the same planes. With workers, the rows
  // are shared out over up to threads threads (0: one a core).
  void Apply(const TYuvPlanes& source, TYuvPlanes& target) const;
  // The plain C++ pass, which the vector pass equals byte for byte.
  void ApplyPortable(const TYuvPlanes& source, TYuvPlanes& target) const;
  // Whether Apply takes a vector pass for these planes.
  bool HasVectorPass(const TYuvPlanes& planes) const;
  // The units the vector pass uses: the best of this processor at first; never better.
  TVectorUnits VectorUnits() const { return units_; }
  void SetVectorUnits(TVectorUnits units);

private:
  // Chroma rows [first, end), the vector pass where it can.
  void MapRows(const TYuvPlanes& source, TYuvPlanes& target, int first, int end) const;
  void MapBlockRow(const TYuvPlanes& source, TYuvPlanes& target, int chromaRow, int firstBlock) const;

  TColorMapping mapping_;
  TVectorUnits units_;
  // The mapped value of channel c of a pixel of grey level L at [L * 256 + c].
  std::vector<uint8_t> levels_;
};

// A watermark made ready, once, for planes of one layout: what it lays over each pixel of the
// part of the frame it covers, as a weight w from 0 (the video stays) to 256 and its own colour
// in YUV. Blending is linear in RGB and YUV alike, so laying it over the planes gives what
// blending the RGB pictures gives, up to rounding: each pixel's luma becomes
// ((256 - w) * Y + w * Yw) >> 8 and each chroma sample the same with the sums over its block.
class TYuvOverlay {
public:
  // The pixel of the watermark over frame pixel (x, y) of area, and its weight.
  struct TPixel {
    uint8_t R = 0, G = 0, B = 0;
    uint16_t Weight = 0;  // 0..256
  };
  using TSource = std::function<TPixel(int x, int y)>;

  TYuvOverlay() = default;
  // area is cut to the planes; an overlay of an empty area changes nothing.
  TYuvOverlay(const TYuvPlanes& layout, const TRect& area, const TSource& source);

  // Whether it was made for planes of this size and layout.
  bool Fits(const TYuvPlanes& planes) const;
  bool Empty() const { return area_.Empty(); }
  void Apply(TYuvPlanes& planes) const;

private:
  struct TBlock {
    uint32_t Keep = 0;     // (256 << Shift) less the weights of the block's pixels
    uint32_t U = 0, V = 0;  // the weighted sums of the watermark's chroma
    uint8_t Shift = 8;     // 8 + log2 of the block's pixels
  };

  int width_ = 0, height_ = 0, shiftX_ = 0, shiftY_ = 0;
  bool fullRange_ = false;
  TRect area_;    // frame pixels
  TRect blocks_;  // chroma samples
  std::vector<uint16_t> keep_;  // per pixel of area_: 256 - w
  std::vector<uint16_t> luma_;  // per pixel of area_: w * Yw
  std::vector<TBlock> chroma_;  // per sample of blocks_
};

}  // namespace quillon
