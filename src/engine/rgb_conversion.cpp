/*
 * Converts a decoded frame into the task's 24-bit BGR bitmap and writes the bitmap back into a
 * frame. A frame already in BGR24 is copied row by row. Any other format goes through a scaler
 * context, one per direction, which sws_getCachedContext keeps while sizes and formats stay the
 * same and remakes otherwise. ToBitmap sizes the bitmap, so FromBitmap expects the bitmap to have
 * the size of the frame it writes.
 */
#include "engine/rgb_conversion.h"

#include <cstring>

namespace quillon {

namespace {

// A BGR24 frame of even size whose rows are laid out as the bitmap's needs no conversion.
bool SameLayout(const AVFrame& frame, const TBitmap24& bitmap) {
  // The stride test makes the frame's rows line up with the bitmap's, so each row is a plain copy
  // of width times 3 bytes.
  return frame.format == AV_PIX_FMT_BGR24 && frame.width % 2 == 0 && frame.height % 2 == 0 &&
         static_cast<size_t>(frame.linesize[0]) == bitmap.Stride();
}

}  // namespace

TCustomFFmpeg::TRgbConversion::~TRgbConversion() {
  // sws_freeContext does nothing on null, so a direction that was never used needs no test.
  ff.sws_freeContext(toRgb_);
  ff.sws_freeContext(fromRgb_);
}

bool TCustomFFmpeg::TRgbConversion::ToBitmap(const AVFrame& frame) {
  if (Bitmap.Width() != frame.width || Bitmap.Height() != frame.height) Bitmap.SetSize(frame.width, frame.height);
  if (SameLayout(frame, Bitmap)) {
    for (int y = 0; y < frame.height; ++y) {
      std::memcpy(Bitmap.Row(y), frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                  static_cast<size_t>(frame.width) * 3);
    }
    return true;
  }
  toRgb_ = ff.sws_getCachedContext(toRgb_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                   frame.width, frame.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!toRgb_) return false;
  uint8_t* planes[4] = {Bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(Bitmap.Stride()), 0, 0, 0};
  ff.sws_scale(toRgb_, frame.data, frame.linesize, 0, frame.height, planes, strides);
  return true;
}

bool TCustomFFmpeg::TRgbConversion::FromBitmap(AVFrame& frame) {
  if (frame.format == AV_PIX_FMT_BGR24) {
    for (int y = 0; y < frame.height; ++y) {
      std::memcpy(frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], Bitmap.Row(y),
                  static_cast<size_t>(frame.width) * 3);
    }
    return true;
  }
  fromRgb_ = ff.sws_getCachedContext(fromRgb_, frame.width, frame.height, AV_PIX_FMT_BGR24, frame.width, frame.height,
                                     static_cast<AVPixelFormat>(frame.format), SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!fromRgb_) return false;
  const uint8_t* planes[4] = {Bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(Bitmap.Stride()), 0, 0, 0};
  ff.sws_scale(fromRgb_, planes, strides, 0, frame.height, frame.data, frame.linesize);
  return true;
}

}  // namespace quillon
