/*
 * Checks the trim range rules: how a range set on an opened file becomes the start and length that
 * Commit stores plus the length shown, how Load reads a stored range back and Reset returns to the
 * whole file, and how times turn into text and slider places and back. Each TTrimRange is given
 * its duration through Opened before anything is set or loaded.
 */
#include "app/trim_rules.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

constexpr int64_t kSecond = 1000000;

TEST(TrimRules, OkStoresTheRangeOrFallsBackToTheWholeFile) {
  // Each row gives the file's duration and the asked start and end, then the start and length
  // Commit should store and the whole seconds of the shown length.
  const struct {
    int64_t Duration, Start, End;
    int64_t TrimStart, TrimLength;
    int64_t ShownSeconds;  // -1: the column is left alone
  } cases[] = {
      {60 * kSecond, 10 * kSecond, 20 * kSecond, 10 * kSecond, 10 * kSecond, 10},
      {60 * kSecond, 0, 60 * kSecond, 0, 0, 60},                           // the whole file
      {60 * kSecond, 10 * kSecond, 59999500, 10 * kSecond, 49999500, 49},  // 10.0005 s short of the end
      {60 * kSecond, 0, 59999500, 0, 0, 59},                               // within a millisecond of the whole
      {60 * kSecond, 20 * kSecond, 10 * kSecond, 20 * kSecond, 0, 60},     // End before Start: Start to the end
      {60 * kSecond, 0, 500, 0, 0, 0},                                     // 0.5 ms
      {60 * kSecond, 5 * kSecond, 70 * kSecond, 5 * kSecond, 0, 60},       // End past the file
      {-1, 10 * kSecond, 20 * kSecond, 0, 0, -1},                          // unknown duration
      {0, 0, 0, 0, 0, -1},                                                 // the file did not open
  };
  for (const auto& c : cases) {
    TTrimRange range;
    range.Opened(c.Duration);
    range.SetStart(c.Start);
    range.SetEnd(c.End);
    const TTrimCommit commit = range.Commit();
    EXPECT_EQ(commit.TrimStart, c.TrimStart) << c.Start << "-" << c.End;
    EXPECT_EQ(commit.TrimLength, c.TrimLength) << c.Start << "-" << c.End;
    // An absent ShownLengthUs counts as -1; a present one is cut to whole seconds, so 49999500 µs
    // shows as 49.
    EXPECT_EQ(commit.ShownLengthUs ? *commit.ShownLengthUs / kSecond : -1, c.ShownSeconds) << c.Start << "-" << c.End;
  }
}

TEST(TrimRules, OpeningSettingAndReset) {
  TTrimRange range;
  range.Opened(60 * kSecond);
  TlvFilesRecord record;
  record.TrimStart = 5 * kSecond;
  record.TrimLength = 3 * kSecond;
  range.Load(record);
  EXPECT_EQ(range.StartUs(), 5 * kSecond);
  EXPECT_EQ(range.EndUs(), 8 * kSecond);
  // A start of -1 with a length of 0 is expected to load as the whole file, 0 to 60 s.
  record.TrimStart = -1;
  record.TrimLength = 0;
  range.Opened(60 * kSecond);
  range.Load(record);
  EXPECT_EQ(range.StartUs(), 0);
  EXPECT_EQ(range.EndUs(), 60 * kSecond);

  EXPECT_TRUE(range.SetStart(7 * kSecond));
  EXPECT_FALSE(range.SetStart(0));  // at position 0 nothing changes
  EXPECT_FALSE(range.SetEnd(-1));
  EXPECT_EQ(range.StartUs(), 7 * kSecond);
  range.Reset();
  EXPECT_EQ(range.StartUs(), 0);
  EXPECT_EQ(range.EndUs(), 60 * kSecond);
}

TEST(TrimRules, TimeTextsAndSliderPlaces) {
  EXPECT_EQ(TrimTimeText(0), "00:00:00.000");
  // 3723004999 µs is 1 h 2 min 3 s and 4.999 ms; the milliseconds are cut, not rounded, to 004.
  EXPECT_EQ(TrimTimeText(3723004999), "01:02:03.004");
  EXPECT_EQ(TrimTimeText(360000 * kSecond), "100:00:00.000");
  // 564 × 10 / 60 = 94; with an unknown duration of -1 the place is 0.
  EXPECT_EQ(SliderPositionOf(10 * kSecond, 564, 60 * kSecond), 94);
  EXPECT_EQ(SliderPositionOf(10 * kSecond, 564, -1), 0);
  // 564 × 24 / 25 = 541.44, cut to 541.
  EXPECT_EQ(SliderPositionOf(24LL * 3600 * kSecond, 564, 25LL * 3600 * kSecond), 541);  // no overflow
  EXPECT_EQ(TimeAtSlider(94, 564, 60 * kSecond), 10 * kSecond);
  // 10 × 1 / 3 = 3.33 comes out as 3.
  EXPECT_EQ(TimeAtSlider(1, 3, 10), 3);  // truncated
  EXPECT_EQ(TimeAtSlider(5, 0, 60 * kSecond), 0);
}

}  // namespace
}  // namespace quillon
