#pragma once

#include "engine/handles.h"
#include "engine/task.h"
#include "platform/bitmap.h"

namespace quillon {

// A frame as a 24-bit BGR bitmap and back, for the hook and the previews. The scaler contexts are
// kept while sizes and formats stay the same.
struct TCustomFFmpeg::TRgbConversion {
  TBitmap24 Bitmap;

  // Sizes the bitmap to the frame and fills it; false when no conversion context can be made.
  bool ToBitmap(const AVFrame& frame);
  // Writes the bitmap back into the frame, which must be writable; false as above.
  bool FromBitmap(AVFrame& frame);

private:
  SwsContext* toRgb_ = nullptr;
  SwsContext* fromRgb_ = nullptr;

public:
  TRgbConversion() = default;
  TRgbConversion(const TRgbConversion&) = delete;
  TRgbConversion& operator=(const TRgbConversion&) = delete;
  ~TRgbConversion();
};

}  // namespace quillon
