#include "player/display_surface.h"

#include <cmath>

namespace quillon {

namespace {

int EvenRound(double value) { return static_cast<int>(std::lround(value)) & ~1; }

}  // namespace

TPictureRect FitPicture(float aspectRatio, int sarNum, int sarDen, int pictureWidth, int pictureHeight,
                        int surfaceWidth, int surfaceHeight) {
  double aspect = aspectRatio;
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

void TNullSurface::ShowPicture(const AVFrame&, const TPictureRect& rect) {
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
