#pragma once

#include <cstdint>
#include <string>

#include "app/file_record.h"
#include "platform/bitmap.h"

namespace quillon {

// The crop window's arithmetic, without a display. Window coordinates are pixels of the preview
// area; margins are preview pixels until OK scales them to the source.

inline constexpr int kCropAreaWidth = 370;
inline constexpr int kCropAreaHeight = 253;
inline constexpr TColor kCropAreaColor = RgbColor(166, 202, 240);
// The rectangle is never smaller than this either way.
inline constexpr int kMinCropSide = 10;

// Where the picture lies in the area: scaled to fit, up or down, keeping its shape, and centred,
// the margin on each side rounded (halves to even).
TRect FitCropPicture(int sourceWidth, int sourceHeight, int areaWidth, int areaHeight);

enum TCropSide { csUp, csLeft, csDown, csRight };

struct TCropMargins {
  int Up = 0;
  int Left = 0;
  int Down = 0;
  int Right = 0;

  int& operator[](TCropSide side);
  int operator[](TCropSide side) const;
  bool operator==(const TCropMargins&) const = default;
};

// What a mouse press grabs of the rectangle: one of the eight handles, the inside (to move it),
// or nothing.
enum TCropGrip { cgNone, cgMove, cgLeft, cgTop, cgRight, cgBottom, cgTopLeft, cgTopRight, cgBottomLeft, cgBottomRight };

// The crop rectangle over the fitted picture and the margins it leaves. The margins are never
// negative and the rectangle stays inside the picture, at least kMinCropSide each way (a picture
// smaller than that keeps a rectangle of its own size).
class TCropFrame {
public:
  TCropFrame() = default;
  explicit TCropFrame(const TRect& picture);

  const TRect& Picture() const { return picture_; }
  // The last accepted margins.
  const TCropMargins& Margins() const { return margins_; }
  // The rectangle's outer bounds in window coordinates.
  TRect Bounds() const;

  // The margins as stored (the "Entered" fields), taken as far as the picture allows.
  void SetMargins(const TCropMargins& margins);
  // A spin box moved to value; returns what the box shows afterwards. A negative value counts
  // as 0. A change that would leave the rectangle under kMinCropSide high (Up, Down) or wide
  // (Left, Right) is refused unless it makes the rectangle larger: the box goes back to the last
  // accepted value.
  int ChangeMargin(TCropSide side, int value);
  void Reset() { margins_ = {}; }

  // The mouse moved by dx, dy since the press that grabbed grip, when the rectangle had the
  // bounds start: a move keeps the size and stops at the picture's edges, a handle moves its edges
  // as far as the picture's edge and the minimum size allow. The margins follow.
  void Drag(TCropGrip grip, const TRect& start, int dx, int dy);

  // The grip at (x, y): the 5 x 5 handles on the dotted frame (2 pixels inside the bounds) with a
  // pixel to spare around each, else the inside.
  TCropGrip GripAt(int x, int y) const;
  // The eight handles, for drawing.
  static TRect HandleRect(const TRect& bounds, TCropGrip grip);

private:
  TRect picture_;
  TCropMargins margins_;
};

// The even number a margin scaled to source pixels is stored as: rounded (halves to even), then
// halved with truncation and doubled, so never above the rounded value.
int EvenCropMargin(double scaled);

// What OK stores: the margins as entered and, scaled to a source of sourceWidth x sourceHeight
// and made even, the crop itself. Without a source picture (no video, or a file that did not
// open) all eight fields become 0.
void StoreCrop(TlvFilesRecord& record, const TCropMargins& margins, const TRect& picture, int sourceWidth,
               int sourceHeight);

// The hidden zoom choice ("Full screen", "Letterbox"): "full" is item 0, "lbox" item 1, "orig"
// and "cent" none (-1), anything else item 0. OK writes item 0 as "full", item 1 as "lbox" and
// leaves the mode as it was with none.
int ZoomChoiceOf(const std::string& zoomMode);
void StoreZoomChoice(int choice, std::string& zoomMode);

// "Length:" as the window opens: the duration in seconds and milliseconds, "2.040 Second".
std::string CropLengthText(int64_t durationUs);

}  // namespace quillon
