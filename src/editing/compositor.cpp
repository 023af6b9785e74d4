#include "editing/compositor.h"

#include <algorithm>
#include <utility>

#include "editing/color_ops.h"
#include "platform/bmp_file.h"
#include "platform/jpeg_file.h"

namespace quillon {

namespace {

constexpr TColor kCropOutlineColor = RgbColor(0, 128, 0);

// The part of a box (64-bit, so huge stored values cannot overflow) that lies in the frame.
TRect VisiblePart(int64_t left, int64_t top, int64_t width, int64_t height, const TBitmap24& frame) {
  if (width <= 0 || height <= 0) return {};
  const int64_t visibleLeft = std::max<int64_t>(left, 0);
  const int64_t visibleTop = std::max<int64_t>(top, 0);
  const int64_t visibleRight = std::min<int64_t>(left + width, frame.Width());
  const int64_t visibleBottom = std::min<int64_t>(top + height, frame.Height());
  if (visibleRight <= visibleLeft || visibleBottom <= visibleTop) return {};
  return {static_cast<int>(visibleLeft), static_cast<int>(visibleTop), static_cast<int>(visibleRight),
          static_cast<int>(visibleBottom)};
}

}  // namespace

TFrameCompositor::TFrameCompositor(TEffectRecord effects, int64_t sourceStartUs, TLogLine log)
    : effects_(std::move(effects)),
      sourceStartUs_(sourceStartUs > 0 ? sourceStartUs : 0),
      log_(std::move(log)),
      states_(effects_.Watermarks.size()) {}

void TFrameCompositor::DrawFrame(TBitmap24& frame, int64_t ptsUs) {
  auto lock = frame.LockCanvas();
  // Exposure 0 maps every level to itself, so the one pass serves colours alone too.
  const auto exposure = static_cast<float>(effects_.Exposure);
  if (NeedsColorAdjustment(effects_)) {
    AdjustColorsAndExposure(frame, effects_.Brightness, effects_.Contrast, effects_.Saturation, exposure);
  } else if (NeedsExposure(effects_)) {
    AdjustExposure(frame, exposure);
  }
  for (size_t i = 0; i < effects_.Watermarks.size(); ++i) {
    const TWmRec& watermark = effects_.Watermarks[i];
    if (!ShownAt(watermark, ptsUs + sourceStartUs_) || !DrawsSomething(watermark)) continue;
    if (watermark.Kind == wkText) DrawTextWatermark(frame, watermark, states_[i]);
    if (watermark.Kind == wkImage) DrawPictureWatermark(frame, watermark, states_[i]);
  }
}

// Only the part of the box inside the frame is made and blended: the rest would never reach
// the frame.
void TFrameCompositor::DrawTextWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state) {
  const TRect visible =
      VisiblePart(watermark.TextLeft, watermark.TextTop, watermark.TextWidth, watermark.TextHeight, frame);
  if (visible.Empty()) return;
  if (!state.MaskReady) {
    state.Mask = RenderTextMask(watermark.Text, watermark.Font, watermark.TextWidth, watermark.TextHeight);
    state.MaskReady = true;
  }
  box_.SetSize(visible.Width(), visible.Height());
  if (watermark.HasBackColor) {
    box_.Fill(ResolveColor(watermark.BackColor));
  } else {
    box_.CopyFrom(frame, visible.Left, visible.Top);  // so only the glyphs change the frame
  }
  DrawTextMask(box_, state.Mask, watermark.TextLeft - visible.Left, watermark.TextTop - visible.Top,
               {0, 0, box_.Width(), box_.Height()}, watermark.Font.Color);
  BlendBitmap(frame, box_, visible.Left, visible.Top, watermark.TextOpacity);
}

void TFrameCompositor::DrawPictureWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state) {
  if (state.PictureFailed) return;
  if (!state.PictureTried) {
    state.PictureTried = true;
    try {
      state.Picture = ReadWatermarkPicture(watermark.ImageFile);
    } catch (const PictureError& error) {
      // Once per conversion, not once per frame: the file will not become readable meanwhile.
      state.PictureFailed = true;
      if (log_) {
        log_(std::string("Error occurs OnCustomHook: ") + error.what() +
             "; the picture is left out of this conversion");
      }
      return;
    }
  }
  BlendBitmap(frame, state.Picture, watermark.ImageLeft, watermark.ImageTop, watermark.ImageOpacity);
}

TBitmap24 ReadWatermarkPicture(const std::string& path) {
  const std::string content = ReadPictureFileBytes(path);
  const auto* data = reinterpret_cast<const uint8_t*>(content.data());
  if (content.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, content.size(), path);
  return DecodeBmp(data, content.size(), path);
}

void OutlineRect(TBitmap24& frame, const TRect& rect, TColor color) {
  const TColor ink = ResolveColor(color);
  const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  frame.FillRect({l - 1, t - 1, r, t + 1}, ink);
  frame.FillRect({l - 1, b - 2, r, b}, ink);
  frame.FillRect({l - 1, t - 1, l + 1, b}, ink);
  frame.FillRect({r - 2, t - 1, r, b}, ink);
}

void DrawPreviewFrame(TBitmap24& frame, int cropLeft, int cropTop, int cropRight, int cropBottom, int32_t brightness,
                      int32_t contrast, int32_t saturation, int32_t exposure) {
  auto lock = frame.LockCanvas();
  OutlineRect(frame, {cropLeft, cropTop, frame.Width() - cropRight, frame.Height() - cropBottom}, kCropOutlineColor);
  if (brightness == kNeutralBrightness && contrast == kNeutralContrast && saturation == kNeutralSaturation &&
      exposure == kNeutralExposure) {
    return;
  }
  // In place: both steps work pixel by pixel, so a working copy would end the same.
  AdjustColorsAndExposure(frame, brightness, contrast, saturation, static_cast<float>(exposure));
}

void KeepPreviewCopy(TBitmap24* copy, const TBitmap24& picture) {
  auto lock = picture.LockCanvas();
  if (!copy || picture.Width() <= 0 || picture.Height() <= 0) return;
  copy->Assign(picture);
}

}  // namespace quillon
