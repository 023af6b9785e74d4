/*
 * Applies a conversion's colour, exposure and watermark effects to each frame, given either as an
 * RGB bitmap or as YUV planes. TFrameCompositor builds its colour mapping once in the constructor
 * for the YUV path, while the RGB path builds its tables on each frame through the colour
 * operations. Per-watermark state, indexed like the watermark list, keeps the decoded picture, the
 * rendered text mask and the YUV overlay, so each is made on first use and then reused; box_ is a
 * scratch bitmap reused by the text drawing. The free functions serve the preview and picture
 * loading: reading a watermark file, outlining the crop, adjusting and copying a preview picture
 * under its canvas lock.
 */
#include "editing/compositor.h"

#include <algorithm>
#include <utility>

#include "editing/color_ops.h"
#include "platform/bmp_file.h"
#include "platform/jpeg_file.h"

namespace quillon {

namespace {

constexpr TColor kCropOutlineColor = RgbColor(0, 128, 0);

// The part of a box (64-bit, so huge stored values cannot overflow) that lies in a picture of
// width x height.
TRect VisiblePart(int64_t left, int64_t top, int64_t width, int64_t height, int frameWidth, int frameHeight) {
  if (width <= 0 || height <= 0) return {};
  const int64_t visibleLeft = std::max<int64_t>(left, 0);
  const int64_t visibleTop = std::max<int64_t>(top, 0);
  // E.g. left -10 and width 30 in a frame 100 wide give visibleLeft 0 and visibleRight 20.
  const int64_t visibleRight = std::min<int64_t>(left + width, frameWidth);
  const int64_t visibleBottom = std::min<int64_t>(top + height, frameHeight);
  // A box wholly outside the frame yields an empty rect, as a zero or negative size does.
  if (visibleRight <= visibleLeft || visibleBottom <= visibleTop) return {};
  return {static_cast<int>(visibleLeft), static_cast<int>(visibleTop), static_cast<int>(visibleRight),
          static_cast<int>(visibleBottom)};
}

}  // namespace

// A negative source start counts as 0, a null reader falls back to ReadWatermarkPicture, and
// states_ gets one entry per watermark so the indices match.
TFrameCompositor::TFrameCompositor(TEffectRecord effects, int64_t sourceStartUs, TLogLine log,
                                   TPictureReader readPicture)
    : effects_(std::move(effects)),
      sourceStartUs_(sourceStartUs > 0 ? sourceStartUs : 0),
      log_(std::move(log)),
      readPicture_(readPicture ? std::move(readPicture) : TPictureReader(ReadWatermarkPicture)),
      states_(effects_.Watermarks.size()) {
  const auto exposure = static_cast<float>(effects_.Exposure);
  // Colours come first because their mapping already folds exposure in; exposure alone builds a
  // mapping only when colours are neutral, and with neither colorMap_ stays empty and the YUV path
  // skips the colour step.
  if (NeedsColorAdjustment(effects_)) {
    colorMap_.emplace(
        ColorsAndExposureMapping(effects_.Brightness, effects_.Contrast, effects_.Saturation, exposure));
  } else if (NeedsExposure(effects_)) {
    colorMap_.emplace(ExposureMapping(exposure));
  }
}

void TFrameCompositor::DrawFrame(TBitmap24& frame, int64_t ptsUs) {
  // The canvas lock is held for the whole frame, colours and watermarks alike, as the colour
  // operations expect of a shared picture.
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
    // Watermark times are tested against the frame time shifted by the source start.
    if (!ShownAt(watermark, ptsUs + sourceStartUs_) || !DrawsSomething(watermark)) continue;
    if (watermark.Kind == wkText) DrawTextWatermark(frame, watermark, states_[i]);
    if (watermark.Kind == wkImage) DrawPictureWatermark(frame, watermark, states_[i]);
  }
}

void TFrameCompositor::DrawFrame(TYuvFrame& frame, int64_t ptsUs) {
  if (colorMap_) {
    colorMap_->Apply(frame.Source(), frame.Target());
    frame.MarkFilled();
  }
  for (size_t i = 0; i < effects_.Watermarks.size(); ++i) {
    const TWmRec& watermark = effects_.Watermarks[i];
    if (!ShownAt(watermark, ptsUs + sourceStartUs_) || !DrawsSomething(watermark)) continue;
    TWatermarkState& state = states_[i];
    // A picture that failed to read is skipped for the rest of the conversion.
    if (watermark.Kind == wkImage && !PictureReady(watermark, state)) continue;
    // The overlay is rebuilt only when Fits reports it does not match the frame's layout;
    // otherwise the one made earlier is reused.
    if (!state.Overlay.Fits(frame.Source())) state.Overlay = MakeOverlay(frame.Source(), watermark, state);
    if (state.Overlay.Empty()) continue;
    frame.FillTarget();
    state.Overlay.Apply(frame.Target());
  }
}

TYuvOverlay TFrameCompositor::MakeOverlay(const TYuvPlanes& layout, const TWmRec& watermark, TWatermarkState& state) {
  // The opacity comes from the field of the watermark's kind and is clamped into 0..255.
  const uint16_t opacity = static_cast<uint16_t>(std::clamp(watermark.Kind == wkText ? watermark.TextOpacity
                                                                                     : watermark.ImageOpacity,
                                                            0, 255));
  if (watermark.Kind == wkImage) {
    // The picture's visible part uses the decoded picture's own size.
    const TRect area = VisiblePart(watermark.ImageLeft, watermark.ImageTop, state.Picture.Width(),
                                   state.Picture.Height(), layout.Width, layout.Height);
    return TYuvOverlay(layout, area, [&](int x, int y) {
      const uint8_t* p = state.Picture.Row(y - watermark.ImageTop) + (x - watermark.ImageLeft) * 3;
      // Bitmap rows hold b, g, r, so the bytes are reversed into the pixel's r, g, b order.
      return TYuvOverlay::TPixel{p[2], p[1], p[0], opacity};
    });
  }
  const TRect area = VisiblePart(watermark.TextLeft, watermark.TextTop, watermark.TextWidth, watermark.TextHeight,
                                 layout.Width, layout.Height);
  // A text box wholly off the frame returns an empty overlay before any mask is rendered.
  if (area.Empty()) return {};
  // The mask is rendered at most once per watermark and used by both the RGB and the YUV drawing.
  if (!state.MaskReady) {
    state.Mask = RenderTextMask(watermark.Text, watermark.Font, watermark.TextWidth, watermark.TextHeight);
    state.MaskReady = true;
  }
  if (watermark.HasBackColor) {
    // The box as the RGB drawing makes it: the background, the glyphs over it.
    box_.SetSize(area.Width(), area.Height());
    box_.Fill(ResolveColor(watermark.BackColor));
    // box_ covers only the visible part, so the glyphs are offset by the box's position relative
    // to that part.
    DrawTextMask(box_, state.Mask, watermark.TextLeft - area.Left, watermark.TextTop - area.Top,
                 {0, 0, box_.Width(), box_.Height()}, watermark.Font.Color);
    return TYuvOverlay(layout, area, [&](int x, int y) {
      const uint8_t* p = box_.Row(y - area.Top) + (x - area.Left) * 3;
      return TYuvOverlay::TPixel{p[2], p[1], p[0], opacity};
    });
  }
  // On the video itself the ink shows by its coverage: the box is the frame elsewhere.
  const TColor ink = ResolveColor(watermark.Font.Color);
  const TTextMask& mask = state.Mask;
  return TYuvOverlay(layout, area, [&](int x, int y) {
    const int mx = x - watermark.TextLeft, my = y - watermark.TextTop;
    // Points beyond the mask have zero coverage; e.g. opacity 255 and coverage 128 give alpha
    // (32640 + 127) / 255 = 128.
    const unsigned coverage =
        mx < mask.Width && my < mask.Height ? mask.Coverage[static_cast<size_t>(my) * mask.Width + mx] : 0;
    return TYuvOverlay::TPixel{ColorRed(ink), ColorGreen(ink), ColorBlue(ink),
                               static_cast<uint16_t>((opacity * coverage + 127) / 255)};
  });
}

// Only the part of the box inside the frame is made and blended: the rest would never reach
// the frame.
void TFrameCompositor::DrawTextWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state,
                                         int originX, int originY) {
  // Taken to 64 bits so that subtracting the origin cannot overflow int.
  const int64_t left = int64_t{watermark.TextLeft} - originX;
  const int64_t top = int64_t{watermark.TextTop} - originY;
  const TRect visible =
      VisiblePart(left, top, watermark.TextWidth, watermark.TextHeight, frame.Width(), frame.Height());
  if (visible.Empty()) return;
  if (!state.MaskReady) {
    state.Mask = RenderTextMask(watermark.Text, watermark.Font, watermark.TextWidth, watermark.TextHeight);
    state.MaskReady = true;
  }
  // Only the visible part is sized, so a large box partly off the frame costs no more than what
  // shows.
  box_.SetSize(visible.Width(), visible.Height());
  if (watermark.HasBackColor) {
    box_.Fill(ResolveColor(watermark.BackColor));
  } else {
    box_.CopyFrom(frame, visible.Left, visible.Top);  // so only the glyphs change the frame
  }
  DrawTextMask(box_, state.Mask, static_cast<int>(left - visible.Left), static_cast<int>(top - visible.Top),
               {0, 0, box_.Width(), box_.Height()}, watermark.Font.Color);
  BlendBitmap(frame, box_, visible.Left, visible.Top, watermark.TextOpacity);
}

// Three outcomes: a failed read stays false, a read already tried stays true, and the first call
// reads the file now.
bool TFrameCompositor::PictureReady(const TWmRec& watermark, TWatermarkState& state) {
  if (state.PictureFailed) return false;
  if (state.PictureTried) return true;
  // Marked tried before reading, so the file is read at most once whatever the outcome.
  state.PictureTried = true;
  try {
    state.Picture = readPicture_(watermark.ImageFile);
  } catch (const PictureError& error) {
    // Once per conversion, not once per frame: the file will not become readable meanwhile.
    state.PictureFailed = true;
    if (log_) {
      log_(std::string("Error occurs OnCustomHook: ") + error.what() + "; the picture is left out of this conversion");
    }
    return false;
  }
  return true;
}

void TFrameCompositor::DrawPictureWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state,
                                            int originX, int originY) {
  if (!PictureReady(watermark, state)) return;
  // Positions beyond the int range put the picture outside any frame.
  const int64_t left = int64_t{watermark.ImageLeft} - originX;
  const int64_t top = int64_t{watermark.ImageTop} - originY;
  if (left < INT32_MIN || left > INT32_MAX || top < INT32_MIN || top > INT32_MAX) return;
  BlendBitmap(frame, state.Picture, static_cast<int>(left), static_cast<int>(top), watermark.ImageOpacity);
}

TBitmap24 ReadWatermarkPicture(const std::string& path) {
  const std::string content = ReadPictureFileBytes(path);
  const auto* data = reinterpret_cast<const uint8_t*>(content.data());
  // Content starting with the JPEG start marker 0xFF 0xD8 goes to the JPEG decoder; everything
  // else, files under two bytes included, goes to the BMP decoder.
  if (content.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, content.size(), path);
  return DecodeBmp(data, content.size(), path);
}

void OutlineRect(TBitmap24& frame, const TRect& rect, TColor color) {
  const TColor ink = ResolveColor(color);
  const int l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  // Four bands two pixels thick: rows t-1 and t, rows b-2 and b-1, columns l-1 and l, columns r-2
  // and r-1, so the outline straddles the left and top edges and sits inside the right and bottom
  // ones.
  frame.FillRect({l - 1, t - 1, r, t + 1}, ink);
  frame.FillRect({l - 1, b - 2, r, b}, ink);
  frame.FillRect({l - 1, t - 1, l + 1, b}, ink);
  frame.FillRect({r - 2, t - 1, r, b}, ink);
}

void DrawPreviewFrame(TBitmap24& frame, int cropLeft, int cropTop, int cropRight, int cropBottom, int32_t brightness,
                      int32_t contrast, int32_t saturation, int32_t exposure) {
  auto lock = frame.LockCanvas();
  // The crop values are margins from each edge, so right and bottom are the frame size less them;
  // e.g. width 640 and cropRight 20 give right 620.
  OutlineRect(frame, {cropLeft, cropTop, frame.Width() - cropRight, frame.Height() - cropBottom}, kCropOutlineColor);
  TEffectRecord effects;
  effects.Brightness = brightness;
  effects.Contrast = contrast;
  effects.Saturation = saturation;
  effects.Exposure = exposure;
  // The compositor's own rule, not both steps for any change: neutral brightness, contrast and
  // saturation with an exposure would otherwise darken the preview by a level the output lacks.
  if (NeedsColorAdjustment(effects)) {
    AdjustColorsAndExposure(frame, brightness, contrast, saturation, static_cast<float>(exposure));
  } else if (NeedsExposure(effects)) {
    AdjustExposure(frame, static_cast<float>(exposure));
  }
}

void KeepPreviewCopy(TBitmap24* copy, const TBitmap24& picture) {
  auto lock = picture.LockCanvas();
  // The lock is taken before the checks so the size is read under it; a null copy or an empty
  // picture leaves copy unchanged.
  if (!copy || picture.Width() <= 0 || picture.Height() <= 0) return;
  copy->Assign(picture);
}

}  // namespace quillon
