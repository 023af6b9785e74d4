/*
 * Implements colour resolution, rectangle clipping, reading picture files, and the storage
 * routines of TBitmap24. Pixels sit in one byte vector, top row first, with each row padded to a
 * stride that is a multiple of 4. SetSize sets width, height, stride and vector together, and
 * every other member relies on those four agreeing. Copies go through Assign, and a move leaves
 * its source as a 0 x 0 picture. FillRect and CopyFrom clip first, so callers may pass areas that
 * lie partly or wholly outside.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

// The default desktop scheme, by scheme index.
constexpr std::array<TColor, 31> kSchemeColors = {
    RgbColor(200, 200, 200), RgbColor(0, 0, 0),       RgbColor(153, 180, 209), RgbColor(191, 205, 219),
    RgbColor(240, 240, 240), RgbColor(255, 255, 255), RgbColor(100, 100, 100), RgbColor(0, 0, 0),
    RgbColor(0, 0, 0),       RgbColor(0, 0, 0),       RgbColor(180, 180, 180), RgbColor(244, 247, 252),
    RgbColor(171, 171, 171), RgbColor(0, 120, 215),   RgbColor(255, 255, 255), RgbColor(240, 240, 240),
    RgbColor(160, 160, 160), RgbColor(109, 109, 109), RgbColor(0, 0, 0),       RgbColor(0, 0, 0),
    RgbColor(255, 255, 255), RgbColor(105, 105, 105), RgbColor(227, 227, 227), RgbColor(0, 0, 0),
    RgbColor(255, 255, 225), RgbColor(181, 181, 181), RgbColor(0, 102, 204),   RgbColor(185, 209, 234),
    RgbColor(215, 228, 242), RgbColor(51, 153, 255),  RgbColor(240, 240, 240)};

// Rounds three bytes per pixel up to a multiple of 4. For width 5: 15 + 3 = 18, which is masked
// down to 16.
size_t StrideFor(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

}  // namespace

TColor ResolveColor(TColor color) {
  // Without the high bit, the colour is plain RGB with the top byte cleared. With it, the low byte
  // indexes the scheme table: 0x8000000D gives entry 13, RgbColor(0, 120, 215). Any index of 31 or
  // more gives 0.
  if ((color & 0x80000000u) == 0) return color & 0x00FFFFFFu;
  const size_t index = color & 0xFFu;
  return index < kSchemeColors.size() ? kSchemeColors[index] : 0;
}

TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect result{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
  // Disjoint inputs, such as Left 10 against Right 5, collapse to the default all-zero rectangle
  // instead of keeping inverted edges.
  if (result.Empty()) return {};
  return result;
}

std::string ReadPictureFileBytes(const std::string& path) {
  std::string content;
  // errno is cleared first so a stale code is not reported. A read that fails without setting it
  // is reported with the text of EISDIR.
  errno = 0;
  if (ReadWholeFile(path, content)) return content;
  const int error = errno != 0 ? errno : EISDIR;
  throw PictureError(Format("Cannot read the picture file \"%s\": %s", path.c_str(), SystemErrorText(error).c_str()));
}

TBitmap24::TBitmap24(const TBitmap24& other) { Assign(other); }

TBitmap24& TBitmap24::operator=(const TBitmap24& other) {
  Assign(other);
  return *this;
}

TBitmap24::TBitmap24(TBitmap24&& other) noexcept
    : width_(other.width_), height_(other.height_), stride_(other.stride_), pixels_(std::move(other.pixels_)) {
  // Moved-from pictures end up 0 x 0 with stride 0 and no pixels, so Empty() is true for them.
  other.width_ = other.height_ = 0;
  other.stride_ = 0;
  other.pixels_.clear();
}

TBitmap24& TBitmap24::operator=(TBitmap24&& other) noexcept {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  pixels_ = std::move(other.pixels_);
  other.width_ = other.height_ = 0;
  other.stride_ = 0;
  other.pixels_.clear();
  return *this;
}

void TBitmap24::SetSize(int width, int height) {
  // One non-positive side zeroes both, so 5 x 0 becomes 0 x 0 and the stride agrees with Empty().
  if (width <= 0 || height <= 0) width = height = 0;
  // The product is taken in 64 bits, so 100000 x 100000 cannot wrap in int before it is compared
  // with 2^27.
  if (static_cast<int64_t>(width) * height > kMaxPicturePixels) {
    throw PictureError(Format("A picture of %d x %d pixels is too large", width, height));
  }
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  // Every byte is zeroed, including the row padding, which EncodeBmp writes out as it is.
  pixels_.assign(stride_ * static_cast<size_t>(height), 0);
}

void TBitmap24::Assign(const TBitmap24& other) {
  if (this == &other) return;
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  pixels_.assign(other.pixels_.begin(), other.pixels_.end());
}

TColor TBitmap24::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * 3;
  return RgbColor(p[2], p[1], p[0]);
}

void TBitmap24::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = Row(y) + static_cast<size_t>(x) * 3;
  p[0] = ColorBlue(color);
  p[1] = ColorGreen(color);
  p[2] = ColorRed(color);
}

void TBitmap24::Fill(TColor color) { FillRect({0, 0, width_, height_}, color); }

void TBitmap24::FillRect(const TRect& rect, TColor color) {
  const TRect area = IntersectRect(rect, {0, 0, width_, height_});
  if (area.Empty()) return;
  const uint8_t bgr[3] = {ColorBlue(color), ColorGreen(color), ColorRed(color)};
  uint8_t* first = Row(area.Top) + static_cast<size_t>(area.Left) * 3;
  // Only the first row is filled pixel by pixel; each later row is copied from it in one memcpy.
  // For example, rect {-2, 1, 3, 4} on a 10 x 10 picture clips to {0, 1, 3, 4}: 9 bytes are filled
  // in row 1 and then copied into rows 2 and 3.
  for (int x = 0; x < area.Width(); ++x) std::memcpy(first + x * 3, bgr, 3);
  const size_t bytes = static_cast<size_t>(area.Width()) * 3;
  for (int y = area.Top + 1; y < area.Bottom; ++y) {
    std::memcpy(Row(y) + static_cast<size_t>(area.Left) * 3, first, bytes);
  }
}

void TBitmap24::CopyFrom(const TBitmap24& source, int sourceLeft, int sourceTop) {
  // The area of this picture, in its own coordinates, that the source covers.
  const int64_t left = std::max<int64_t>(0, -int64_t{sourceLeft});
  const int64_t top = std::max<int64_t>(0, -int64_t{sourceTop});
  const int64_t right = std::min<int64_t>(width_, int64_t{source.width_} - sourceLeft);
  const int64_t bottom = std::min<int64_t>(height_, int64_t{source.height_} - sourceTop);
  if (right <= left || bottom <= top) return;
  const size_t bytes = static_cast<size_t>(right - left) * 3;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* from = source.Row(static_cast<int>(y + sourceTop)) + static_cast<size_t>(left + sourceLeft) * 3;
    // memmove rather than memcpy, because the source may be this same picture with overlapping
    // rows.
    std::memmove(Row(static_cast<int>(y)) + static_cast<size_t>(left) * 3, from, bytes);
  }
}

}  // namespace quillon
