/*
 * Checks the watermark editor and its helper functions. Each editor test first calls Load with
 * stored records and a picture reader, then acts on the current or selected line through the
 * editor, and reads the results back through Watermarks() and Item(). Text boxes are measured with
 * TextExtent, and pictures take the size of the bitmap that was read. Free functions are checked
 * on their own: layer dragging, the range thumbs and the colour list.
 */
#include "editing/watermark_editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillon {
namespace {

// A blue 26-point font with style 0; the font-size checks compare against this 26.
TTextLook Look() {
  TTextLook look;
  look.Font = {"DejaVu Sans", 26, 0, RgbColor(0, 0, 255)};
  return look;
}

// Pictures by name, as a folder would hold them; any other name cannot be read.
TPictureReader Pictures(std::map<std::string, TBitmap24> pictures) {
  // The map is moved into the reader. Any other path throws, and the message names the path, so an
  // unreadable picture can be recognised by its file name in the item's Problem.
  return [pictures = std::move(pictures)](const std::string& path) {
    const auto found = pictures.find(path);
    if (found == pictures.end()) throw PictureError("Cannot read the picture file \"" + path + "\"");
    return found->second;
  };
}

// The 50x20 box is set by hand rather than measured, so a width that differs from 50 shows that
// the editor measured the text again. The opacity of 90 and the end time of 9 mark values that an
// edit must leave alone.
TWmRec StoredText(const std::string& text, int left, int top) {
  TWmRec watermark;
  watermark.Text = text;
  watermark.Font = Look().Font;
  watermark.TextLeft = left;
  watermark.TextTop = top;
  watermark.TextWidth = 50;
  watermark.TextHeight = 20;
  watermark.TextOpacity = 90;
  watermark.EndTime = 9;
  return watermark;
}

TEST(WatermarkEditor, NewTextIsCentredAndStoredWithTheLookAndSlider) {
  TWatermarkEditor editor;
  editor.Load({}, Pictures({}));
  EXPECT_EQ(editor.Count(), 0);
  EXPECT_TRUE(editor.Watermarks().empty());

  TTextLook look = Look();
  look.HasBackColor = false;
  // The last four arguments come back as the box's centre, the opacity and the end time; the start
  // time stays 0.
  editor.AddText(look, 360, 288, 60, 12);
  ASSERT_EQ(editor.Count(), 1);
  EXPECT_EQ(editor.Current(), 0);
  EXPECT_EQ(editor.Selected(), 0);
  const TTextExtent extent = TextExtent("Add Text", look.Font);
  const TWmRec stored = editor.Watermarks()[0];
  EXPECT_EQ(stored.Kind, wkText);
  EXPECT_EQ(stored.Text, "Add Text");
  EXPECT_EQ(stored.TextWidth, extent.Width);
  EXPECT_EQ(stored.TextHeight, extent.Height);
  // The tolerance of 1 allows for halving an odd extent: with a width of 101, a left of 310 puts
  // the centre at 360.5.
  EXPECT_NEAR(stored.TextLeft + stored.TextWidth / 2.0, 360, 1);
  EXPECT_NEAR(stored.TextTop + stored.TextHeight / 2.0, 288, 1);
  EXPECT_EQ(stored.TextOpacity, 60);
  EXPECT_FALSE(stored.HasBackColor);
  EXPECT_EQ(stored.Font.Size, 26);
  EXPECT_EQ(stored.StartTime, 0);
  EXPECT_EQ(stored.EndTime, 12);
}

TEST(WatermarkEditor, TextControlsStoreAndResizeTheSelectedLayerOnly) {
  TWatermarkEditor editor;
  editor.Load({StoredText("Hello", 10, 20), StoredText("   ", 30, 40)}, Pictures({}));
  EXPECT_TRUE(editor.Item(0).HasLayer);
  EXPECT_FALSE(editor.Item(1).HasLayer);  // a blank text has no layer
  EXPECT_EQ(editor.Item(0).Layer, (TLayerRect{10, 20, 50, 20}));

  // Load makes no line current, so the setter stores nothing.
  editor.SetFontSize(40);  // no current line: nothing stored
  EXPECT_EQ(editor.Watermarks()[0].Font.Size, 26);

  editor.Select(0);
  editor.SetFontSize(40);
  editor.SetStyle(fsBold, true);
  TFont font = Look().Font;
  font.Size = 40;
  font.Style = fsBold;
  const TTextExtent extent = TextExtent("Hello", font);
  TWmRec stored = editor.Watermarks()[0];
  EXPECT_EQ(stored.Font.Size, 40);
  EXPECT_EQ(stored.Font.Style, fsBold);
  EXPECT_EQ(stored.TextWidth, extent.Width);  // the box follows the text again
  EXPECT_EQ(stored.TextLeft, 10);
  EXPECT_EQ(stored.TextOpacity, 90);

  // Because the layer is not remade, SetText stores the new text but keeps the width measured for
  // "Hello".
  editor.ClearSelection();  // the line stays current, its layer is not re-made
  editor.SetText("Hello world");
  stored = editor.Watermarks()[0];
  EXPECT_EQ(stored.Text, "Hello world");
  EXPECT_EQ(stored.TextWidth, extent.Width);

  editor.Select(1);
  EXPECT_EQ(editor.Selected(), -1);
  // Typing into the blank line builds its layer at the stored left of 30, measures its width and
  // selects it.
  editor.SetText("Typed");  // the blank line gets a layer where it was stored
  EXPECT_EQ(editor.Selected(), 1);
  EXPECT_EQ(editor.Watermarks()[1].TextLeft, 30);
  EXPECT_EQ(editor.Watermarks()[1].TextWidth, TextExtent("Typed", Look().Font).Width);
}

TEST(WatermarkEditor, OpacityAndTimeRangeBelongToTheirLine) {
  TWatermarkEditor editor;
  editor.Load({StoredText("One", 0, 0), StoredText("Two", 0, 40)}, Pictures({}));
  editor.Select(0);
  editor.SetOpacity(200);
  editor.SetTimeRange(10, 11);
  editor.Select(1);
  // This line's opacity is stored as 255, so 300 is capped rather than kept.
  editor.SetOpacity(300);
  editor.Select(0);
  EXPECT_EQ(editor.Item(0).Opacity, 200);
  const std::vector<TWmRec> stored = editor.Watermarks();
  EXPECT_EQ(stored[0].TextOpacity, 200);
  EXPECT_EQ(stored[1].TextOpacity, 255);
  EXPECT_EQ(stored[0].StartTime, 10);
  EXPECT_EQ(stored[0].EndTime, 11);
  EXPECT_EQ(stored[1].EndTime, 9);
}

TEST(WatermarkEditor, UpDownAndDelete) {
  TWatermarkEditor editor;
  editor.Load({StoredText("A", 0, 0), StoredText("B", 0, 0), StoredText("C", 0, 0)}, Pictures({}));
  const auto order = [&] {
    std::string texts;
    for (const TWmRec& w : editor.Watermarks()) texts += w.Text;
    return texts;
  };
  EXPECT_FALSE(editor.Up());  // nothing selected
  editor.Select(0);
  EXPECT_FALSE(editor.Up());  // the first line
  editor.Select(2);
  EXPECT_FALSE(editor.Down());  // the last line
  EXPECT_EQ(order(), "ABC");
  // C at index 2 swaps with B above it, and both the current line and the selection follow C to
  // index 1.
  EXPECT_TRUE(editor.Up());
  EXPECT_EQ(order(), "ACB");
  EXPECT_EQ(editor.Current(), 1);
  EXPECT_EQ(editor.Selected(), 1);
  EXPECT_TRUE(editor.Down());
  EXPECT_EQ(order(), "ABC");

  editor.Select(0);
  editor.Delete();  // the first went: the new first is current, nothing selected
  EXPECT_EQ(order(), "BC");
  EXPECT_EQ(editor.Current(), 0);
  EXPECT_EQ(editor.Selected(), -1);
  // In "BC", deleting C leaves B current at index 0; deleting B empties the list and sets current
  // to -1.
  editor.Select(1);
  editor.Delete();
  EXPECT_EQ(editor.Current(), 0);
  editor.Delete();
  EXPECT_EQ(editor.Current(), -1);
  EXPECT_TRUE(editor.Watermarks().empty());
  editor.Delete();  // nothing left: nothing happens
}

TEST(WatermarkEditor, PicturesTheirOwnSizeAndUnreadableOnesKeptAsTheyWere) {
  TWmRec logo;
  logo.Kind = wkImage;
  logo.ImageFile = "/pictures/logo.bmp";
  logo.ImageLeft = 5;
  logo.ImageTop = 6;
  logo.ImageWidth = 300;  // a box the picture does not fill
  logo.ImageHeight = 300;
  logo.ImageOpacity = 70;
  TWmRec gone = logo;
  gone.ImageFile = "/pictures/gone.bmp";
  gone.StartTime = 3;

  TWatermarkEditor editor;
  editor.Load({logo, gone}, Pictures({{"/pictures/logo.bmp", TBitmap24(40, 30)}}));
  EXPECT_EQ(editor.Item(0).Layer, (TLayerRect{5, 6, 40, 30}));
  EXPECT_TRUE(editor.Item(1).Problem.find("gone.bmp") != std::string::npos) << editor.Item(1).Problem;
  EXPECT_FALSE(editor.Item(1).HasLayer);
  editor.Select(1);
  EXPECT_EQ(editor.Selected(), -1);  // no layer to select
  // Nothing is selected, so the opacity reaches neither picture and both keep 70.
  editor.SetOpacity(10);
  const std::vector<TWmRec> stored = editor.Watermarks();
  EXPECT_EQ(stored[0].ImageWidth, 40);
  EXPECT_EQ(stored[0].ImageOpacity, 70);
  EXPECT_EQ(stored[1].ImageFile, gone.ImageFile);
  EXPECT_EQ(stored[1].ImageLeft, 5);
  EXPECT_EQ(stored[1].ImageWidth, 300);
  EXPECT_EQ(stored[1].ImageOpacity, 70);
  EXPECT_EQ(stored[1].StartTime, 3);

  // The centre is (100, 50) and the bitmap is 20x10, which gives a layer at 100 - 10 = 90 and 50 -
  // 5 = 45. The opacity is 60 and the end time is 8.
  editor.AddImage("/pictures/new.jpg", TBitmap24(20, 10), 100, 50, 60, 8);
  EXPECT_EQ(editor.Item(2).Layer, (TLayerRect{90, 45, 20, 10}));
  EXPECT_EQ(editor.Watermarks()[2].ImageOpacity, 60);
  EXPECT_EQ(editor.Watermarks()[2].Kind, wkImage);
}

TEST(WatermarkEditor, PlacingAndFindingLayers) {
  TWatermarkEditor editor;
  TWmRec late = StoredText("Late", 0, 0);
  late.StartTime = 5;
  editor.Load({StoredText("Low", 0, 0), late}, Pictures({}));
  // Both boxes cover (10, 10); the later one in the list is the one on top.
  EXPECT_EQ(editor.LayerAt(10, 10, std::nullopt), 1);  // the topmost
  EXPECT_EQ(editor.LayerAt(10, 10, 2000000), 0);       // "Late" is not on show at 2 s
  // A box 50 wide at left 0 spans x from 0 to 49, so x = 60 hits nothing.
  EXPECT_EQ(editor.LayerAt(60, 10, std::nullopt), -1);

  editor.Select(1);
  EXPECT_EQ(editor.LayerAt(10, 10, 2000000), 1);  // the selected one can be taken all the same
  // Rounding gives a left of -20. The top set here is then replaced by the explicit top of 30.
  editor.PlaceSelected({-20.4, 7.5, 50, 20});
  // The call returns false, and the stored left stays at -20.
  EXPECT_FALSE(editor.SetSelectedLeft(100, 720));  // its left lies outside the slider's range
  EXPECT_TRUE(editor.SetSelectedTop(30, 576));
  TWmRec stored = editor.Watermarks()[1];
  EXPECT_EQ(stored.TextLeft, -20);
  EXPECT_EQ(stored.TextTop, 30);
  // Ties round to even: 2.5 gives 2, 3.5 gives 4 and 50.5 gives 50.
  editor.PlaceSelected({2.5, 3.5, 50.5, 20});
  stored = editor.Watermarks()[1];
  EXPECT_EQ(stored.TextLeft, 2);  // halves to even
  EXPECT_EQ(stored.TextTop, 4);
  EXPECT_EQ(stored.TextWidth, 50);
}

TEST(WatermarkEditor, DraggingMovesAndResizes) {
  const TLayerRect start{100, 100, 40, 20};
  const struct {
    TLayerGrip Grip;
    double Dx, Dy;
    bool KeepCentre;
    TLayerRect Expected;
  } cases[] = {
      {lgMove, -150, 5, false, {-50, 105, 40, 20}},
      {lgRight, 10, 99, false, {100, 100, 50, 20}},
      {lgBottomRight, 10, 5, false, {100, 100, 50, 25}},
      {lgLeft, 100, 0, false, {136, 100, 4, 20}},     // never less than 4 wide
      {lgTopLeft, -10, -10, true, {90, 90, 60, 40}},  // Ctrl: the centre stays
      {lgRight, -30, 0, true, {118, 100, 4, 20}},     // half a side at least 2 about the centre
      {lgTop, 0, 4, true, {100, 104, 40, 12}},
      {lgNone, 10, 10, false, start},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DragLayer(start, c.Grip, c.Dx, c.Dy, c.KeepCentre), c.Expected) << c.Grip << " " << c.Dx;
  }
}

TEST(WatermarkEditor, RangeThumbsAndColourList) {
  TRangeThumbs thumbs{0, 60};
  // The lower thumb never goes under 0 and stays below the upper; the upper never passes the
  // maximum and stays above the lower.
  thumbs = MoveLowerThumb(thumbs, 10, 60);
  thumbs = MoveUpperThumb(thumbs, 11, 60);
  EXPECT_EQ(thumbs, (TRangeThumbs{10, 11}));
  EXPECT_EQ(MoveLowerThumb(thumbs, 11, 60).Lower, 10);  // stays below the upper
  EXPECT_EQ(MoveLowerThumb(thumbs, -4, 60).Lower, 0);
  EXPECT_EQ(MoveUpperThumb(thumbs, 5, 60).Upper, 11);  // stays above the lower
  EXPECT_EQ(MoveUpperThumb(thumbs, 99, 60).Upper, 60);

  const std::vector<TColorEntry>& colours = ColorBoxEntries();
  // The default back and font colours are entries of the list, so the combo boxes can start on
  // them.
  EXPECT_EQ(colours[kDefaultBackColorEntry].Color, kDefaultWatermarkBackColor);
  EXPECT_EQ(colours[kDefaultFontColorEntry].Color, kDefaultWatermarkFontColor);
  EXPECT_STREQ(colours[15].Name, "White");
  EXPECT_STREQ(colours[19].Name, "Medium Gray");
  EXPECT_EQ(ResolveColor(colours[20].Color), ResolveColor(0x80000000u));  // then the scheme's colours
  // Pure red is entry 9; a colour that is not in the list gives -1.
  EXPECT_EQ(ColorBoxIndex(RgbColor(255, 0, 0)), 9);
  EXPECT_EQ(ColorBoxIndex(RgbColor(1, 2, 3)), -1);
}

}  // namespace
}  // namespace quillon
