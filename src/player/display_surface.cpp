/*
 * Converts 4:2:0 YUV pictures to BGR bitmaps in integer fixed point, places a picture on a surface
 * with its display aspect ratio, and provides a surface that only records calls. FitPicture first
 * settles the aspect ratio, then fills the surface height and switches to the full width when that
 * is too wide, centring the result.
 */
#include "player/display_surface.h"

#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

// Clears the lowest bit after rounding: 853.33 becomes 853, then 852.
int EvenRound(double value) { return static_cast<int>(std::lround(value)) & ~1; }

uint8_t Clamped(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void YuvToBitmap(const TYuvPicture& picture, TBitmap24& bitmap) {
  bitmap.SetSize(picture.Width, picture.Height);
  auto canvas = bitmap.LockCanvas();
  for (int y = 0; y < picture.Height; ++y) {
    const uint8_t* luma = picture.Planes[0] + static_cast<ptrdiff_t>(y) * picture.Strides[0];
    // Each chroma row and sample covers two luma rows and columns.
    const uint8_t* u = picture.Planes[1] + static_cast<ptrdiff_t>(y / 2) * picture.Strides[1];
    const uint8_t* v = picture.Planes[2] + static_cast<ptrdiff_t>(y / 2) * picture.Strides[2];
    uint8_t* out = bitmap.Row(y);
    for (int x = 0; x < picture.Width; ++x) {
      // Fixed point with 16 fractional bits.
      const int c = (luma[x] - 16) * 76309;
      const int d = u[x / 2] - 128;
      const int e = v[x / 2] - 128;
      // Studio black, luma 16 with both chroma 128, gives c, d and e of 0 and every channel (0 +
      // 32768) >> 16 = 0; luma 235 gives c = 16711671 and 255 in each channel.
      out[3 * x + 0] = Clamped((c + 132201 * d + 32768) >> 16);             // blue
      out[3 * x + 1] = Clamped((c - 25675 * d - 53279 * e + 32768) >> 16);  // green
      out[3 * x + 2] = Clamped((c + 104597 * e + 32768) >> 16);             // red
    }
  }
}

TPictureRect FitPicture(float aspectRatio, int sarNum, int sarDen, int pictureWidth, int pictureHeight,
                        int surfaceWidth, int surfaceHeight) {
  double aspect = aspectRatio;
  // A surface without a size cannot give its shape, so a negative ratio then falls through to the
  // sample aspect ratio.
  if (aspectRatio < 0 && surfaceWidth > 0 && surfaceHeight > 0) {
    aspect = static_cast<double>(surfaceWidth) / surfaceHeight;
  } else if (aspectRatio <= 0) {
    const double sar = sarNum > 0 && sarDen > 0 ? static_cast<double>(sarNum) / sarDen : 1.0;
    aspect = pictureHeight > 0 ? sar * pictureWidth / pictureHeight : 0;
  }
  if (aspect <= 0) aspect = 4.0 / 3.0;
  TPictureRect rect;
  rect.Height = surfaceHeight;
  rect.Width = EvenRound(rect.Height * aspect);
  // A 2.35 ratio on 1280 x 720 would need 1692 pixels of width, so the width becomes 1280 and the
  // height 544.68, rounded to 545 and made even as 544, with Y = 88.
  if (rect.Width > surfaceWidth) {
    rect.Width = surfaceWidth;
    rect.Height = EvenRound(rect.Width / aspect);
  }
  rect.X = (surfaceWidth - rect.Width) / 2;
  rect.Y = (surfaceHeight - rect.Height) / 2;
  return rect;
}

bool TNullSurface::SetVideoMode(int width, int height, const std::string&) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
  return true;
}

void TNullSurface::ShowPicture(const TYuvPicture&, const TPictureRect& rect) {
  std::lock_guard lock(mutex_);
  ++pictures_;
  lastRect_ = rect;
}

void TNullSurface::ShowWaveform(const std::vector<std::vector<int16_t>>&) {
  std::lock_guard lock(mutex_);
  ++waveforms_;
}

int TNullSurface::PicturesShown() const {
  std::lock_guard lock(mutex_);
  return pictures_;
}

int TNullSurface::WaveformsShown() const {
  std::lock_guard lock(mutex_);
  return waveforms_;
}

TPictureRect TNullSurface::LastRect() const {
  std::lock_guard lock(mutex_);
  return lastRect_;
}

void TNullSurface::ModeSize(int& width, int& height) const {
  std::lock_guard lock(mutex_);
  width = width_;
  height = height_;
}

}  // namespace quillon
