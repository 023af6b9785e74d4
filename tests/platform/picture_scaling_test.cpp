/*
 * Tests the picture scaling functions. FitRect centres a source shape in an area with equal bands,
 * and FitPicture draws a picture into that rect over a background colour. StretchPicture resizes a
 * picture, averaging when it shrinks and interpolating when it grows, and StretchDraw clips a
 * stretched draw at the edges of the target.
 */
#include "platform/picture_scaling.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quillon {
namespace {

constexpr TColor kRed = RgbColor(255, 0, 0);
constexpr TColor kBlue = RgbColor(0, 0, 255);
constexpr TColor kBack = RgbColor(166, 202, 240);

TBitmap24 Flat(int width, int height, TColor color) {
  TBitmap24 picture(width, height);
  picture.Fill(color);
  return picture;
}

// Four quadrants of different colours, so a flipped or transposed result shows.
TBitmap24 Quadrants(int width, int height) {
  TBitmap24 picture(width, height);
  picture.FillRect({0, 0, width / 2, height / 2}, RgbColor(255, 0, 0));
  picture.FillRect({width / 2, 0, width, height / 2}, RgbColor(0, 255, 0));
  picture.FillRect({0, height / 2, width / 2, height}, RgbColor(0, 0, 255));
  picture.FillRect({width / 2, height / 2, width, height}, RgbColor(255, 255, 0));
  return picture;
}

struct TFitCase {
  int SourceWidth, SourceHeight, AreaWidth, AreaHeight;
  TRect Expected;
};

TEST(PictureScaling, FitRectBandsRoundHalvesToEven) {
  // Each band is half the leftover length, rounded half to even, and the rect runs from the band
  // to the area size minus the band. For 640 x 480 in 372 x 210 the picture is 280 wide, so each
  // band is (372 - 280) / 2 = 46 and the rect spans 46 to 326.
  const TFitCase cases[] = {
      {640, 480, 372, 210, {46, 0, 326, 210}},   // 4:3 in the progress window: 280 x 210
      {1280, 720, 372, 210, {0, 0, 372, 210}},   // 16:9 is 0.375 pixels short of the area: no band
      {1920, 800, 372, 210, {0, 28, 372, 182}},  // band 27.5 goes up to 28
      {10, 5, 10, 10, {0, 2, 10, 8}},            // band 2.5 goes down to 2
      {10, 7, 10, 10, {0, 2, 10, 8}},            // band 1.5 goes up to 2
      {480, 640, 372, 210, {107, 0, 265, 210}},  // band 107.25
      {372, 210, 372, 210, {0, 0, 372, 210}},   {1, 1, 372, 210, {81, 0, 291, 210}},
  };
  for (const TFitCase& c : cases) {
    const TRect r = FitRect(c.SourceWidth, c.SourceHeight, c.AreaWidth, c.AreaHeight);
    SCOPED_TRACE(testing::Message() << c.SourceWidth << "x" << c.SourceHeight);
    EXPECT_EQ(r.Left, c.Expected.Left);
    EXPECT_EQ(r.Top, c.Expected.Top);
    EXPECT_EQ(r.Right, c.Expected.Right);
    EXPECT_EQ(r.Bottom, c.Expected.Bottom);
  }
  // A zero source size or area size gives an empty rect.
  EXPECT_TRUE(FitRect(0, 480, 372, 210).Empty());
  EXPECT_TRUE(FitRect(640, 480, 372, 0).Empty());
}

TEST(PictureScaling, FitPictureLeavesBackgroundBands) {
  const TBitmap24 area = FitPicture(Flat(640, 480, kRed), 372, 210, kBack);
  ASSERT_EQ(area.Width(), 372);
  ASSERT_EQ(area.Height(), 210);
  // Columns 45 to 46 and 325 to 326 are the edges of the 46-pixel bands worked out above.
  for (int y : {0, 105, 209}) {
    EXPECT_EQ(area.Pixel(0, y), kBack);
    EXPECT_EQ(area.Pixel(45, y), kBack);
    EXPECT_EQ(area.Pixel(46, y), kRed);
    EXPECT_EQ(area.Pixel(325, y), kRed);
    EXPECT_EQ(area.Pixel(326, y), kBack);
    EXPECT_EQ(area.Pixel(371, y), kBack);
  }
  // An empty picture leaves the whole area in the background colour.
  EXPECT_EQ(FitPicture(TBitmap24(), 372, 210, kBack).Pixel(186, 105), kBack);
}

TEST(PictureScaling, FlatPicturesStayFlatAtAnySize) {
  const TColor color = RgbColor(12, 200, 77);
  const int sizes[][4] = {{1280, 720, 220, 181}, {3, 2, 220, 181}, {1, 1, 7, 5}, {100, 3, 9, 40}, {5, 5, 5, 5}};
  for (const auto& s : sizes) {
    const TBitmap24 out = StretchPicture(Flat(s[0], s[1], color), s[2], s[3]);
    ASSERT_EQ(out.Width(), s[2]);
    ASSERT_EQ(out.Height(), s[3]);
    for (int y = 0; y < out.Height(); ++y) {
      for (int x = 0; x < out.Width(); ++x) ASSERT_EQ(out.Pixel(x, y), color) << x << "," << y;
    }
  }
}

TEST(PictureScaling, ShrinkingAveragesAndGrowingInterpolates) {
  TBitmap24 checker(64, 64);
  for (int y = 0; y < 64; ++y) {
    // The pixels alternate black and white, so each 4 x 4 block shrinks to one pixel near mid
    // grey, 128.
    for (int x = 0; x < 64; ++x) checker.SetPixel(x, y, (x + y) % 2 ? RgbColor(255, 255, 255) : 0);
  }
  const TBitmap24 grey = StretchPicture(checker, 16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(ColorRed(grey.Pixel(x, y)), 128, 1);
  }

  TBitmap24 pair(2, 1);
  pair.SetPixel(1, 0, RgbColor(255, 255, 255));
  const TBitmap24 ramp = StretchPicture(pair, 4, 1);
  // These are the values of linear interpolation between 0 and 255 at source positions -0.25,
  // 0.25, 0.75 and 1.25, with the ends clamped.
  const int expected[] = {0, 64, 191, 255};
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(ColorGreen(ramp.Pixel(x, 0)), expected[x], 1) << x;
}

TEST(PictureScaling, StretchKeepsOrientationAndChannels) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{100, 400}, std::pair{30, 20}}) {
    // Corners 5 pixels in from each edge of the 220 x 181 result must keep their quadrant colours,
    // whether the source is wide, tall or small.
    const TBitmap24 out = StretchPicture(Quadrants(w, h), 220, 181);
    EXPECT_EQ(out.Pixel(5, 5), RgbColor(255, 0, 0));
    EXPECT_EQ(out.Pixel(214, 5), RgbColor(0, 255, 0));
    EXPECT_EQ(out.Pixel(5, 175), RgbColor(0, 0, 255));
    EXPECT_EQ(out.Pixel(214, 175), RgbColor(255, 255, 0));
  }
  EXPECT_TRUE(StretchPicture(TBitmap24(), 220, 181).Empty());
  EXPECT_TRUE(StretchPicture(Flat(4, 4, kRed), 0, 181).Empty());
}

TEST(PictureScaling, StretchDrawIsCutAtTheTargetEdges) {
  TBitmap24 target = Flat(10, 10, kBlue);
  // The destination starts 5 pixels left of the target and reaches 10 rows below it, so only x 0
  // to 4 of rows 8 and 9 may turn red.
  StretchDraw(target, {-5, 8, 5, 20}, Flat(3, 3, kRed));
  EXPECT_EQ(target.Pixel(0, 8), kRed);
  EXPECT_EQ(target.Pixel(4, 9), kRed);
  EXPECT_EQ(target.Pixel(5, 9), kBlue);
  EXPECT_EQ(target.Pixel(0, 7), kBlue);
  StretchDraw(target, {10, 0, 20, 10}, Flat(3, 3, kRed));  // wholly outside
  StretchDraw(target, {2, 2, 2, 9}, Flat(3, 3, kRed));     // no width
  EXPECT_EQ(target.Pixel(9, 0), kBlue);
  EXPECT_EQ(target.Pixel(2, 2), kBlue);
}

}  // namespace
}  // namespace quillon
