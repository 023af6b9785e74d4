#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// A colour as 0x00BBGGRR: red in the low byte. Values with the high bit set name a colour of the
// desktop scheme by their low byte (see ResolveColor).
using TColor = uint32_t;

constexpr TColor RgbColor(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<TColor>(red) | (static_cast<TColor>(green) << 8) | (static_cast<TColor>(blue) << 16);
}
constexpr uint8_t ColorRed(TColor color) { return static_cast<uint8_t>(color & 0xFF); }
constexpr uint8_t ColorGreen(TColor color) { return static_cast<uint8_t>((color >> 8) & 0xFF); }
constexpr uint8_t ColorBlue(TColor color) { return static_cast<uint8_t>((color >> 16) & 0xFF); }

// A plain RGB value for any colour: a scheme colour becomes its value in the default desktop
// scheme (unknown ones black); the top byte of any other colour is dropped.
TColor ResolveColor(TColor color);

// Left and top inside, right and bottom just outside.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

TRect IntersectRect(const TRect& a, const TRect& b);

// Larger pictures are refused when read or sized, so a hostile file header cannot ask for
// gigabytes.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;

// A picture that cannot be read, written or sized; the message names the file when there is one.
class PictureError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole content of a picture file; throws PictureError naming the file when it cannot be read.
std::string ReadPictureFileBytes(const std::string& path);

// A 24-bit picture: rows top-down, each row Width() pixels of three bytes blue, green, red, rows
// Stride() bytes apart (a multiple of 4, so toolkits can wrap the pixels without copying).
// Pixels and size are not guarded by the object itself: whoever shares a picture between
// threads holds its canvas lock (LockCanvas) while drawing. The lock is recursive, so a drawing
// routine may lock again what its caller already holds.
class TBitmap24 {
public:
  TBitmap24() = default;
  TBitmap24(int width, int height) { SetSize(width, height); }
  // Copies size and pixels; the copy has a lock of its own.
  TBitmap24(const TBitmap24& other);
  TBitmap24& operator=(const TBitmap24& other);
  TBitmap24(TBitmap24&& other) noexcept;
  TBitmap24& operator=(TBitmap24&& other) noexcept;
  ~TBitmap24() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Stride() const { return stride_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  // Resizes to width x height (0 x 0 for a negative or zero side) and paints it black. Keeps the
  // memory it has when that is enough. Throws PictureError above kMaxPicturePixels.
  void SetSize(int width, int height);
  // Takes the other picture's size and pixels (a no-op on itself).
  void Assign(const TBitmap24& other);

  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }
  // Row y (0 <= y < Height(), unchecked).
  uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }

  // Checked access: outside the picture Pixel returns 0 and SetPixel does nothing.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  void Fill(TColor color);
  // Fills the part of rect that lies in the picture.
  void FillRect(const TRect& rect, TColor color);
  // Copies the source pixels at (sourceLeft + x, sourceTop + y) to (x, y) wherever both lie in
  // their pictures; the rest stays as it is.
  void CopyFrom(const TBitmap24& source, int sourceLeft, int sourceTop);

  std::unique_lock<std::recursive_mutex> LockCanvas() const { return std::unique_lock(canvasLock_); }
  // Owns the lock only when no other thread holds it.
  std::unique_lock<std::recursive_mutex> TryLockCanvas() const {
    return std::unique_lock(canvasLock_, std::try_to_lock);
  }

private:
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
  mutable std::recursive_mutex canvasLock_;
};

}  // namespace quillon
