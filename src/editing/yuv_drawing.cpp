/*
 * Maps colours and lays watermarks directly on YUV planes. TYuvColorMap builds a table of results
 * for each grey level and channel value. Its Apply runs the vector pass over whole runs of two-row
 * blocks where the layout allows, then finishes each chroma row with MapBlockRow. MapBlockRow
 * takes each pixel to RGB, maps it, writes its luma and averages the block's mapped pixels into
 * the block's chroma. TYuvOverlay works out, once per layout and area, the keep weight and
 * weighted luma of each pixel and the chroma sums of each block, so its Apply costs one multiply,
 * add and shift per byte.
 */
#include "editing/yuv_drawing.h"

#include <algorithm>
#include <cstring>

#include "editing/yuv_color_map_vector.h"
#include "editing/yuv_pixel_math.h"

namespace quillon {

namespace {

using yuv::TRgb;

// log2 of the pixels of a block of columns x rows, each 1 or 2: fewer than the layout's at the
// right and bottom edges of an odd-sized picture.
int Log2PixelCount(int columns, int rows) { return (columns >= 2 ? 1 : 0) + (rows >= 2 ? 1 : 0); }

}  // namespace

// Each entry is Tone[clamp(L - Weights[L] + Weights[c], 0, 255)], which folds the saturation and
// the tone curve into one lookup. For example, if Weights[x] were x for every x, base would be 0
// and each entry would be simply Tone[c].
TYuvColorMap::TYuvColorMap(const TColorMapping& mapping)
    : mapping_(mapping), units_(BestVectorUnits()), levels_(256 * 256) {
  for (int level = 0; level < 256; ++level) {
    const int base = level - mapping_.Weights[static_cast<size_t>(level)];
    for (int c = 0; c < 256; ++c) {
      levels_[static_cast<size_t>(level * 256 + c)] =
          mapping_.Tone[static_cast<size_t>(std::clamp(base + mapping_.Weights[static_cast<size_t>(c)], 0, 255))];
    }
  }
}

// The vector pass only handles 4:2:0 planes, where both shifts are 1. It also needs a saturation
// within the range where its computed weights equal the table's.
bool TYuvColorMap::HasVectorPass(const TYuvPlanes& planes) const {
  return planes.ChromaShiftX == 1 && planes.ChromaShiftY == 1 && mapping_.Saturation >= 0 &&
         mapping_.Saturation <= yuv::kVectorMaxSaturation && units_ != TVectorUnits::None;
}

// The enum is ordered from least to best, so min never grants more than the processor has. Asking
// for Avx512 on a machine with only AVX2 stores Avx2.
void TYuvColorMap::SetVectorUnits(TVectorUnits units) { units_ = std::min(units, BestVectorUnits()); }

void TYuvColorMap::Apply(const TYuvPlanes& source, TYuvPlanes& target) const {
  if (source.Empty()) return;
  MapRows(source, target, 0, source.ChromaHeight());
}

void TYuvColorMap::MapRows(const TYuvPlanes& source, TYuvPlanes& target, int first, int end) const {
  int done = 0;
  // The vector pass takes whole runs of blocks of two rows; the blocks to their right and a last
  // single row go the portable way.
  if (HasVectorPass(source)) {
    // Only pairs below Height / 2 are complete two-row blocks. With Height 7 there are 3 pairs,
    // and chroma row 3, which covers a single luma row, goes the portable way. done counts the
    // chroma columns finished in each pair.
    done = MapColorsVector(units_, mapping_, source, target, first, std::min(end, source.Height / 2));
  }
  // Rows the vector pass did not touch start from block 0; the others resume at the first block it
  // left.
  for (int row = first; row < end; ++row) MapBlockRow(source, target, row, row < source.Height / 2 ? done : 0);
}

// Runs every block of every chroma row in portable code, with no vector pass.
void TYuvColorMap::ApplyPortable(const TYuvPlanes& source, TYuvPlanes& target) const {
  for (int row = 0; row < source.ChromaHeight(); ++row) MapBlockRow(source, target, row, 0);
}

// One row of chroma blocks from firstBlock on: every pixel mapped, then its block's chroma from
// the mapped pixels.
void TYuvColorMap::MapBlockRow(const TYuvPlanes& source, TYuvPlanes& target, int chromaRow, int firstBlock) const {
  const int blockWidth = 1 << source.ChromaShiftX;
  const int y0 = chromaRow << source.ChromaShiftY;
  // Clipped at the bottom edge. With Height 5, chroma row 2 starts at y0 4 and covers min(2, 1) =
  // 1 row.
  const int rows = std::min(1 << source.ChromaShiftY, source.Height - y0);
  const bool full = source.FullRange;
  const uint8_t* u = source.Row(1, chromaRow);
  const uint8_t* v = source.Row(2, chromaRow);
  uint8_t* outU = target.Row(1, chromaRow);
  uint8_t* outV = target.Row(2, chromaRow);
  for (int block = firstBlock; block < source.ChromaWidth(); ++block) {
    const int x0 = block << source.ChromaShiftX;
    const int columns = std::min(blockWidth, source.Width - x0);
    // Decoded once per block and shared by all of the block's pixels.
    const yuv::TChromaQ6 chroma = yuv::ChromaQ6(u[block], v[block], full);
    // Read before anything is written: source and target may be the same planes.
    int sumR = 0, sumG = 0, sumB = 0;
    for (int dy = 0; dy < rows; ++dy) {
      const uint8_t* luma = source.Row(0, y0 + dy) + x0;
      uint8_t* out = target.Row(0, y0 + dy) + x0;
      for (int dx = 0; dx < columns; ++dx) {
        const TRgb p = yuv::ToRgb(yuv::LumaQ6(luma[dx], full), chroma);
        // The grey level of the unmapped pixel picks the table row. For example, (30, 60, 90) sums
        // to 180, and (180 * 21846) >> 16 gives level 60.
        const uint8_t* row = levels_.data() + yuv::GreyLevel(p.R + p.G + p.B) * 256;
        const TRgb mapped{row[p.R], row[p.G], row[p.B]};
        out[dx] = yuv::LumaOf(mapped, full);
        sumR += mapped.R;
        sumG += mapped.G;
        sumB += mapped.B;
      }
    }
    // The sums are of the mapped pixels. The shift divides by the pixels actually present, so a 1
    // x 2 edge block averages over 2 pixels.
    const yuv::TUv uv = yuv::ChromaOf(sumR, sumG, sumB, Log2PixelCount(columns, rows), full);
    outU[block] = uv.U;
    outV[block] = uv.V;
  }
}

TYuvOverlay::TYuvOverlay(const TYuvPlanes& layout, const TRect& area, const TSource& source)
    : width_(layout.Width),
      height_(layout.Height),
      shiftX_(layout.ChromaShiftX),
      shiftY_(layout.ChromaShiftY),
      fullRange_(layout.FullRange),
      area_(IntersectRect(area, {0, 0, layout.Width, layout.Height})) {
  if (area_.Empty()) return;
  // Covers every chroma sample that touches the area. With shift 1 and area columns 3 to 5, the
  // samples run from 1 to ((6 - 1) >> 1) + 1 = 3, that is samples 1 and 2.
  blocks_ = {area_.Left >> shiftX_, area_.Top >> shiftY_, ((area_.Right - 1) >> shiftX_) + 1,
             ((area_.Bottom - 1) >> shiftY_) + 1};
  keep_.resize(static_cast<size_t>(area_.Width()) * area_.Height());
  luma_.resize(keep_.size());
  chroma_.resize(static_cast<size_t>(blocks_.Width()) * blocks_.Height());
  for (int by = blocks_.Top; by < blocks_.Bottom; ++by) {
    for (int bx = blocks_.Left; bx < blocks_.Right; ++bx) {
      const int x0 = bx << shiftX_, y0 = by << shiftY_;
      const int columns = std::min(1 << shiftX_, width_ - x0);
      const int rows = std::min(1 << shiftY_, height_ - y0);
      TBlock& block = chroma_[static_cast<size_t>(by - blocks_.Top) * blocks_.Width() + (bx - blocks_.Left)];
      // Shift counts all of the block's pixels inside the frame, not only those in area_. Keep
      // starts at 256 for each of them.
      block.Shift = static_cast<uint8_t>(8 + Log2PixelCount(columns, rows));
      block.Keep = 1u << block.Shift;
      for (int y = y0; y < y0 + rows; ++y) {
        for (int x = x0; x < x0 + columns; ++x) {
          // Pixels of a block that lie outside area_ subtract no weight, so their share of Keep
          // keeps the video's chroma.
          if (x < area_.Left || x >= area_.Right || y < area_.Top || y >= area_.Bottom) continue;
          const TPixel pixel = source(x, y);
          // Capping the weight at 256 keeps 256 - weight and Keep from wrapping below zero.
          const unsigned weight = std::min<unsigned>(pixel.Weight, 256);
          const yuv::TRgb rgb{pixel.R, pixel.G, pixel.B};
          const size_t at = static_cast<size_t>(y - area_.Top) * area_.Width() + (x - area_.Left);
          keep_[at] = static_cast<uint16_t>(256 - weight);
          // At most 256 * 255 = 65280, which fits the 16-bit field.
          luma_[at] = static_cast<uint16_t>(weight * yuv::LumaOf(rgb, fullRange_));
          // The chroma of one pixel, with log2 count 0 and so no averaging.
          const yuv::TUv uv = yuv::ChromaOf(rgb.R, rgb.G, rgb.B, 0, fullRange_);
          block.Keep -= weight;
          block.U += weight * uv.U;
          block.V += weight * uv.V;
        }
      }
    }
  }
}

bool TYuvOverlay::Fits(const TYuvPlanes& planes) const {
  // Every field the precomputed weights and blocks depend on must match, or Apply would index the
  // wrong samples.
  return planes.Width == width_ && planes.Height == height_ && planes.ChromaShiftX == shiftX_ &&
         planes.ChromaShiftY == shiftY_ && planes.FullRange == fullRange_;
}

void TYuvOverlay::Apply(TYuvPlanes& planes) const {
  const int width = area_.Width();
  for (int y = area_.Top; y < area_.Bottom; ++y) {
    uint8_t* luma = planes.Row(0, y) + area_.Left;
    const uint16_t* keep = keep_.data() + static_cast<size_t>(y - area_.Top) * width;
    const uint16_t* over = luma_.data() + static_cast<size_t>(y - area_.Top) * width;
    // Never above 255 * 256: the two weights make 256.
    for (int x = 0; x < width; ++x) luma[x] = static_cast<uint8_t>((luma[x] * keep[x] + over[x]) >> 8);
  }
  // chroma_ was filled row by row over blocks_, so one pointer walked in the same order reaches
  // each block.
  const TBlock* block = chroma_.data();
  for (int by = blocks_.Top; by < blocks_.Bottom; ++by) {
    uint8_t* u = planes.Row(1, by);
    uint8_t* v = planes.Row(2, by);
    for (int bx = blocks_.Left; bx < blocks_.Right; ++bx, ++block) {
      // For example, a 2 x 2 block has Shift 10. With two pixels at weight 256, Keep is 512, and
      // the result (u * 512 + 256 * (U1 + U2)) >> 10 is the mean of u, u, U1 and U2.
      u[bx] = static_cast<uint8_t>((u[bx] * block->Keep + block->U) >> block->Shift);
      v[bx] = static_cast<uint8_t>((v[bx] * block->Keep + block->V) >> block->Shift);
    }
  }
}

}  // namespace quillon
