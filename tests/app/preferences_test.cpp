/*
 * Tests reading and saving the conversion preferences held in the [settings] section, the check on
 * a typed quality, and the checks on a folder chosen for output.
 */
#include "app/preferences.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(Preferences, ReadWithTheWindowsDefaultsAndSavedInTheirKeys) {
  test::TempDir dir;
  test::ScopedHome home(dir.File("home"));
  IniFile settings(dir.File("quillonmain.ini"));
  TPreferences p = ReadPreferences(settings);
  EXPECT_EQ(p.SnapFolder, DefaultFolder());
  EXPECT_TRUE(p.FullSize && p.SmallSize && p.Bmp && p.Jpg);
  EXPECT_EQ(p.Quality, 30);
  EXPECT_EQ(p.Priority, 1);
  EXPECT_TRUE(p.KeepDates);

  dir.Write("quillonmain.ini",
            "[settings]\nSNAPOUTPUTDIR=/srv/s\nsnapsmallsize=0\nsnapBmp=2\njpgCmp=45\nPriority=3\nkeepdates=0\n");
  p = ReadPreferences(settings);
  EXPECT_EQ(p.SnapFolder, "/srv/s");
  EXPECT_FALSE(p.SmallSize);
  EXPECT_FALSE(p.Bmp) << "only a stored 1 checks a box";
  EXPECT_EQ(p.Quality, 45);
  EXPECT_EQ(p.Priority, 3);
  EXPECT_FALSE(p.KeepDates);

  p.SnapFolder.clear();
  p.Quality = 0;
  p.Priority = -1;
  SavePreferences(settings, p);
  // An empty snapshot folder is saved as the default folder, not as an empty value.
  EXPECT_EQ(settings.ReadString("settings", "SnapOutPutDir", ""), DefaultFolder());
  EXPECT_EQ(settings.ReadInteger("settings", "jpgCmp", 0), 45) << "a quality of 0 is not stored";
  // The priority is stored exactly as given, even -1.
  EXPECT_EQ(settings.ReadInteger("settings", "priority", 0), -1);
  EXPECT_EQ(settings.ReadString("settings", "snapBmp", ""), "0");
  EXPECT_EQ(settings.ReadString("settings", "KeepDates", ""), "0");

  // A typed quality is a whole number from 0 to 100, with spaces allowed around it; anything else
  // gives 0, the same as a typed 0.
  EXPECT_EQ(TypedQuality("0"), 0);
  EXPECT_EQ(TypedQuality(" 85 "), 85);
  EXPECT_EQ(TypedQuality("101"), 0);
  EXPECT_EQ(TypedQuality("abc"), 0);
}

TEST(Preferences, FoldersThatCannotServeAndBrowse) {
  test::TempDir dir;
  EXPECT_FALSE(FolderRefusal(dir.Path()).has_value());
  EXPECT_TRUE(FolderRefusal(dir.File("missing")).has_value());
  EXPECT_TRUE(FolderRefusal(dir.Write("file", "x")).has_value());

  IniFile settings(dir.File("quillonmain.ini"));
  // The third argument is the chosen folder and the fourth the current one: nothing is stored when
  // the choice is empty or unchanged, and true means the choice was stored.
  EXPECT_FALSE(StoreChosenFolder(settings, "OutPutDir", "", "/a"));
  EXPECT_FALSE(StoreChosenFolder(settings, "OutPutDir", "/a", "/a"));
  EXPECT_FALSE(settings.ValueExists("settings", "OutPutDir"));
  EXPECT_TRUE(StoreChosenFolder(settings, "OutPutDir", "/b", "/a"));
  EXPECT_EQ(settings.ReadString("settings", "outputdir", ""), "/b");
}

}  // namespace
}  // namespace quillon
