/*
 * Tests the text shown for a preview position given in microseconds, and the button states that
 * follow from the preview's stopped and paused flags through open, pause, resume and halt.
 */
#include "app/preview_state.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(PreviewState, TimeForm) {
  const struct {
    int64_t Us;
    const char* Shown;
  } cases[] = {
      {0, "0:00:00"},          {499999, "0:00:00"},   {500000, "0:00:00"},  // halves to the even second
      {1500000, "0:00:02"},    {2500000, "0:00:02"},  {59600000, "0:01:00"},
      {3725000000, "1:02:05"}, {-3000000, "0:00:00"}, {36000000000, "10:00:00"},
  };
  // 59.6 seconds rounds up into a whole minute, negative times show as zero, and the hours are not
  // held to one digit.
  for (const auto& c : cases) EXPECT_EQ(PreviewTimeText(c.Us), c.Shown) << c.Us;
}

// The buttons follow the two flags: open, pause, play again, stop or the file's end.
TEST(PreviewState, ButtonsFollowTheFlags) {
  TPreviewState state;
  EXPECT_TRUE(state.Stopped());
  EXPECT_EQ(state.Buttons(), (TPreviewButtons{true, false, false, false}));
  state.Opened();
  EXPECT_FALSE(state.Stopped() || state.Paused());
  EXPECT_EQ(state.Buttons(), (TPreviewButtons{false, true, true, true}));
  state.PausedByUser();
  EXPECT_TRUE(state.Paused());
  EXPECT_EQ(state.Buttons(), (TPreviewButtons{true, false, true, true}));
  state.Resumed();
  EXPECT_FALSE(state.Paused());
  EXPECT_EQ(state.Buttons(), (TPreviewButtons{false, true, true, true}));
  state.Halted();
  EXPECT_TRUE(state.Stopped());
  EXPECT_EQ(state.Buttons(), (TPreviewButtons{true, false, false, false}));
}

}  // namespace
}  // namespace quillon
