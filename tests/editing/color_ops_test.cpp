/*
 * Checks AdjustColors, AdjustExposure, their combined call and BlendBitmap against reference
 * formulas written out pixel by pixel and against levels worked out by hand. GreyLevels puts one
 * pixel per level, so a curve can be read at all 256 inputs through Level. RandomPicture uses a
 * fixed seed, so any mismatch repeats from run to run.
 */
#include "editing/color_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quillon {
namespace {

// One pixel per level: pixel x is grey level x.
TBitmap24 GreyLevels() {
  TBitmap24 picture(256, 1);
  for (int x = 0; x < 256; ++x) picture.SetPixel(x, 0, RgbColor(x, x, x));
  return picture;
}

uint8_t Level(const TBitmap24& picture, int x) { return ColorRed(picture.Pixel(x, 0)); }

TBitmap24 RandomPicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  TBitmap24 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * 3; ++i) picture.Row(y)[i] = static_cast<uint8_t>(random());
  }
  return picture;
}

// The colour step written out pixel by pixel, straight from its definition.
TColor ReferenceColors(TColor pixel, int b, int c, int s) {
  // Contrast 100 is treated as 99; EdgeValues checks that the two give the same picture.
  if (c == 100) c = 99;
  const double k = c > 0 ? 1 / std::cos(c * 0.015707963267948966) : std::cos(c * 0.015708);
  // The curve pivots on level 170: (170 - 170) * k + 170 stays 170 for any factor, and results are
  // clamped to 0..255 before rounding.
  auto curve = [&](int i) { return static_cast<int>(std::nearbyint(std::clamp((i - 170) * k + 170, 0.0, 255.0))); };
  // Brightness scales (j - 1) by b / 256 around 1: b = 256 returns j, b = 255 turns 200 into (256
  // + 255 * 199) / 256 = 199, and b = 0 gives 1 for every level.
  auto brightness = [&](int j) { return curve(std::clamp((256 + b * (j - 1)) / 256, 0, 255)); };
  // With s = 256 the weight is i + 1, so grey - (grey + 1) + (channel + 1) gives back the channel;
  // with s = 0 every channel becomes the grey level.
  auto weight = [&](int i) { return ((i + 1) * s) >> 8; };
  const int channels[3] = {ColorRed(pixel), ColorGreen(pixel), ColorBlue(pixel)};
  // Truncated mean, for example (200 + 100 + 30) / 3 = 110.
  const int grey = (channels[0] + channels[1] + channels[2]) / 3;
  int out[3];
  // Saturation first, then brightness, with contrast applied inside brightness's call to curve.
  for (int i = 0; i < 3; ++i) out[i] = brightness(std::clamp(grey - weight(grey) + weight(channels[i]), 0, 255));
  return RgbColor(out[0], out[1], out[2]);
}

// The exposure curve of one level, straight from its definition.
int ReferenceExposure(int i, float exposure) {
  const double x = exposure;
  // Exposure 10 at level 100: e = exp(-100/128 * 10/128) ≈ 0.9408, r = round(0.0592 * 256) = 15,
  // and 100 + (15 * 155 >> 8) = 109; level 255 never moves because 255 - i is 0.
  const double e = std::exp((i / -128.0) * (x / 128.0));
  const int64_t r = std::llrint((1 - e) * 256);  // halves to even
  const int64_t level = x >= 0 ? i + ((r * (255 - i)) >> 8) : i - (((-r) * (255 - i)) >> 8);
  return static_cast<int>(std::clamp<int64_t>(level, 0, 255));
}

// Eight mixes of in-range and out-of-range brightness, contrast and saturation on one seeded
// picture; every pixel must equal the reference.
TEST(AdjustColors, MatchesTheDefinitionOnEveryKindOfValue) {
  const int cases[][3] = {{255, 10, 255}, {300, 0, 255},  {200, 40, 100}, {100, -60, 400},
                          {512, 100, 0},  {0, -100, 512}, {256, 99, 256}, {255, 0, 300}};
  const TBitmap24 original = RandomPicture(37, 11, 7);
  for (const auto& [b, c, s] : cases) {
    SCOPED_TRACE(testing::Message() << "brightness " << b << ", contrast " << c << ", saturation " << s);
    // Each case starts from a fresh copy, so results do not build on each other.
    TBitmap24 picture = original;
    AdjustColors(picture, b, c, s);
    int wrong = 0;
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x)
        wrong += picture.Pixel(x, y) != ReferenceColors(original.Pixel(x, y), b, c, s);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(AdjustColors, EdgeValues) {
  TBitmap24 picture = GreyLevels();
  AdjustColors(picture, 255, -100, 255);
  // Contrast -100 flattens the curve, so every level lands on the pivot 170.
  for (int x = 0; x < 256; ++x) ASSERT_EQ(Level(picture, x), 170) << x;

  TBitmap24 steep = GreyLevels();
  TBitmap24 steep99 = GreyLevels();
  AdjustColors(steep, 256, 100, 255);
  AdjustColors(steep99, 256, 99, 255);
  // At brightness 256 the first pixel must agree between contrast 100 and 99.
  EXPECT_EQ(steep.Pixel(0, 0), steep99.Pixel(0, 0));
  // The curve is almost vertical here: 167 already drops to 0, 170 stays, and 172 reaches 255.
  EXPECT_EQ(Level(steep, 167), 0);  // a cliff at the pivot
  EXPECT_EQ(Level(steep, 170), 170);
  EXPECT_EQ(Level(steep, 172), 255);

  picture = GreyLevels();
  AdjustColors(picture, 0, 0, 255);
  // Brightness 0 maps every level to (256 + 0) / 256 = 1, and contrast 0 leaves the curve as
  // identity.
  for (int x = 0; x < 256; ++x) ASSERT_EQ(Level(picture, x), 1) << x;

  picture = GreyLevels();
  AdjustColors(picture, 512, 0, 255);
  EXPECT_EQ(Level(picture, 0), 0);
  EXPECT_EQ(Level(picture, 1), 1);
  // Brightness 512 doubles around 1: 2 becomes 3, 127 becomes 253, and 128 already reaches 255.
  EXPECT_EQ(Level(picture, 2), 3);
  EXPECT_EQ(Level(picture, 127), 253);
  for (int x = 128; x < 256; ++x) ASSERT_EQ(Level(picture, x), 255) << x;

  picture = GreyLevels();
  AdjustColors(picture, 255, 0, 255);  // the stored "neutral" still takes one level off
  EXPECT_EQ(Level(picture, 1), 1);
  EXPECT_EQ(Level(picture, 2), 1);
  EXPECT_EQ(Level(picture, 200), 199);
}

TEST(AdjustColors, SaturationZeroGivesGrey) {
  TBitmap24 picture(2, 1);
  picture.SetPixel(0, 0, RgbColor(200, 100, 30));  // grey level 110
  picture.SetPixel(1, 0, RgbColor(0, 0, 255));     // grey level 85
  AdjustColors(picture, 256, 0, 0);                // brightness 256 is the identity
  EXPECT_EQ(picture.Pixel(0, 0), RgbColor(110, 110, 110));
  EXPECT_EQ(picture.Pixel(1, 0), RgbColor(85, 85, 85));
}

TEST(AdjustExposure, EdgeValues) {
  TBitmap24 picture = GreyLevels();
  AdjustExposure(picture, 512);
  // Exposure 512 lifts mid-grey to 252 but keeps both ends fixed and the curve non-decreasing.
  EXPECT_EQ(Level(picture, 128), 252);
  EXPECT_EQ(Level(picture, 0), 0);
  EXPECT_EQ(Level(picture, 255), 255);
  for (int x = 1; x < 256; ++x) ASSERT_GE(Level(picture, x), Level(picture, x - 1));

  picture = GreyLevels();
  AdjustExposure(picture, -255);
  // -255 drives 128 to 0, yet 255 stays because its distance to 255 is zero.
  EXPECT_EQ(Level(picture, 128), 0);
  EXPECT_EQ(Level(picture, 255), 255);

  picture = GreyLevels();
  AdjustExposure(picture, 0);
  // Exposure 0 gives e = 1 and r = 0, so every level is kept.
  for (int x = 0; x < 256; ++x) ASSERT_EQ(Level(picture, x), x);

  picture = GreyLevels();
  AdjustExposure(picture, -2e9f);  // far outside the range: no overflow, all dark
  EXPECT_EQ(Level(picture, 200), 0);
  EXPECT_EQ(Level(picture, 255), 255);
}

// Negative exposures shift towards zero (not towards minus infinity), so most levels differ by
// one from what the positive branch would give.
TEST(AdjustExposure, MatchesTheDefinitionAtEveryLevel) {
  // Both signs and several sizes, each checked at all 256 levels.
  const float exposures[] = {-255, -60, -10, -1, 1, 10, 60, 255, 512};
  for (const float exposure : exposures) {
    TBitmap24 picture = GreyLevels();
    AdjustExposure(picture, exposure);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Level(picture, x), ReferenceExposure(x, exposure)) << exposure << " " << x;
  }
  // A few levels worked out by hand.
  const struct {
    float Exposure;
    int From, To;
  } levels[] = {{-10, 64, 57},   {-10, 128, 118}, {-10, 200, 193}, {-60, 100, 32}, {-60, 128, 53},
                {-60, 200, 141}, {-60, 254, 253}, {10, 100, 109},  {512, 1, 8},    {-255, 254, 203}};
  // For example {-10, 128, 118}: r = round((1 - exp(0.078125)) * 256) = -21, and 128 - ((21 * 127)
  // >> 8) = 118.
  for (const auto& l : levels) {
    TBitmap24 picture = GreyLevels();
    AdjustExposure(picture, l.Exposure);
    EXPECT_EQ(Level(picture, l.From), l.To) << "exposure " << l.Exposure << ", level " << l.From;
  }
}

// The combined call must equal the colour step followed by the exposure curve on each resulting
// channel, in that order.
TEST(AdjustColorsAndExposure, MatchesTheDefinitionOfTheTwoStepsInTurn) {
  const int cases[][4] = {{300, 20, 300, 60}, {255, 0, 255, -255}, {0, -100, 512, 512},
                          {512, 100, 0, 1},   {200, 40, 100, -10}, {256, -30, 255, -60}};
  const TBitmap24 original = RandomPicture(41, 13, 3);
  for (const auto& [b, c, s, e] : cases) {
    SCOPED_TRACE(testing::Message() << b << ", " << c << ", " << s << ", exposure " << e);
    TBitmap24 picture = original;
    AdjustColorsAndExposure(picture, b, c, s, static_cast<float>(e));
    int wrong = 0;
    for (int y = 0; y < picture.Height(); ++y) {
      for (int x = 0; x < picture.Width(); ++x) {
        const TColor coloured = ReferenceColors(original.Pixel(x, y), b, c, s);
        const float exposure = static_cast<float>(e);
        const TColor expected =
            RgbColor(ReferenceExposure(ColorRed(coloured), exposure), ReferenceExposure(ColorGreen(coloured), exposure),
                     ReferenceExposure(ColorBlue(coloured), exposure));
        wrong += picture.Pixel(x, y) != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TBitmap24 Solid(int width, int height, TColor color) {
  TBitmap24 picture(width, height);
  picture.Fill(color);
  return picture;
}

// A 4 by 3 source at full opacity over a 10 by 8 black target; Covered has Right and Bottom
// exclusive, so {2, 1, 6, 4} is the whole source placed at (2, 1).
TEST(BlendBitmap, ClipsAtEveryEdge) {
  struct TCase {
    int Left, Top;
    TRect Covered;  // destination pixels that must change
  };
  // Placements partly off a side are cut to the overlap; placements wholly outside, including
  // offsets near the int limits, leave the target black.
  const TCase cases[] = {
      {2, 1, {2, 1, 6, 4}}, {-2, -1, {0, 0, 2, 2}}, {8, 5, {8, 5, 10, 8}},        {-4, 0, {}}, {0, -3, {}}, {10, 0, {}},
      {0, 8, {}},           {-2000000000, 0, {}},   {2000000000, 2000000000, {}},
  };
  const TBitmap24 source = Solid(4, 3, RgbColor(200, 100, 50));
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.Left << ", " << c.Top);
    TBitmap24 target = Solid(10, 8, 0);
    BlendBitmap(target, source, c.Left, c.Top, 255);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.Covered.Left && x < c.Covered.Right && y >= c.Covered.Top && y < c.Covered.Bottom;
        // (0 + 255 * s) >> 8
        ASSERT_EQ(target.Pixel(x, y), inside ? RgbColor(199, 99, 49) : 0u) << x << ", " << y;
      }
    }
  }
}

TEST(BlendBitmap, TakesTheRightSourcePixelsAndOpacity) {
  TBitmap24 source(3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) source.SetPixel(x, y, RgbColor(x * 100, y * 100, 0));
  }
  TBitmap24 target = Solid(2, 2, RgbColor(10, 10, 10));
  BlendBitmap(target, source, -1, -2, 255);  // target (0, 0) takes source (1, 2)
  // Each channel blends as (d * (256 - a) + s * a) >> 8: at a = 255, d = 10 and s = 100 give (10 +
  // 25500) >> 8 = 99, and a zero source channel gives 10 >> 8 = 0.
  EXPECT_EQ(target.Pixel(0, 0), RgbColor((10 + 255 * 100) >> 8, (10 + 255 * 200) >> 8, 10 >> 8));
  EXPECT_EQ(target.Pixel(1, 0), RgbColor((10 + 255 * 200) >> 8, (10 + 255 * 200) >> 8, 10 >> 8));
  EXPECT_EQ(target.Pixel(0, 1), RgbColor(10, 10, 10));  // source row 3 does not exist

  TBitmap24 untouched = Solid(2, 2, RgbColor(10, 20, 30));
  // Opacity 0 keeps the target: d * 256 >> 8 = d.
  BlendBitmap(untouched, source, 0, 0, 0);
  EXPECT_EQ(untouched.Pixel(1, 1), RgbColor(10, 20, 30));

  TBitmap24 half = Solid(1, 1, RgbColor(100, 0, 0));
  BlendBitmap(half, Solid(1, 1, RgbColor(200, 0, 255)), 0, 0, 128);
  // At 128 both sides weigh half: (12800 + 25600) >> 8 = 150.
  EXPECT_EQ(half.Pixel(0, 0), RgbColor((128 * 100 + 128 * 200) >> 8, 0, (128 * 255) >> 8));
}

}  // namespace
}  // namespace quillon
