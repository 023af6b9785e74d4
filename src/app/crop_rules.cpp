/*
 * Holds the crop window's geometry and the conversions between screen and source. FitCropPicture
 * fits the source into the drawing area. TCropFrame keeps that picture rectangle and four margins;
 * SetMargins, ChangeMargin and Drag all keep the crop at least kMinCropSide wide and high.
 * HandleRect and GripAt turn a mouse point into the grip it is on. StoreCrop writes the margins
 * into a record, both as entered and scaled to source pixels rounded to even; the zoom and length
 * helpers map record values to the controls.
 */
#include "app/crop_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text.h"

namespace quillon {

namespace {

// lo wins when the range is empty.
int Clamp(int value, int lo, int hi) { return std::max(lo, std::min(value, hi)); }

// With the default rounding mode, nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
// Values beyond the int range, and NaN, come back as the int limits.
int RoundHalfEven(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded < static_cast<double>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  if (!(rounded > static_cast<double>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
  return static_cast<int>(rounded);
}

bool IsVertical(TCropSide side) { return side == csUp || side == csDown; }

}  // namespace

// For example, a 640×360 source in a 320×240 area gives a = 2 and b = 1.5. Since a ≥ b, c = (240 −
// 180) / 2 = 30, and the result is {0, 30, 320, 210}, centred with equal bars. Any size that is
// not positive gives an empty rectangle.
TRect FitCropPicture(int sourceWidth, int sourceHeight, int areaWidth, int areaHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  const double a = static_cast<double>(sourceWidth) / areaWidth;
  const double b = static_cast<double>(sourceHeight) / areaHeight;
  if (a >= b) {
    const int c = RoundHalfEven((areaHeight - sourceHeight / a) / 2);
    return {0, c, areaWidth, areaHeight - c};
  }
  const int c = RoundHalfEven((areaWidth - sourceWidth / b) / 2);
  return {c, 0, areaWidth - c, areaHeight};
}

int& TCropMargins::operator[](TCropSide side) {
  switch (side) {
    case csUp:
      return Up;
    case csLeft:
      return Left;
    case csDown:
      return Down;
    case csRight:
      return Right;
  }
  // Reached only for a value outside the enum; such a value maps to Up.
  return Up;
}

// The const version reuses the non-const one and only reads the reference it returns.
int TCropMargins::operator[](TCropSide side) const { return const_cast<TCropMargins&>(*this)[side]; }

TCropFrame::TCropFrame(const TRect& picture) : picture_(picture) {}

TRect TCropFrame::Bounds() const {
  return {picture_.Left + margins_.Left, picture_.Top + margins_.Up, picture_.Right - margins_.Right,
          picture_.Bottom - margins_.Down};
}

void TCropFrame::SetMargins(const TCropMargins& margins) {
  const int height = picture_.Height();
  const int width = picture_.Width();
  // Up is limited first and Down gets only what remains, so Up wins over Down and Left over Right.
  // On a picture smaller than kMinCropSide, Clamp's low bound makes every margin 0.
  margins_.Up = Clamp(margins.Up, 0, height - kMinCropSide);
  margins_.Down = Clamp(margins.Down, 0, height - kMinCropSide - margins_.Up);
  margins_.Left = Clamp(margins.Left, 0, width - kMinCropSide);
  margins_.Right = Clamp(margins.Right, 0, width - kMinCropSide - margins_.Left);
}

int TCropFrame::ChangeMargin(TCropSide side, int value) {
  // A negative value counts as 0. Shrinking a margin is always accepted. Growing one is refused,
  // returning the old value, when the frame is already at or below the minimum or would fall below
  // it. For example, an extent of 40 with old 10 and value 30 gives 20.
  value = std::max(value, 0);
  const int old = margins_[side];
  const int extent = IsVertical(side) ? picture_.Height() - margins_.Up - margins_.Down
                                      : picture_.Width() - margins_.Left - margins_.Right;
  // The sum is taken in 64 bits so that a huge value cannot overflow.
  const int64_t newExtent = int64_t{extent} + old - value;
  if (value >= old && (extent <= kMinCropSide || newExtent < kMinCropSide)) return old;
  margins_[side] = value;
  return value;
}

// start is the frame when the drag began and dx and dy are the total offsets from it, so repeated
// calls do not add up rounding. A move keeps the size inside the picture; an edge stops
// kMinCropSide short of the opposite edge.
void TCropFrame::Drag(TCropGrip grip, const TRect& start, int dx, int dy) {
  const TRect& p = picture_;
  TRect r = start;
  if (grip == cgMove) {
    r.Left = Clamp(start.Left + dx, p.Left, p.Right - start.Width());
    r.Top = Clamp(start.Top + dy, p.Top, p.Bottom - start.Height());
    r.Right = r.Left + start.Width();
    r.Bottom = r.Top + start.Height();
  }
  if (grip == cgLeft || grip == cgTopLeft || grip == cgBottomLeft)
    r.Left = Clamp(start.Left + dx, p.Left, start.Right - kMinCropSide);
  if (grip == cgRight || grip == cgTopRight || grip == cgBottomRight)
    r.Right = Clamp(start.Right + dx, start.Left + kMinCropSide, p.Right);
  if (grip == cgTop || grip == cgTopLeft || grip == cgTopRight)
    r.Top = Clamp(start.Top + dy, p.Top, start.Bottom - kMinCropSide);
  if (grip == cgBottom || grip == cgBottomLeft || grip == cgBottomRight)
    r.Bottom = Clamp(start.Bottom + dy, start.Top + kMinCropSide, p.Bottom);
  if (grip == cgNone) return;
  // The margins are recomputed from the dragged rectangle and never go below 0.
  margins_.Up = std::max(r.Top - p.Top, 0);
  margins_.Left = std::max(r.Left - p.Left, 0);
  margins_.Down = std::max(p.Bottom - r.Bottom, 0);
  margins_.Right = std::max(p.Right - r.Right, 0);
}

// Each handle is a 5×5 square centred on the dotted frame's lines, which sit 2 pixels inside the
// left and top edges and 3 pixels inside the right and bottom edges.
TRect TCropFrame::HandleRect(const TRect& bounds, TCropGrip grip) {
  // The dotted frame's lines.
  const int left = bounds.Left + 2;
  const int right = bounds.Right - 3;
  const int top = bounds.Top + 2;
  const int bottom = bounds.Bottom - 3;
  const int middleX = (left + right) / 2;
  const int middleY = (top + bottom) / 2;
  int x = middleX;
  int y = middleY;
  switch (grip) {
    case cgLeft:
      x = left;
      break;
    case cgRight:
      x = right;
      break;
    case cgTop:
      y = top;
      break;
    case cgBottom:
      y = bottom;
      break;
    case cgTopLeft:
      x = left;
      y = top;
      break;
    case cgTopRight:
      x = right;
      y = top;
      break;
    case cgBottomLeft:
      x = left;
      y = bottom;
      break;
    case cgBottomRight:
      x = right;
      y = bottom;
      break;
    case cgNone:
    case cgMove:
      return {};
  }
  return {x - 2, y - 2, x + 3, y + 3};
}

TCropGrip TCropFrame::GripAt(int x, int y) const {
  const TRect bounds = Bounds();
  // Corners before edges: on a small rectangle they overlap.
  for (TCropGrip grip : {cgTopLeft, cgTopRight, cgBottomLeft, cgBottomRight, cgLeft, cgRight, cgTop, cgBottom}) {
    const TRect handle = HandleRect(bounds, grip);
    // The hit area reaches one pixel beyond the handle on every side, so it is 7×7.
    if (x >= handle.Left - 1 && x < handle.Right + 1 && y >= handle.Top - 1 && y < handle.Bottom + 1) return grip;
  }
  if (x >= bounds.Left && x < bounds.Right && y >= bounds.Top && y < bounds.Bottom) return cgMove;
  return cgNone;
}

// The value is rounded, then truncated to even toward zero: 7.6 gives 8, 6.6 gives 6, and −3 gives
// −2.
int EvenCropMargin(double scaled) { return RoundHalfEven(scaled) / 2 * 2; }

void StoreCrop(TlvFilesRecord& record, const TCropMargins& margins, const TRect& picture, int sourceWidth,
               int sourceHeight) {
  // A source without a size or an empty picture clears all eight crop fields.
  if (sourceWidth <= 0 || sourceHeight <= 0 || picture.Empty()) {
    record.CropTopEntered = record.CropLeftEntered = record.CropBottomEntered = record.CropRightEntered = 0;
    record.CropTop = record.CropLeft = record.CropBottom = record.CropRight = 0;
    return;
  }
  record.CropTopEntered = margins.Up;
  record.CropLeftEntered = margins.Left;
  record.CropBottomEntered = margins.Down;
  record.CropRightEntered = margins.Right;
  // For example, a 1280-pixel-high source shown 240 high gives 5.333 source pixels per screen
  // pixel, so a top margin of 15 stores 80.
  const double vertical = static_cast<double>(sourceHeight) / picture.Height();
  const double horizontal = static_cast<double>(sourceWidth) / picture.Width();
  record.CropTop = EvenCropMargin(margins.Up * vertical);
  record.CropBottom = EvenCropMargin(margins.Down * vertical);
  record.CropLeft = EvenCropMargin(margins.Left * horizontal);
  record.CropRight = EvenCropMargin(margins.Right * horizontal);
}

int ZoomChoiceOf(const std::string& zoomMode) {
  // "lbox" gives 1, "orig" or "cent" gives −1, and anything else gives 0, "full" and "" included.
  if (zoomMode == "lbox") return 1;
  if (zoomMode == "orig" || zoomMode == "cent") return -1;
  return 0;
}

void StoreZoomChoice(int choice, std::string& zoomMode) {
  // Any other choice leaves zoomMode as it was, so −1 keeps "orig" or "cent".
  if (choice == 0) zoomMode = "full";
  if (choice == 1) zoomMode = "lbox";
}

std::string CropLengthText(int64_t durationUs) {
  const int64_t us = std::max<int64_t>(durationUs, 0);
  // Negative durations show as 0. The milliseconds are padded to three digits: 61,005,000 µs gives
  // "61.005 Second".
  return Format("%lld.%.3d Second", static_cast<long long>(us / 1000000), static_cast<int>(us % 1000000 / 1000));
}

}  // namespace quillon
