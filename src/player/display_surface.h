#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "player/event_queue.h"

namespace quillon {

struct TPictureRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// A YUV 4:2:0 picture handed to a surface: three planes (Y, U, V), the chroma planes half the
// width and height, rounded up. It belongs to the caller and is valid only during the call.
struct TYuvPicture {
  int Width = 0;
  int Height = 0;
  const uint8_t* Planes[3] = {nullptr, nullptr, nullptr};
  int Strides[3] = {0, 0, 0};
};

// The picture as a 24-bit bitmap of its own size (ITU-R BT.601 studio range), for surfaces that
// show RGB pictures.
void YuvToBitmap(const TYuvPicture& picture, TBitmap24& bitmap);

// Where a picture of pictureWidth x pictureHeight goes on a surface, centred, with its display
// aspect ratio: aspectRatio above 0 as given; 0 from the sample aspect ratio (sarNum/sarDen, 1
// when unknown); below 0 the surface's own shape.
TPictureRect FitPicture(float aspectRatio, int sarNum, int sarDen, int pictureWidth, int pictureHeight,
                        int surfaceWidth, int surfaceHeight);

// What the playback draws on. Every call comes from the play thread, which runs the playback's
// event loop; the pictures handed over belong to the caller and are valid only during the call.
class TDisplaySurface {
public:
  virtual ~TDisplaySurface() = default;

  // Makes the surface width x height; false when it cannot. caption is shown by surfaces that
  // have a title of their own.
  virtual bool SetVideoMode(int width, int height, const std::string& caption) = 0;
  // A YUV 4:2:0 picture at rect; the rest of the surface is black.
  virtual void ShowPicture(const TYuvPicture& picture, const TPictureRect& rect) = 0;
  // The audio visualisation: per channel, the samples across the surface's width.
  virtual void ShowWaveform(const std::vector<std::vector<int16_t>>& channels) = 0;
  // Hands the window's own events (close, resize, expose) to the playback's queue.
  virtual void PumpEvents(TPlayerEventQueue& events) { (void)events; }
  // The size the host window offers; 0 x 0 when it has none.
  virtual void ClientSize(int& width, int& height) const {
    width = 0;
    height = 0;
  }
  // Frees what the surface made on the play thread; called there when a playback closes.
  virtual void Release() {}
};

// A surface that only remembers what it was asked to show: for tests and for hosts that take
// pictures through CurrentFrame or the hook.
class TNullSurface : public TDisplaySurface {
public:
  bool SetVideoMode(int width, int height, const std::string& caption) override;
  void ShowPicture(const TYuvPicture& picture, const TPictureRect& rect) override;
  void ShowWaveform(const std::vector<std::vector<int16_t>>& channels) override;

  int PicturesShown() const;
  int WaveformsShown() const;
  TPictureRect LastRect() const;
  void ModeSize(int& width, int& height) const;

private:
  mutable std::mutex mutex_;
  int pictures_ = 0;
  int waveforms_ = 0;
  int width_ = 0;
  int height_ = 0;
  TPictureRect lastRect_;
};

}  // namespace quillon
