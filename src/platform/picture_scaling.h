#pragma once

#include "platform/bitmap.h"

namespace quillon {

// Scaling of 24-bit pictures: sides that shrink average the source pixels each target pixel
// covers, sides that grow interpolate linearly between the nearest two.

// The source scaled to width x height without keeping its shape; an empty picture for an empty
// source or target size.
TBitmap24 StretchPicture(const TBitmap24& source, int width, int height);

// Draws the source scaled over rect of the target, cut at the target's edges.
void StretchDraw(TBitmap24& target, const TRect& rect, const TBitmap24& source);

// Where a sourceWidth x sourceHeight picture lands when scaled to fit an areaWidth x areaHeight
// area with its shape kept: the full width with equal bands at the top and bottom, or the full
// height with equal bands at the left and right. A band is half the unused length, rounded to
// the nearest whole pixel, halves to the even one, computed exactly. Empty for an empty side.
TRect FitRect(int sourceWidth, int sourceHeight, int areaWidth, int areaHeight);

// An areaWidth x areaHeight picture of the background colour with the source fitted into it
// (FitRect).
TBitmap24 FitPicture(const TBitmap24& source, int areaWidth, int areaHeight, TColor background);

}  // namespace quillon
