/*
 * Checks the skin catalogue. Captions come in a fixed order, and the kSkinCount palettes differ in
 * both window and highlight colour. ApplySkin maps out-of-range indices to kDesignedSkin, whose
 * palette matches SkinPalette(5). Applying a skin changes the global application palette.
 */
#include "gui/skins.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <set>

namespace quillon {
namespace {

TEST(Skins, SevenDistinctSkinsAndTheDesignedOneForOtherIndices) {
  const std::array<const char*, kSkinCount> captions = {"Default", "Gray",  "Orange",    "Purple",
                                                        "Red",     "Green", "Light blue"};
  for (int i = 0; i < kSkinCount; ++i)
    EXPECT_STREQ(SkinCaptions()[static_cast<size_t>(i)], captions[static_cast<size_t>(i)]);

  std::set<QRgb> windows;
  std::set<QRgb> highlights;
  for (int i = 0; i < kSkinCount; ++i) {
    windows.insert(SkinPalette(i).color(QPalette::Window).rgb());
    highlights.insert(SkinPalette(i).color(QPalette::Highlight).rgb());
  }
  // The sets hold one entry per distinct colour, so seven entries means no two skins share either
  // colour.
  EXPECT_EQ(windows.size(), 7u);
  EXPECT_EQ(highlights.size(), 7u);

  // 7 is one past the last valid index, and 9 and -1 lie further out. All of them fall back to the
  // designed skin.
  for (int stored : {9, -1, 7}) {
    ApplySkin(stored);
    EXPECT_EQ(CurrentSkin(), kDesignedSkin) << stored;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), SkinPalette(5).color(QPalette::Window));
  }
  ApplySkin(1);
  EXPECT_EQ(CurrentSkin(), 1);
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), SkinPalette(1).color(QPalette::Highlight));
  // Restores the designed skin, because the application palette is global and outlives this test.
  ApplySkin(kDesignedSkin);
}

}  // namespace
}  // namespace quillon
