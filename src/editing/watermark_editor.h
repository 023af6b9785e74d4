#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/compositor.h"
#include "editing/effects.h"
#include "editing/text_renderer.h"
#include "platform/bitmap.h"

namespace quillon {

// The watermark window's working lines, without a display. Every place and size is in pixels of
// the source's decoded frame, the frame the conversion draws on; the preview draws the lines
// with the conversion's own compositor (Watermarks()), so it shows what the conversion writes.

// A layer's place over the frame; fractional while the mouse places it, rounded when stored.
struct TLayerRect {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;

  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  bool Contains(double x, double y) const { return x >= Left && x < Right() && y >= Top && y < Bottom(); }
  bool operator==(const TLayerRect&) const = default;
};

// What the text controls show: the font, its background colour and whether the box is filled.
struct TTextLook {
  TFont Font;
  TColor BackColor = kDefaultWatermarkBackColor;
  bool HasBackColor = true;
};

// One line: the watermark as OK will store it, and its layer in the preview.
struct TWmItemRec {
  TWmRec Watermark;  // text or file, font, colours, kind, time range; place and opacity as loaded
  bool HasLayer = false;
  TLayerRect Layer;
  int Opacity = kDefaultWatermarkOpacity;
  TBitmap24 Picture;    // a picture line's content
  std::string Problem;  // why a stored picture could not be read; such a line is kept as it was

  bool IsText() const { return Watermark.Kind == wkText; }
  // What the list shows: the text, or the picture file's path.
  const std::string& LineText() const { return IsText() ? Watermark.Text : Watermark.ImageFile; }
};

// What a mouse press grabs of the selected layer.
enum TLayerGrip {
  lgNone,
  lgMove,
  lgLeft,
  lgTop,
  lgRight,
  lgBottom,
  lgTopLeft,
  lgTopRight,
  lgBottomLeft,
  lgBottomRight
};

class TWatermarkEditor {
public:
  // The lines of the stored watermarks, in their order, none current. A text whose text is blank
  // gets no layer; a picture file that cannot be read keeps its line, marked with the reason,
  // without a layer, and is stored again as it was.
  void Load(const std::vector<TWmRec>& watermarks, const TPictureReader& readPicture);

  int Count() const { return static_cast<int>(items_.size()); }
  const TWmItemRec& Item(int line) const { return items_.at(static_cast<size_t>(line)); }
  // The current line, -1 for none.
  int Current() const { return current_; }
  // The line whose layer is selected, -1 for none; when there is one it is the current line.
  int Selected() const { return selected_; }
  // A click on a line or on its layer: the line becomes current and its layer, when it has one,
  // selected.
  void Select(int line);
  // A click in the preview beside every layer: no layer is selected, the current line stays.
  void ClearSelection() { selected_ = -1; }
  // The topmost layer at (x, y) among those shown at the frame time (all when it is not known),
  // or -1.
  int LayerAt(double x, double y, std::optional<int64_t> frameTimeUs) const;

  // New lines at the end, current and selected, centred on (centreX, centreY), shown from second
  // 0 to durationSeconds. A text reads "Add Text" in the look given, as large as the text.
  void AddText(const TTextLook& look, double centreX, double centreY, int opacity, int32_t durationSeconds);
  void AddImage(const std::string& path, TBitmap24 picture, double centreX, double centreY, int opacity,
                int32_t durationSeconds);
  // Removes the current line; the line above becomes current (the first when the first went),
  // and no layer is selected.
  void Delete();
  // With a selected layer, moves its line one up or down in the drawing order (later lines are
  // drawn over earlier ones); false when it cannot move.
  bool Up();
  bool Down();

  // The text controls: each stores its value in the current line's text and, when its layer is
  // selected, makes the layer the size of the text again (keeping its left, top and opacity).
  // Nothing happens without a current text line.
  void SetText(const std::string& text);
  void SetFontName(const std::string& name);
  void SetFontSize(int size);
  void SetFontColor(TColor color);
  void SetStyle(TFontStyle flag, bool on);
  void SetBackColor(TColor color);
  void SetHasBackColor(bool hasBackColor);

  // The selected layer's opacity (0..255).
  void SetOpacity(int opacity);
  // The current line's time range in whole seconds.
  void SetTimeRange(int32_t startSecond, int32_t endSecond);

  // The selected layer's place.
  void PlaceSelected(const TLayerRect& rect);
  // The position sliders (0..maximum): the selected layer's left or top becomes value, unless its
  // rounded left or top lies outside the slider's range (false then).
  bool SetSelectedLeft(int value, int maximum);
  bool SetSelectedTop(int value, int maximum);

  // The watermarks as OK stores them now, and as the preview draws them: each layer's place
  // rounded and its opacity; a line without a layer as it was loaded.
  std::vector<TWmRec> Watermarks() const;

private:
  TWmItemRec* CurrentText();
  void FitTextLayer(TWmItemRec& item);

  std::vector<TWmItemRec> items_;
  int current_ = -1;
  int selected_ = -1;
};

// Rounds halves to even, as every stored place is rounded.
int32_t RoundLayerValue(double value);

// The layer's place after the mouse moved by dx, dy with grip held since the place was start.
// keepCentre (Ctrl held while resizing) moves the opposite edge the other way, so the centre
// stays. A layer is never less than 4 pixels either way (half sides of 2).
TLayerRect DragLayer(const TLayerRect& start, TLayerGrip grip, double dx, double dy, bool keepCentre);

// The two thumbs of the time range, 0..maximum: the lower stays at most upper - 1, the upper at
// least lower + 1 and at most maximum.
struct TRangeThumbs {
  int Lower = 0;
  int Upper = 0;
  bool operator==(const TRangeThumbs&) const = default;
};
TRangeThumbs MoveLowerThumb(TRangeThumbs thumbs, int value, int maximum);
TRangeThumbs MoveUpperThumb(TRangeThumbs thumbs, int value, int maximum);

// The colour boxes' entries: the sixteen standard colours, money green, sky blue, cream and
// medium gray, then the desktop scheme's colours.
struct TColorEntry {
  const char* Name;
  TColor Color;
};
const std::vector<TColorEntry>& ColorBoxEntries();
// The entry showing a colour, -1 when none does.
int ColorBoxIndex(TColor color);
inline constexpr int kDefaultBackColorEntry = 2;   // green
inline constexpr int kDefaultFontColorEntry = 12;  // blue

// The font size box: 7 to 70, 26 at first.
inline constexpr int kSmallestFontSize = 7;
inline constexpr int kLargestFontSize = 70;

// The effect sliders' ranges.
struct TEffectRange {
  int Minimum;
  int Maximum;
};
inline constexpr TEffectRange kBrightnessRange{0, 512};
inline constexpr TEffectRange kContrastRange{-100, 100};
inline constexpr TEffectRange kSaturationRange{0, 512};
inline constexpr TEffectRange kExposureRange{-255, 512};

}  // namespace quillon
