#include "app/apply_to_all.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TMediaFacts Facts(int64_t durationUs, int width = 320, int height = 240) {
  TMediaFacts facts;
  facts.DurationUs = durationUs;
  facts.HasVideo = width > 0;
  facts.Width = width;
  facts.Height = height;
  return facts;
}

// The range clamped to each target's length; the column shows what is left.
TEST(ApplyToAll, TrimIsClampedToEachSourcesLength) {
  const struct {
    int64_t Start, Length, TargetUs;
    bool Applied;
    int64_t WantStart, WantLength, WantShown;
  } cases[] = {
      {2000000, 3000000, 10000000, true, 2000000, 3000000, 3000000},  // fits
      {2000000, 3000000, 4000000, true, 2000000, 0, 2000000},         // cut at the end: up to the end
      {2000000, 0, 4000000, true, 2000000, 0, 2000000},               // up to the end stays so
      {0, 0, 4000000, true, 0, 0, 4000000},                           // the whole file
      {5000000, 1000000, 4000000, false, 7, 7, 0},                    // starts after the end: left alone
      {4000000, 1000000, 4000000, false, 7, 7, 0},
  };
  for (const auto& c : cases) {
    TlvFilesRecord edited;
    edited.TrimStart = c.Start;
    edited.TrimLength = c.Length;
    TlvFilesRecord target;
    target.TrimStart = target.TrimLength = 7;
    std::optional<int64_t> shown;
    EXPECT_EQ(ApplyTrim(edited, target, Facts(c.TargetUs), shown), c.Applied) << c.Start << " " << c.TargetUs;
    EXPECT_EQ(target.TrimStart, c.WantStart) << c.Start << " " << c.TargetUs;
    EXPECT_EQ(target.TrimLength, c.WantLength) << c.Start << " " << c.TargetUs;
    if (c.Applied) {
      EXPECT_EQ(shown.value_or(-1), c.WantShown) << c.Start << " " << c.TargetUs;
    }
  }
  // A target of unknown length takes the range as it is.
  TlvFilesRecord edited;
  edited.TrimStart = 1000000;
  edited.TrimLength = 2000000;
  TlvFilesRecord target;
  std::optional<int64_t> shown;
  EXPECT_TRUE(ApplyTrim(edited, target, Facts(-1), shown));
  EXPECT_EQ(target.TrimLength, 2000000);
}

TEST(ApplyToAll, ACropOntoASourceWithoutPictureIsNone) {
  TlvFilesRecord edited;
  edited.CropTopEntered = 20;
  edited.ZoomMode = "full";
  TlvFilesRecord sound;
  ApplyCrop(edited, Facts(1000000, 720, 576), sound, Facts(1000000, 0, 0));
  EXPECT_EQ(sound.CropTop + sound.CropTopEntered, 0);
  EXPECT_EQ(sound.ZoomMode, "full");
  // The same size: the same crop.
  TlvFilesRecord twin;
  edited.CropLeftEntered = 30;
  ApplyCrop(edited, Facts(1000000, 720, 576), twin, Facts(1000000, 720, 576));
  EXPECT_EQ(twin.CropTopEntered, 20);
  EXPECT_EQ(twin.CropLeftEntered, 30);
  EXPECT_EQ(twin.CropTop, 46);  // 20 x 576 / 253 = 45.5, as the crop window's OK stores it
}

}  // namespace
}  // namespace quillon
