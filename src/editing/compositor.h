#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/effects.h"
#include "editing/text_renderer.h"
#include "editing/yuv_drawing.h"
#include "platform/bitmap.h"
#include "platform/yuv_frame.h"

namespace quillon {

// Reads a watermark picture; throws PictureError naming the file.
using TPictureReader = std::function<TBitmap24(const std::string& path)>;

// Draws the effects and watermarks of one conversion onto its frames. It works on its own copy
// of the row's record, so the row may change while the conversion runs. One thread at a time
// calls DrawFrame (the task's worker).
class TFrameCompositor {
public:
  // Where the compositor's one message goes (the engine's log, usually); called on the drawing
  // thread.
  using TLogLine = std::function<void(const std::string& line)>;

  // sourceStartUs is where the conversion starts in the source (the row's trim start): frame
  // times count from there, watermark times from the source's beginning. readPicture (by default
  // ReadWatermarkPicture) gives the watermark pictures: the watermark window hands over the
  // pictures it holds.
  explicit TFrameCompositor(TEffectRecord effects, int64_t sourceStartUs = 0, TLogLine log = nullptr,
                            TPictureReader readPicture = nullptr);

  // Under the frame's canvas lock: the colour steps that are not neutral, then every watermark
  // whose time range holds the frame's whole second on the source's time line, in list order. A
  // picture file that cannot be read is logged once and left out from then on; other failures
  // throw and may leave the frame half drawn.
  void DrawFrame(TBitmap24& frame, int64_t ptsUs);
  // The same drawing on a frame's own planes: the colour steps as one pass from the source into
  // the target, and each watermark laid over them as made ready on its first frame (yuv_drawing.h
  // says how the pixels may differ from the RGB drawing). A frame with nothing to draw at its
  // time is left as it is (its target not filled).
  void DrawFrame(TYuvFrame& frame, int64_t ptsUs);

  const TEffectRecord& Effects() const { return effects_; }

private:
  // What is kept of a watermark from one frame to the next: its text laid out once, its
  // picture read once.
  struct TWatermarkState {
    bool MaskReady = false;
    TTextMask Mask;
    bool PictureTried = false;
    bool PictureFailed = false;
    TBitmap24 Picture;
    TYuvOverlay Overlay;  // for planes of the layout it fits
  };

  // frame is the part of the video whose top-left pixel is (originX, originY).
  void DrawTextWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state, int originX = 0,
                         int originY = 0);
  void DrawPictureWatermark(TBitmap24& frame, const TWmRec& watermark, TWatermarkState& state, int originX = 0,
                            int originY = 0);
  // Reads the picture file on the first call; false once it could not be read.
  bool PictureReady(const TWmRec& watermark, TWatermarkState& state);
  // The watermark as it lies over planes of that layout: the same pixels and weights the RGB
  // drawing blends.
  TYuvOverlay MakeOverlay(const TYuvPlanes& layout, const TWmRec& watermark, TWatermarkState& state);

  TEffectRecord effects_;
  int64_t sourceStartUs_;
  TLogLine log_;
  TPictureReader readPicture_;
  std::vector<TWatermarkState> states_;  // one per watermark
  TBitmap24 box_;                        // the visible part of a text box, reused
  std::optional<TYuvColorMap> colorMap_;  // the colour steps, when any is not neutral
};

// Reads a watermark picture: a Windows bitmap, or a JPEG file, told apart by their first bytes.
// Throws PictureError naming the file.
TBitmap24 ReadWatermarkPicture(const std::string& path);

// The watermark window's preview of a frame, under the frame's canvas lock: the crop rectangle
// (margins from each edge) outlined in green with a 2-pixel pen, then the colour steps as the
// compositor takes them for a row with these four values, so the preview shows what the
// conversion writes.
void DrawPreviewFrame(TBitmap24& frame, int cropLeft, int cropTop, int cropRight, int cropBottom, int32_t brightness,
                      int32_t contrast, int32_t saturation, int32_t exposure);

// The rectangle outline alone, as a 2-pixel pen centred on its edges draws it (right and bottom
// just outside).
void OutlineRect(TBitmap24& frame, const TRect& rect, TColor color);

// Keeps the engine's preview picture in copy: size and pixels, when the picture is not empty
// and the copy exists.
void KeepPreviewCopy(TBitmap24* copy, const TBitmap24& picture);

}  // namespace quillon
