/*
 * Checks the format list's rows and the list height. A header is followed by its formats only
 * while its group is open. Rows can be found by display name, toggling a header opens or closes
 * its group, and each group's collapsed state is kept under its group number in the LSTFORMAT
 * section. The height comes from the row count in each of the two windows.
 */
#include "formats/format_list_rows.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(FormatListRows, GroupsExpandAndCollapseAndKeepTheirStateInLstformat) {
  test::TempDir dir;
  IniFile settings(dir.Write("quillonmain.ini", "[LSTFORMAT]\n0=0\n"));
  TFormatListRows rows;
  rows.Fill(settings);
  // 16 rows: group 0's header and its twelve formats (codes 0 to 11 on rows 1 to 12), then the
  // other three headers.
  ASSERT_EQ(rows.Count(), 16) << "group 0 open, the three modern groups closed";
  EXPECT_TRUE(rows.Row(0).IsGroup);
  EXPECT_EQ(rows.Row(0).Text, "General Video formates");
  EXPECT_FALSE(rows.Row(0).Collapsed);
  EXPECT_EQ(rows.Row(12).Code, 11);
  EXPECT_EQ(rows.Row(12).Text, "DV - PAL -Digital Video Format (*.dv)");
  // Names match regardless of case and surrounding spaces. A format in a closed group has no row,
  // and neither has a header's text.
  EXPECT_EQ(rows.RowOfName("  avi VIDEO (*.avi) "), 10);
  EXPECT_EQ(rows.RowOfName("Apple iPod Video MPEG-4 Movie (*.mp4)"), -1);
  EXPECT_EQ(rows.RowOfName("General Video formates"), -1) << "headers are not formats";

  // Toggling a format row changes nothing and returns false, while toggling a header flips its
  // group and returns true.
  EXPECT_FALSE(rows.Toggle(3));
  EXPECT_TRUE(rows.Toggle(0));
  EXPECT_EQ(rows.Count(), 4);
  EXPECT_EQ(rows.RowOfName("AVI Video (*.avi)"), -1);
  rows.SaveGroupStates(settings);
  // A closed group is stored as "1" and an open one as "0".
  EXPECT_EQ(settings.ReadString("lstformat", "0", ""), "1");
  EXPECT_TRUE(rows.Toggle(0));
  EXPECT_EQ(rows.Count(), 16);

  // Each modern group opens and closes on its own and is kept under its number.
  const struct {
    int Group;
    const char* Title;
    int Formats;
    int FirstCode;
  } kGroups[] = {{1, "Modern Video formats", 6, 100}, {2, "Audio formats", 6, 200}, {3, "Copy formats", 2, 300}};
  for (const auto& group : kGroups) {
    SCOPED_TRACE(group.Title);
    int header = -1;
    for (int i = 0; i < rows.Count(); ++i) {
      if (rows.Row(i).IsGroup && rows.Row(i).Code == group.Group) header = i;
    }
    ASSERT_GE(header, 0);
    EXPECT_EQ(rows.Row(header).Text, group.Title);
    const int before = rows.Count();
    EXPECT_TRUE(rows.Toggle(header));
    EXPECT_EQ(rows.Count(), before + group.Formats);
    EXPECT_EQ(rows.Row(header + 1).Code, group.FirstCode);
    rows.SaveGroupStates(settings);
    EXPECT_EQ(settings.ReadString("lstformat", std::to_string(group.Group), ""), "0");
  }
  // A fresh list filled from the same settings must rebuild the same rows.
  TFormatListRows again;
  again.Fill(settings);
  EXPECT_EQ(again.Count(), rows.Count()) << "every group's state comes back";
  EXPECT_EQ(again.RowOfName("webm - vp9 video (*.webm)"), rows.RowOfName("WebM - VP9 Video (*.webm)"));

  rows.Fill(IniFile(dir.File("missing.ini")));
  EXPECT_EQ(rows.Count(), 4) << "a group is collapsed when nothing is stored";
}

TEST(FormatListRows, ListHeights) {
  const struct {
    int Rows;
    TFormatListPlace Place;
    int Height;
  } cases[] = {
      {5, TFormatListPlace::SettingsWindow, 120},  {20, TFormatListPlace::SettingsWindow, 247},
      {11, TFormatListPlace::SettingsWindow, 240}, {13, TFormatListPlace::SettingsWindow, 247},
      {1, TFormatListPlace::SettingsWindow, 40},   {1, TFormatListPlace::MainWindow, 40},
      {13, TFormatListPlace::MainWindow, 280},     {20, TFormatListPlace::MainWindow, 379},
  };
  // The cases fit 20 per row plus 20, capped at 247 in the settings window and 379 in the main
  // window: 11 rows give 240, and 13 rows give 280 in the main window but 247 in the settings
  // window.
  for (const auto& c : cases) EXPECT_EQ(FormatListHeight(c.Rows, c.Place), c.Height) << c.Rows;
}

}  // namespace
}  // namespace quillon
