#pragma once

#include "engine/handles.h"
#include "platform/bitmap.h"

namespace quillon {

// Turns pictures into 24-bit bitmaps and back with the bicubic scaler, keeping one cached scaler
// context for each way.
class TPictureConverter {
public:
  // Sizes bitmap to the picture and fills it; false when no scaler can be made for the picture.
  bool ToBitmap(const AVFrame& picture, TBitmap24& bitmap);
  // The same in square pixels: an anamorphic picture is scaled to the width it is shown at.
  bool ToShownBitmap(const AVFrame& picture, TBitmap24& bitmap);
  // Writes the bitmap (of the picture's size) back into the picture's own format.
  bool FromBitmap(const TBitmap24& bitmap, AVFrame& picture);
  void Reset();

private:
  SwsPtr toRgb_;
  SwsPtr fromRgb_;
};

}  // namespace quillon
