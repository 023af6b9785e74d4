/*
 * Checks the crop dialog's rules. A source picture is fitted into the fixed preview area, and the
 * user's margins on that preview are turned into even source-pixel crops stored on the record.
 * Spin-box edits and mouse drags must keep the crop rectangle at least ten pixels each way, and
 * the tests also find which handle a point grabs and map stored zoom modes to the dialog's choice.
 * TCropFrame is built on the fitted picture rectangle and holds the margins that StoreCrop later
 * scales by the source size.
 */
#include "app/crop_rules.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// A 720x576 source fills the area's 253 rows and is 253 x 720 / 576 = 316.25, so 316, wide. The
// assertions below show the area is 370 wide, which leaves (370 - 316) / 2 = 27 on each side.
TRect PalPicture() { return FitCropPicture(720, 576, kCropAreaWidth, kCropAreaHeight); }

TEST(CropRules, PictureFittedAndCentredInTheArea) {
  const TRect pal = PalPicture();
  EXPECT_EQ(pal.Left, 27);
  EXPECT_EQ(pal.Width(), 316);
  EXPECT_EQ(kCropAreaWidth - pal.Right, 27);
  EXPECT_EQ(pal.Top, 0);
  EXPECT_EQ(pal.Height(), 253);
  const TRect wide = FitCropPicture(1280, 720, kCropAreaWidth, kCropAreaHeight);  // 208.1 high
  EXPECT_EQ(wide.Left, 0);
  EXPECT_EQ(wide.Width(), 370);
  EXPECT_EQ(wide.Top, 22);
  EXPECT_EQ(wide.Bottom, 231);
  // A 4:3 picture fills the 253 rows and is about 337 wide, which leaves 16 on the left of the
  // 370.
  const TRect small = FitCropPicture(64, 48, kCropAreaWidth, kCropAreaHeight);  // scaled up too
  EXPECT_EQ(small.Height(), 253);
  EXPECT_EQ(small.Left, 16);
  EXPECT_TRUE(FitCropPicture(0, 0, kCropAreaWidth, kCropAreaHeight).Empty());
}

TEST(CropRules, OkScalesToTheSourceAndMakesEvenNumbers) {
  const struct {
    double Scaled;
    int Stored;
  } margins[] = {{22.77, 22}, {1.0, 0}, {2.5, 2}, {3.5, 4}, {0.49, 0}, {0, 0}};
  // Stored margins are even: 22.77 rounds to 23 and drops to 22, and 1.0 drops to 0, while 2.5 and
  // 3.5 come out as 2 and 4.
  for (const auto& m : margins) EXPECT_EQ(EvenCropMargin(m.Scaled), m.Stored) << m.Scaled;

  TCropFrame frame(PalPicture());
  frame.ChangeMargin(csUp, 10);
  frame.ChangeMargin(csLeft, 1);
  TlvFilesRecord record;
  // StoreCrop keeps the margins as typed in the Entered fields and the source-pixel values in the
  // Crop fields. The vertical ratio is 576 / 253 and the horizontal one is 720 / 316.
  StoreCrop(record, frame.Margins(), frame.Picture(), 720, 576);
  EXPECT_EQ(record.CropTopEntered, 10);
  EXPECT_EQ(record.CropLeftEntered, 1);
  EXPECT_EQ(record.CropTop, 22);  // round(10 x 576 / 253) = 23, made even
  EXPECT_EQ(record.CropLeft, 2);  // 1 x 720 / 316 = 2.28
  EXPECT_EQ(record.CropBottom, 0);

  // After Reset every margin is 0, so all eight fields, typed and scaled, are 0 again.
  frame.Reset();
  StoreCrop(record, frame.Margins(), frame.Picture(), 720, 576);
  const TlvFilesRecord fresh;
  for (const auto field :
       {&TlvFilesRecord::CropTop, &TlvFilesRecord::CropLeft, &TlvFilesRecord::CropBottom, &TlvFilesRecord::CropRight,
        &TlvFilesRecord::CropTopEntered, &TlvFilesRecord::CropLeftEntered, &TlvFilesRecord::CropBottomEntered,
        &TlvFilesRecord::CropRightEntered}) {
    EXPECT_EQ(record.*field, 0);
  }

  // No video (or a file that did not open): eight zeros, whatever the boxes held.
  record.CropTop = record.CropTopEntered = 8;
  StoreCrop(record, {10, 10, 10, 10}, {}, -1, -1);
  EXPECT_EQ(record.CropTop, 0);
  EXPECT_EQ(record.CropTopEntered, 0);
}

TEST(CropRules, SpinBoxesKeepTheRectangleAtLeastTenPixels) {
  TCropFrame frame(PalPicture());
  // ChangeMargin returns the margin it kept, which is the old value when the new one would make a
  // side shorter than ten pixels.
  EXPECT_EQ(frame.ChangeMargin(csUp, 200), 200);
  EXPECT_EQ(frame.ChangeMargin(csDown, 43), 43);  // 253 - 200 - 43 = 10 high
  EXPECT_EQ(frame.Bounds().Height(), 10);
  EXPECT_EQ(frame.ChangeMargin(csDown, 44), 43);  // cannot grow at 10 high
  EXPECT_EQ(frame.ChangeMargin(csUp, 201), 200);
  EXPECT_EQ(frame.ChangeMargin(csDown, 40), 40);  // but can shrink
  EXPECT_EQ(frame.Bounds().Height(), 13);
  EXPECT_EQ(frame.ChangeMargin(csUp, 210), 200);  // a step that would leave 3 pixels is refused
  EXPECT_EQ(frame.ChangeMargin(csLeft, 300), 300);
  EXPECT_EQ(frame.ChangeMargin(csRight, 10), 0);  // 316 - 300 - 10 = 6 wide: refused
  EXPECT_EQ(frame.ChangeMargin(csRight, 6), 6);
  EXPECT_EQ(frame.ChangeMargin(csRight, -3), 0);  // negative counts as 0
  EXPECT_EQ(frame.Bounds().Left, 27 + 300);

  frame.SetMargins({300, 400, 300, 400});  // stored values the picture cannot hold
  // SetMargins cuts them down so the rectangle still has the minimum size both ways.
  EXPECT_EQ(frame.Bounds().Height(), 10);
  EXPECT_EQ(frame.Bounds().Width(), 10);
}

TEST(CropRules, DraggingStaysOnThePicture) {
  TCropFrame frame(PalPicture());  // 27..343 x 0..253
  frame.SetMargins({20, 20, 20, 20});
  // Margins read Up, Left, Down, Right. Each Drag takes its offsets from the start rectangle
  // rather than from the last drag, so the calls below do not build on one another.
  const TRect start = frame.Bounds();
  frame.Drag(cgMove, start, -100, 5);  // moved: stops at the left edge, keeps its size
  // Moving 100 left and 5 down puts the left margin at 0 and gives the right one all 40, while 5
  // moves from Down to Up.
  EXPECT_EQ(frame.Margins(), (TCropMargins{25, 0, 15, 40}));
  frame.Drag(cgMove, start, 1000, 1000);
  EXPECT_EQ(frame.Margins(), (TCropMargins{40, 40, 0, 0}));
  frame.Drag(cgRight, start, 500, 0);  // an edge stops at the picture's edge
  EXPECT_EQ(frame.Margins(), (TCropMargins{20, 20, 20, 0}));
  frame.Drag(cgLeft, start, 1000, 0);  // and at the minimum size
  EXPECT_EQ(frame.Bounds().Width(), kMinCropSide);
  EXPECT_EQ(frame.Margins().Right, 20);
  frame.Drag(cgTopLeft, start, -7, -30);
  // Top-left moved by -7, -30 gives Left 20 - 7 = 13 and Up 20 - 30, held at 0; the other two
  // margins are untouched.
  EXPECT_EQ(frame.Margins(), (TCropMargins{0, 13, 20, 20}));
  frame.Drag(cgBottom, start, 0, -300);
  EXPECT_EQ(frame.Bounds().Height(), kMinCropSide);
  EXPECT_EQ(frame.Margins().Up, 20);
}

TEST(CropRules, GripsOfTheHandlesAndTheInside) {
  TCropFrame frame(PalPicture());
  frame.SetMargins({50, 50, 50, 50});
  const TRect b = frame.Bounds();  // 77..293 x 50..203; the dotted frame two pixels in
  EXPECT_EQ(frame.GripAt(b.Left + 2, b.Top + 2), cgTopLeft);
  EXPECT_EQ(frame.GripAt(b.Right - 3, b.Bottom - 3), cgBottomRight);
  EXPECT_EQ(frame.GripAt(b.Left + 1, (b.Top + b.Bottom) / 2), cgLeft);
  EXPECT_EQ(frame.GripAt((b.Left + b.Right) / 2, b.Top + 4), cgTop);
  // Handles sit at the corners and at the middles of the sides. b.Right - 1 at 40 rows down is on
  // the edge but away from any handle, so it grabs the inside for a move.
  EXPECT_EQ(frame.GripAt(b.Right - 1, b.Top + 40), cgMove);
  EXPECT_EQ(frame.GripAt(b.Left - 5, b.Top), cgNone);
  EXPECT_EQ(TCropFrame::HandleRect(b, cgTopLeft).Width(), 5);
}

TEST(CropRules, HiddenZoomChoiceAndLength) {
  const struct {
    const char* Stored;
    int Choice;
    const char* AfterOk;
  } modes[] = {{"full", 0, "full"},  {"lbox", 1, "lbox"}, {"orig", -1, "orig"},
               {"cent", -1, "cent"}, {"pan", 0, "full"},  {"", 0, "full"}};
  for (const auto& m : modes) {
    // Only full and lbox have a choice, 0 and 1. orig and cent give -1, and StoreZoomChoice leaves
    // their stored text alone, while pan and an empty value show as full and are stored as full.
    EXPECT_EQ(ZoomChoiceOf(m.Stored), m.Choice) << m.Stored;
    std::string mode = m.Stored;
    StoreZoomChoice(ZoomChoiceOf(m.Stored), mode);
    EXPECT_EQ(mode, m.AfterOk) << m.Stored;
  }
  // Lengths are microseconds cut, not rounded, to three decimals, so 61999999 gives 61.999; a
  // negative length shows as zero.
  EXPECT_EQ(CropLengthText(2040000), "2.040 Second");
  EXPECT_EQ(CropLengthText(61999999), "61.999 Second");
  EXPECT_EQ(CropLengthText(-1), "0.000 Second");
}

}  // namespace
}  // namespace quillon
