#include "editing/text_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon {
namespace {

constexpr TColor kWhite = RgbColor(255, 255, 255);
constexpr TColor kInk = RgbColor(0, 0, 255);
constexpr TColor kBack = RgbColor(0, 128, 0);

TFont Font(int size, uint8_t style = 0, const std::string& name = "DejaVu Sans") { return {name, size, style, kInk}; }

TBitmap24 White(int width, int height) {
  TBitmap24 picture(width, height);
  picture.Fill(kWhite);
  return picture;
}

struct TCount {
  int Ink = 0;        // exactly the text colour
  int Back = 0;       // exactly the background colour
  int Untouched = 0;  // still white
};

TCount Count(const TBitmap24& picture, const TRect& area, TColor back) {
  TCount count;
  for (int y = area.Top; y < area.Bottom; ++y) {
    for (int x = area.Left; x < area.Right; ++x) {
      const TColor pixel = picture.Pixel(x, y);
      count.Ink += pixel == kInk;
      count.Back += pixel == back;
      count.Untouched += pixel == kWhite;
    }
  }
  return count;
}

TEST(TextRenderer, TransparentBackgroundChangesOnlyGlyphPixelsInsideTheBox) {
  TBitmap24 picture = White(200, 80);
  const TRect box{20, 10, 120, 60};
  DrawText(picture, box, "Hamburg", Font(20), tbTransparent, kBack);
  const TCount inside = Count(picture, box, kBack);
  EXPECT_GT(inside.Ink, 30);
  EXPECT_EQ(inside.Back, 0);
  EXPECT_GT(inside.Untouched, box.Width() * box.Height() / 2);
  // The text is wider than the box: cut at its right edge, and nothing drawn elsewhere.
  EXPECT_EQ(Count(picture, {0, 0, 200, 10}, kBack).Untouched, 200 * 10);
  EXPECT_EQ(Count(picture, {0, 60, 200, 80}, kBack).Untouched, 200 * 20);
  EXPECT_EQ(Count(picture, {0, 0, 20, 80}, kBack).Untouched, 20 * 80);
  EXPECT_EQ(Count(picture, {120, 0, 200, 80}, kBack).Untouched, 80 * 80);
  // The glyphs start at the box's top-left corner.
  EXPECT_GT(Count(picture, {20, 10, 40, 40}, kBack).Ink, 0);
}

TEST(TextRenderer, OpaqueBackgroundFillsTheBox) {
  TBitmap24 picture = White(120, 60);
  const TRect box{-5, 5, 100, 50};
  DrawText(picture, box, "Wg", Font(18), tbOpaque, kBack);
  const TRect visible{0, 5, 100, 50};
  const TCount inside = Count(picture, visible, kBack);
  EXPECT_EQ(inside.Untouched, 0);
  EXPECT_GT(inside.Ink, 10);
  EXPECT_GT(inside.Back, visible.Width() * visible.Height() / 2);
  EXPECT_EQ(picture.Pixel(99, 49), kBack);  // far beyond the text
  EXPECT_EQ(Count(picture, {100, 0, 120, 60}, kBack).Untouched, 20 * 60);
  EXPECT_EQ(Count(picture, {0, 0, 120, 5}, kBack).Untouched, 120 * 5);
}

TEST(TextRenderer, ExtentGrowsWithSizeAndBold) {
  const TTextExtent small = TextExtent("Watermark", Font(12));
  const TTextExtent large = TextExtent("Watermark", Font(24));
  const TTextExtent bold = TextExtent("Watermark", Font(24, fsBold));
  EXPECT_GT(small.Width, 40);
  EXPECT_GT(small.Height, 12);
  EXPECT_NEAR(large.Width, 2 * small.Width, small.Width / 5);
  EXPECT_GT(large.Height, small.Height * 3 / 2);
  EXPECT_GT(bold.Width, large.Width);
  EXPECT_EQ(TextExtent("", Font(12)).Width, 0);
  // The rules change the ink, not the extent.
  EXPECT_EQ(TextExtent("Watermark", Font(24, fsUnderline | fsStrikeOut)).Width, large.Width);
}

// Rows of the mask that are inked from end to end.
int FullRows(const TTextMask& mask) {
  int rows = 0;
  for (int y = 0; y < mask.Height; ++y) {
    bool full = true;
    for (int x = 0; x < mask.Width && full; ++x) full = mask.Coverage[static_cast<size_t>(y) * mask.Width + x] > 0;
    rows += full;
  }
  return rows;
}

TEST(TextRenderer, StylesChangeTheInk) {
  const TTextMask plain = RenderTextMask("a b c", Font(20));
  EXPECT_EQ(FullRows(plain), 0);
  EXPECT_GT(FullRows(RenderTextMask("a b c", Font(20, fsUnderline))), 0);
  EXPECT_GT(FullRows(RenderTextMask("a b c", Font(20, fsStrikeOut))), 0);
  EXPECT_NE(RenderTextMask("a b c", Font(20, fsItalic)).Coverage, plain.Coverage);
  EXPECT_NE(RenderTextMask("a b c", Font(20, fsBold)).Coverage, plain.Coverage);
  const TTextMask cut = RenderTextMask("a b c", Font(20), 7, 9);
  EXPECT_EQ(cut.Width, 7);
  EXPECT_EQ(cut.Height, 9);
}

TEST(TextRenderer, UnknownFamilyFallsBackToTheDefaultFont) {
  const TTextExtent fallback = TextExtent("Quillon", Font(16, 0, "No Such Family 9317"));
  EXPECT_GT(fallback.Width, 0);
  EXPECT_EQ(fallback.Width, TextExtent("Quillon", Font(16, 0, "")).Width);
}

// The watermark window offers these names: each must draw in its own face, not the fallback.
TEST(TextRenderer, FontFamiliesAreTheOnesItDraws) {
  const std::vector<std::string> families = FontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
  const auto mono = std::find(families.begin(), families.end(), "DejaVu Sans Mono");
  ASSERT_NE(mono, families.end());
  // A monospaced face draws "iiii" as wide as "MMMM"; the proportional default does not.
  EXPECT_EQ(TextExtent("iiii", Font(16, 0, *mono)).Width, TextExtent("MMMM", Font(16, 0, *mono)).Width);
  EXPECT_NE(TextExtent("iiii", Font(16, 0, "")).Width, TextExtent("MMMM", Font(16, 0, "")).Width);
}

TEST(TextRenderer, ShapesJoiningScripts) {
  // Arabic letters take their joined forms inside a word, which are narrower than the
  // isolated ones; without shaping the word would be as wide as its letters side by side.
  const std::string word = "\u0633\u0644\u0627\u0645";
  int separate = 0;
  for (const char* letter : {"\u0633", "\u0644", "\u0627", "\u0645"}) separate += TextExtent(letter, Font(20)).Width;
  const int joined = TextExtent(word, Font(20)).Width;
  EXPECT_GT(joined, 0);
  EXPECT_LT(joined, separate);
  EXPECT_GT(Count(
                [&] {
                  TBitmap24 picture = White(100, 40);
                  DrawText(picture, {0, 0, 100, 40}, word, Font(20), tbTransparent, 0);
                  return picture;
                }(),
                {0, 0, 100, 40}, 0)
                .Ink,
            10);
}

// Whether the rightmost columns of line show part, as part alone looks (a column or two of
// slack at the seam, where a neighbour's overhang may reach).
bool EndsWith(const TTextMask& line, const TTextMask& part) {
  if (line.Height != part.Height || line.Width <= part.Width) return false;
  const int offset = line.Width - part.Width;
  for (int y = 0; y < part.Height; ++y) {
    for (int x = 2; x < part.Width; ++x) {
      if (line.Coverage[static_cast<size_t>(y) * line.Width + offset + x] !=
          part.Coverage[static_cast<size_t>(y) * part.Width + x]) {
        return false;
      }
    }
  }
  return true;
}

TEST(TextRenderer, MixedDirectionsOnOneLine) {
  // The line runs left to right; a right-to-left word in it is laid out right to left, and
  // neither turns the other around.
  const std::string arabic = "\u0633\u0644\u0627\u0645";
  EXPECT_TRUE(EndsWith(RenderTextMask("Ab " + arabic, Font(20)), RenderTextMask(arabic, Font(20))));
  EXPECT_TRUE(EndsWith(RenderTextMask(arabic + " Ab", Font(20)), RenderTextMask("Ab", Font(20))));
}

}  // namespace
}  // namespace quillon
