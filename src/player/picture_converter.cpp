/*
 * Converts decoded frames to and from 24-bit BGR bitmaps through libswscale, keeping one cached
 * scaling context per direction. Each call passes its sizes and formats to sws_getCachedContext,
 * which reuses the context when they match and makes a new one otherwise; Reset frees both.
 */
#include "player/picture_converter.h"

#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

// sws_getCachedContext frees the context it replaces, so the handle must let go of it first.
SwsContext* Cached(SwsPtr& handle, int srcWidth, int srcHeight, AVPixelFormat srcFormat, int dstWidth, int dstHeight,
                   AVPixelFormat dstFormat) {
  SwsContext* context = ff.sws_getCachedContext(handle.release(), srcWidth, srcHeight, srcFormat, dstWidth, dstHeight,
                                                dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
  // On failure the handle holds nothing, so the next call starts without a context.
  handle.reset(context);
  return context;
}

}  // namespace

bool TPictureConverter::ToBitmap(const AVFrame& picture, TBitmap24& bitmap) {
  const auto format = static_cast<AVPixelFormat>(picture.format);
  SwsContext* context =
      picture.width > 0 && picture.height > 0
          ? Cached(toRgb_, picture.width, picture.height, format, picture.width, picture.height, AV_PIX_FMT_BGR24)
          : nullptr;
  if (!context) return false;
  // The canvas is locked before SetSize, so the resize and the write happen under the same lock.
  auto lock = bitmap.LockCanvas();
  bitmap.SetSize(picture.width, picture.height);
  uint8_t* planes[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(bitmap.Stride()), 0, 0, 0};
  ff.sws_scale(context, picture.data, picture.linesize, 0, picture.height, planes, strides);
  return true;
}

bool TPictureConverter::ToShownBitmap(const AVFrame& picture, TBitmap24& bitmap) {
  const AVRational sar = picture.sample_aspect_ratio;
  // Square samples, unknown ratios and empty frames take the plain conversion.
  if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den || picture.width <= 0 || picture.height <= 0) {
    return ToBitmap(picture, bitmap);
  }
  // Stretches the width by the sample aspect ratio and rounds it to an even count of at least 2:
  // 720 wide with 16/15 gives 768, and 704 with 10/11 gives 640.
  const int width = std::max(2, static_cast<int>(std::llround(static_cast<double>(picture.width) * sar.num / sar.den / 2)) * 2);
  const auto format = static_cast<AVPixelFormat>(picture.format);
  SwsContext* context = Cached(toRgb_, picture.width, picture.height, format, width, picture.height, AV_PIX_FMT_BGR24);
  if (!context) return false;
  auto lock = bitmap.LockCanvas();
  bitmap.SetSize(width, picture.height);
  uint8_t* planes[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(bitmap.Stride()), 0, 0, 0};
  ff.sws_scale(context, picture.data, picture.linesize, 0, picture.height, planes, strides);
  return true;
}

bool TPictureConverter::FromBitmap(const TBitmap24& bitmap, AVFrame& picture) {
  // The bitmap must already match the frame's size; the frame's own format decides the target
  // layout.
  if (bitmap.Width() != picture.width || bitmap.Height() != picture.height) return false;
  const auto format = static_cast<AVPixelFormat>(picture.format);
  SwsContext* context =
      Cached(fromRgb_, bitmap.Width(), bitmap.Height(), AV_PIX_FMT_BGR24, picture.width, picture.height, format);
  if (!context) return false;
  auto lock = bitmap.LockCanvas();
  const uint8_t* planes[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(bitmap.Stride()), 0, 0, 0};
  ff.sws_scale(context, planes, strides, 0, bitmap.Height(), picture.data, picture.linesize);
  return true;
}

void TPictureConverter::Reset() {
  toRgb_.reset();
  fromRgb_.reset();
}

}  // namespace quillon
