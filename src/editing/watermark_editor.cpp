/*
 * Keeps the watermark window's list of lines, each a stored watermark record paired with an
 * editable layer rectangle, an opacity and, for pictures, the decoded picture. Load builds the
 * lines from stored records. The Add, Delete, Up, Down and Set methods edit them through two
 * shared indexes: current_, the line the controls act on, and selected_, the line whose layer the
 * mouse and sliders act on, which is either -1 or equal to current_. Watermarks turns the lines
 * back into records, with each layer's place rounded. The free functions hold the drag geometry,
 * the time-range thumb limits and the colour box table, none of which use editor state.
 */
#include "editing/watermark_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/text.h"

namespace quillon {

namespace {

// Half of the smallest side a resize may leave, so a resized layer is never narrower or shorter
// than 4 pixels; moves are not limited by it.
constexpr double kMinLayerHalfSide = 2;
// Each scheme entry in the colour box is this bit ORed with a small index.
constexpr TColor kSchemeColor = 0x80000000u;

// True for an empty text and for one made only of spaces, tabs, carriage returns and line feeds;
// such a text gets no layer.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// A corner grip counts for both of its edges, so dragging a corner resizes both axes at once.
bool GrabsLeft(TLayerGrip grip) { return grip == lgLeft || grip == lgTopLeft || grip == lgBottomLeft; }
bool GrabsRight(TLayerGrip grip) { return grip == lgRight || grip == lgTopRight || grip == lgBottomRight; }
bool GrabsTop(TLayerGrip grip) { return grip == lgTop || grip == lgTopLeft || grip == lgTopRight; }
bool GrabsBottom(TLayerGrip grip) { return grip == lgBottom || grip == lgBottomLeft || grip == lgBottomRight; }

// One axis of a resize: the edges low and high after the grabbed ones moved.
void ResizeAxis(double& low, double& high, bool lowMoved, bool highMoved, double centre, bool keepCentre) {
  // An axis that none of the grip's edges touch keeps its edges, e.g. the horizontal axis under
  // lgTop.
  if (!lowMoved && !highMoved) return;
  if (keepCentre) {
    // With keepCentre, the half side is the moved edge's distance from the centre, and both edges
    // are set from it. Example: centre 50 and low dragged to 40 give half 10 and edges 40..60. Low
    // dragged past the centre to 55 gives -5, which is raised to 2, so the edges become 48..52.
    const double half = std::max(lowMoved ? centre - low : high - centre, kMinLayerHalfSide);
    low = centre - half;
    high = centre + half;
    return;
  }
  // Without keepCentre, only the moved edge is held back, at least 4 pixels from the other.
  // Example: with low 10 and high 20, dragging low to 18 stops it at 16.
  if (lowMoved) low = std::min(low, high - 2 * kMinLayerHalfSide);
  if (highMoved) high = std::max(high, low + 2 * kMinLayerHalfSide);
}

}  // namespace

int32_t RoundLayerValue(double value) {
  // std::nearbyint rounds in the current floating-point rounding mode; in the default mode halves
  // go to even, so 2.5 becomes 2 and 3.5 becomes 4.
  const double rounded = std::nearbyint(value);
  // Values at or past the int32 limits are clamped instead of cast, since casting an out-of-range
  // double is undefined. The negated comparisons also send NaN, for which every comparison is
  // false, to the maximum.
  if (!(rounded < static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    return std::numeric_limits<int32_t>::max();
  }
  if (!(rounded > static_cast<double>(std::numeric_limits<int32_t>::min()))) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(rounded);
}

// Clears both indexes first, so nothing from an earlier load stays current or selected; the lines
// keep the records' order, which is also the drawing order.
void TWatermarkEditor::Load(const std::vector<TWmRec>& watermarks, const TPictureReader& readPicture) {
  items_.clear();
  current_ = -1;
  selected_ = -1;
  for (const TWmRec& watermark : watermarks) {
    TWmItemRec item;
    item.Watermark = watermark;
    // A text line gets a layer only when its text holds something besides whitespace; its stored
    // place and size become the layer's unchanged.
    if (watermark.Kind == wkText && !IsBlank(watermark.Text)) {
      item.HasLayer = true;
      item.Layer = {static_cast<double>(watermark.TextLeft), static_cast<double>(watermark.TextTop),
                    static_cast<double>(watermark.TextWidth), static_cast<double>(watermark.TextHeight)};
      item.Opacity = watermark.TextOpacity;
    }
    // HasLayer is set only after readPicture returns, so a PictureError leaves the line without a
    // layer and with the reason in Problem. Any other exception leaves Load, with the lines read
    // so far already in items_.
    if (watermark.Kind == wkImage && !watermark.ImageFile.empty()) {
      try {
        item.Picture = readPicture(watermark.ImageFile);
        item.HasLayer = true;
        // The conversion draws the picture at its own size, whatever box the record holds.
        item.Layer = {static_cast<double>(watermark.ImageLeft), static_cast<double>(watermark.ImageTop),
                      static_cast<double>(item.Picture.Width()), static_cast<double>(item.Picture.Height())};
        item.Opacity = watermark.ImageOpacity;
      } catch (const PictureError& error) {
        item.Problem = error.what();
      }
    }
    // Every record gives one line, with or without a layer, so lines and records stay index for
    // index.
    items_.push_back(std::move(item));
  }
}

void TWatermarkEditor::Select(int line) {
  // An out-of-range line is ignored and changes neither index.
  if (line < 0 || line >= Count()) return;
  current_ = line;
  // A line without a layer becomes current with nothing selected, which keeps selected_ either -1
  // or equal to current_.
  selected_ = items_[static_cast<size_t>(line)].HasLayer ? line : -1;
}

int TWatermarkEditor::LayerAt(double x, double y, std::optional<int64_t> frameTimeUs) const {
  // Walks from the last line down because later lines are drawn over earlier ones, so the first
  // hit is the topmost.
  for (int line = Count() - 1; line >= 0; --line) {
    const TWmItemRec& item = items_[static_cast<size_t>(line)];
    if (!item.HasLayer || !item.Layer.Contains(x, y)) continue;
    // A layer out of its time range is not on show, but the selected one can still be taken.
    if (frameTimeUs && !ShownAt(item.Watermark, *frameTimeUs) && line != selected_) continue;
    return line;
  }
  return -1;
}

void TWatermarkEditor::AddText(const TTextLook& look, double centreX, double centreY, int opacity,
                               int32_t durationSeconds) {
  TWmItemRec item;
  item.Watermark.Kind = wkText;
  item.Watermark.Text = "Add Text";
  item.Watermark.Font = look.Font;
  item.Watermark.BackColor = look.BackColor;
  item.Watermark.HasBackColor = look.HasBackColor;
  item.Watermark.StartTime = 0;
  item.Watermark.EndTime = durationSeconds;
  item.HasLayer = true;
  // Opacity is clamped to 0..255, e.g. 300 becomes 255 and -5 becomes 0.
  item.Opacity = std::clamp(opacity, 0, 255);
  const TTextExtent extent = TextExtent(item.Watermark.Text, item.Watermark.Font);
  // The layer is centred on the given point at the text's extent; e.g. a 60 x 20 extent centred at
  // (100, 50) starts at (70, 40).
  item.Layer = {centreX - extent.Width / 2.0, centreY - extent.Height / 2.0, static_cast<double>(extent.Width),
                static_cast<double>(extent.Height)};
  items_.push_back(std::move(item));
  // The new line is both current and selected, so the text controls and FitTextLayer act on it at
  // once.
  current_ = selected_ = Count() - 1;
}

void TWatermarkEditor::AddImage(const std::string& path, TBitmap24 picture, double centreX, double centreY, int opacity,
                                int32_t durationSeconds) {
  TWmItemRec item;
  item.Watermark.Kind = wkImage;
  item.Watermark.ImageFile = path;
  item.Watermark.StartTime = 0;
  item.Watermark.EndTime = durationSeconds;
  item.HasLayer = true;
  item.Opacity = std::clamp(opacity, 0, 255);
  // The layer is built from the picture's size before the picture is moved into the item; picture
  // is not read after the move.
  item.Layer = {centreX - picture.Width() / 2.0, centreY - picture.Height() / 2.0, static_cast<double>(picture.Width()),
                static_cast<double>(picture.Height())};
  item.Picture = std::move(picture);
  items_.push_back(std::move(item));
  current_ = selected_ = Count() - 1;
}

void TWatermarkEditor::Delete() {
  if (current_ < 0 || current_ >= Count()) return;
  items_.erase(items_.begin() + current_);
  selected_ = -1;
  current_ = items_.empty() ? -1 : std::max(current_ - 1, 0);
}

bool TWatermarkEditor::Up() {
  if (selected_ < 0 || current_ <= 0) return false;
  std::swap(items_[static_cast<size_t>(current_)], items_[static_cast<size_t>(current_ - 1)]);
  // Both indexes follow the swapped line, so the same item stays current and selected.
  selected_ = --current_;
  return true;
}

bool TWatermarkEditor::Down() {
  // The last line cannot go down; the check on current_ + 1 keeps the swap inside the vector.
  if (selected_ < 0 || current_ < 0 || current_ + 1 >= Count()) return false;
  std::swap(items_[static_cast<size_t>(current_)], items_[static_cast<size_t>(current_ + 1)]);
  selected_ = ++current_;
  return true;
}

TWmItemRec* TWatermarkEditor::CurrentText() {
  if (current_ < 0 || current_ >= Count()) return nullptr;
  TWmItemRec& item = items_[static_cast<size_t>(current_)];
  // A current picture line yields null, so every text setter does nothing for it.
  return item.IsText() ? &item : nullptr;
}

void TWatermarkEditor::FitTextLayer(TWmItemRec& item) {
  // CurrentText has already made sure current_ is a line, so this test also rules out a cleared
  // selection. Only the width and height change; left, top and opacity stay.
  if (selected_ != current_) return;
  const TTextExtent extent = TextExtent(item.Watermark.Text, item.Watermark.Font);
  item.Layer.Width = extent.Width;
  item.Layer.Height = extent.Height;
}

void TWatermarkEditor::SetText(const std::string& text) {
  TWmItemRec* item = CurrentText();
  if (!item) return;
  item->Watermark.Text = text;
  // A line loaded with a blank text had no layer: typing a text gives it one where it was stored.
  if (!item->HasLayer && !IsBlank(text)) {
    item->HasLayer = true;
    item->Layer.Left = item->Watermark.TextLeft;
    item->Layer.Top = item->Watermark.TextTop;
    item->Opacity = item->Watermark.TextOpacity;
    selected_ = current_;
  }
  FitTextLayer(*item);
}

void TWatermarkEditor::SetFontName(const std::string& name) {
  if (TWmItemRec* item = CurrentText()) {
    item->Watermark.Font.Name = name;
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetFontSize(int size) {
  if (TWmItemRec* item = CurrentText()) {
    item->Watermark.Font.Size = size;
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetFontColor(TColor color) {
  if (TWmItemRec* item = CurrentText()) {
    item->Watermark.Font.Color = color;
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetStyle(TFontStyle flag, bool on) {
  if (TWmItemRec* item = CurrentText()) {
    uint8_t& style = item->Watermark.Font.Style;
    // The casts are needed because | and & promote to int. Example: Style 1 (bold) with fsItalic
    // turned on becomes 3; turning fsBold off then leaves 2.
    style = on ? static_cast<uint8_t>(style | flag) : static_cast<uint8_t>(style & ~flag);
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetBackColor(TColor color) {
  if (TWmItemRec* item = CurrentText()) {
    item->Watermark.BackColor = color;
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetHasBackColor(bool hasBackColor) {
  if (TWmItemRec* item = CurrentText()) {
    item->Watermark.HasBackColor = hasBackColor;
    FitTextLayer(*item);
  }
}

void TWatermarkEditor::SetOpacity(int opacity) {
  // Acts on the selected layer only; a current line with nothing selected keeps its opacity.
  if (selected_ >= 0) items_[static_cast<size_t>(selected_)].Opacity = std::clamp(opacity, 0, 255);
}

void TWatermarkEditor::SetTimeRange(int32_t startSecond, int32_t endSecond) {
  // Works on the current line even when it has no layer; both seconds are stored as given, with no
  // check of their order.
  if (current_ < 0 || current_ >= Count()) return;
  TWmRec& watermark = items_[static_cast<size_t>(current_)].Watermark;
  watermark.StartTime = startSecond;
  watermark.EndTime = endSecond;
}

void TWatermarkEditor::PlaceSelected(const TLayerRect& rect) {
  // The rect is stored as given, with no minimum size and no rounding.
  if (selected_ >= 0) items_[static_cast<size_t>(selected_)].Layer = rect;
}

bool TWatermarkEditor::SetSelectedLeft(int value, int maximum) {
  if (selected_ < 0) return false;
  TLayerRect& layer = items_[static_cast<size_t>(selected_)].Layer;
  // The check is on where the layer is now, not on value. A layer whose left rounds to -3, or past
  // maximum, refuses the slider; value itself is stored unchecked.
  const int32_t left = RoundLayerValue(layer.Left);
  if (left < 0 || left > maximum) return false;
  layer.Left = value;
  return true;
}

bool TWatermarkEditor::SetSelectedTop(int value, int maximum) {
  if (selected_ < 0) return false;
  TLayerRect& layer = items_[static_cast<size_t>(selected_)].Layer;
  const int32_t top = RoundLayerValue(layer.Top);
  if (top < 0 || top > maximum) return false;
  layer.Top = value;
  return true;
}

std::vector<TWmRec> TWatermarkEditor::Watermarks() const {
  // Each line gives one record, in line order; the copy keeps the text, font, colours and time
  // range.
  std::vector<TWmRec> watermarks;
  watermarks.reserve(items_.size());
  for (const TWmItemRec& item : items_) {
    TWmRec watermark = item.Watermark;
    // A text layer's rounded place goes to the Text fields and a picture layer's to the Image
    // fields, including any width and height a resize gave it. Lines without a layer, such as a
    // picture whose file could not be read, keep their loaded values.
    if (item.HasLayer && item.IsText()) {
      watermark.TextLeft = RoundLayerValue(item.Layer.Left);
      watermark.TextTop = RoundLayerValue(item.Layer.Top);
      watermark.TextWidth = RoundLayerValue(item.Layer.Width);
      watermark.TextHeight = RoundLayerValue(item.Layer.Height);
      watermark.TextOpacity = item.Opacity;
    } else if (item.HasLayer) {
      watermark.ImageLeft = RoundLayerValue(item.Layer.Left);
      watermark.ImageTop = RoundLayerValue(item.Layer.Top);
      watermark.ImageWidth = RoundLayerValue(item.Layer.Width);
      watermark.ImageHeight = RoundLayerValue(item.Layer.Height);
      watermark.ImageOpacity = item.Opacity;
    }
    watermarks.push_back(std::move(watermark));
  }
  return watermarks;
}

TLayerRect DragLayer(const TLayerRect& start, TLayerGrip grip, double dx, double dy, bool keepCentre) {
  // lgNone returns start unchanged; lgMove shifts the whole rect by dx, dy, keeping its size, with
  // no limit on where it goes.
  if (grip == lgNone) return start;
  if (grip == lgMove) return {start.Left + dx, start.Top + dy, start.Width, start.Height};
  // Each edge starts from start, plus the drag only on grabbed edges, so every call works from the
  // press position rather than from the last mouse step.
  double left = start.Left + (GrabsLeft(grip) ? dx : 0);
  double right = start.Right() + (GrabsRight(grip) ? dx : 0);
  double top = start.Top + (GrabsTop(grip) ? dy : 0);
  double bottom = start.Bottom() + (GrabsBottom(grip) ? dy : 0);
  // The centre comes from start, so a keepCentre resize stays centred where the layer was when
  // pressed. Example: start {10, 10, 20, 20}, lgRight, dx -30 gives right 0, which is raised to
  // left + 4, so the width is 4. With keepCentre, centre 20 and half max(-20, 2) give 18..22.
  ResizeAxis(left, right, GrabsLeft(grip), GrabsRight(grip), start.Left + start.Width / 2, keepCentre);
  ResizeAxis(top, bottom, GrabsTop(grip), GrabsBottom(grip), start.Top + start.Height / 2, keepCentre);
  return {left, top, right - left, bottom - top};
}

TRangeThumbs MoveLowerThumb(TRangeThumbs thumbs, int value, int maximum) {
  // Lower is clamped between 0 and min(Upper, maximum) - 1; e.g. Upper 10, maximum 20 and value 15
  // give 9. When that upper bound is below 0, Lower becomes 0 anyway.
  thumbs.Lower = std::max(0, std::min(value, std::min(thumbs.Upper, maximum) - 1));
  return thumbs;
}

TRangeThumbs MoveUpperThumb(TRangeThumbs thumbs, int value, int maximum) {
  // Upper is made at least Lower + 1 and then at most maximum, so maximum wins when the two clash;
  // e.g. Lower 5, value 3 and maximum 20 give 6.
  thumbs.Upper = std::min(maximum, std::max(value, thumbs.Lower + 1));
  return thumbs;
}

const std::vector<TColorEntry>& ColorBoxEntries() {
  // A function-local static, built on the first call and shared after that. kDefaultBackColorEntry
  // and kDefaultFontColorEntry index this order (2 and 12), so an entry inserted before them
  // shifts those defaults.
  static const std::vector<TColorEntry> entries = {
      {"Black", RgbColor(0, 0, 0)},
      {"Maroon", RgbColor(128, 0, 0)},
      {"Green", RgbColor(0, 128, 0)},
      {"Olive", RgbColor(128, 128, 0)},
      {"Navy", RgbColor(0, 0, 128)},
      {"Purple", RgbColor(128, 0, 128)},
      {"Teal", RgbColor(0, 128, 128)},
      {"Gray", RgbColor(128, 128, 128)},
      {"Silver", RgbColor(192, 192, 192)},
      {"Red", RgbColor(255, 0, 0)},
      {"Lime", RgbColor(0, 255, 0)},
      {"Yellow", RgbColor(255, 255, 0)},
      {"Blue", RgbColor(0, 0, 255)},
      {"Fuchsia", RgbColor(255, 0, 255)},
      {"Aqua", RgbColor(0, 255, 255)},
      {"White", RgbColor(255, 255, 255)},
      {"Money Green", RgbColor(192, 220, 192)},
      {"Sky Blue", RgbColor(166, 202, 240)},
      {"Cream", RgbColor(255, 251, 240)},
      {"Medium Gray", RgbColor(160, 160, 164)},
      {"Scroll Bar", kSchemeColor | 0},
      {"Background", kSchemeColor | 1},
      {"Active Caption", kSchemeColor | 2},
      {"Inactive Caption", kSchemeColor | 3},
      {"Menu", kSchemeColor | 4},
      {"Window", kSchemeColor | 5},
      {"Window Frame", kSchemeColor | 6},
      {"Menu Text", kSchemeColor | 7},
      {"Window Text", kSchemeColor | 8},
      {"Caption Text", kSchemeColor | 9},
      {"Active Border", kSchemeColor | 10},
      {"Inactive Border", kSchemeColor | 11},
      {"Application Workspace", kSchemeColor | 12},
      {"Highlight", kSchemeColor | 13},
      {"Highlight Text", kSchemeColor | 14},
      {"Button Face", kSchemeColor | 15},
      {"Button Shadow", kSchemeColor | 16},
      {"Gray Text", kSchemeColor | 17},
      {"Button Text", kSchemeColor | 18},
      {"Inactive Caption Text", kSchemeColor | 19},
      {"Button Highlight", kSchemeColor | 20},
      {"3D Dark Shadow", kSchemeColor | 21},
      {"3D Light", kSchemeColor | 22},
      {"Info Text", kSchemeColor | 23},
      {"Info Background", kSchemeColor | 24},
      {"Hot Light", kSchemeColor | 26},
      {"Gradient Active Caption", kSchemeColor | 27},
      {"Gradient Inactive Caption", kSchemeColor | 28},
      {"Menu Highlight", kSchemeColor | 29},
      {"Menu Bar", kSchemeColor | 30},
  };
  return entries;
}

int ColorBoxIndex(TColor color) {
  const std::vector<TColorEntry>& entries = ColorBoxEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Returns the first matching entry. A scheme entry matches only a colour that carries the
    // scheme bit and the same index.
    if (entries[i].Color == color) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace quillon
