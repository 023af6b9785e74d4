/*
 * Checks TGlobalObject's defaults and setters, its static text helpers, the period rule of
 * ErrorMessageText, and the readers of the volume and mute settings from an ini file.
 */
#include "app/global_object.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(GlobalObject, SettersIgnoreValuesThatAreTooShort) {
  TGlobalObject global;
  EXPECT_EQ(global.AppTitle(), "Quillon version");
  EXPECT_EQ(global.AppVersion(), " ver 3.30 ");
  EXPECT_EQ(global.SettingsFileName().substr(global.SettingsFileName().rfind('/') + 1), "quillonmain.ini");
  EXPECT_EQ(global.FormatFileName().substr(global.FormatFileName().rfind('/') + 1), "quillonformat.ini");

  // A value that is too short leaves the old one in place. /ab is refused after /a/b.ini, and an
  // empty format name after /f.i, while a one-character title is taken.
  global.SetSettingsFileName("/a/b.ini");
  global.SetSettingsFileName("/ab");
  EXPECT_EQ(global.SettingsFileName(), "/a/b.ini");
  global.SetFormatFileName("/f.i");
  global.SetFormatFileName("");
  EXPECT_EQ(global.FormatFileName(), "/f.i");
  global.SetAppVersion("");
  EXPECT_EQ(global.AppVersion(), " ver 3.30 ");
  global.SetAppTitle("T");
  EXPECT_EQ(global.AppTitle(), "T");
}

TEST(GlobalObject, RightTextAndVersionText) {
  // RightText gives the last n characters, the whole text when it is shorter than n, and empty for
  // empty.
  EXPECT_EQ(TGlobalObject::RightText("/out/", 1), "/");
  EXPECT_EQ(TGlobalObject::RightText("ab", 5), "ab");
  EXPECT_EQ(TGlobalObject::RightText("", 1), "");
  EXPECT_EQ(TGlobalObject::GetFileVersionText(), " 3.610 ");
}

TEST(ErrorMessageText, PeriodAfterCharactersThatSortAfterIt) {
  // A period is added only when the last character sorts after '.', so letters, digits and '?' get
  // one while '!' and '.' do not.
  EXPECT_EQ(ErrorMessageText("Cannot open file"), "Cannot open file.");
  EXPECT_EQ(ErrorMessageText("Stop!"), "Stop!");
  EXPECT_EQ(ErrorMessageText("Really?"), "Really?.");
  EXPECT_EQ(ErrorMessageText("Done."), "Done.");
  EXPECT_EQ(ErrorMessageText("size 3"), "size 3.");
  EXPECT_EQ(ErrorMessageText(""), "");
}

TEST(Settings, VolumeAndMuteReaders) {
  test::TempDir dir;
  const struct {
    const char* Stored;
    int Volume;
  } volumes[] = {{"200", 64}, {"-1", 64}, {"0", 0}, {"128", 128}, {"loud", 0}};
  // Values above 128 or below 0 fall back to 64, text that is not a number reads as 0, and a
  // missing file reads as 0.
  for (const auto& c : volumes) {
    IniFile ini(dir.Write("v.ini", std::string("[settings]\nvolume=") + c.Stored + "\n"));
    EXPECT_EQ(ReadVolumeSetting(ini), c.Volume) << c.Stored;
  }
  EXPECT_EQ(ReadVolumeSetting(IniFile(dir.File("none.ini"))), 0);

  // Mute is true for 1 and false for 0 or a missing file; any other number gives no value.
  EXPECT_EQ(ReadMuteSetting(IniFile(dir.Write("m.ini", "[settings]\nmute=1\n"))), true);
  EXPECT_EQ(ReadMuteSetting(IniFile(dir.Write("m.ini", "[settings]\nmute=0\n"))), false);
  EXPECT_EQ(ReadMuteSetting(IniFile(dir.Write("m.ini", "[settings]\nmute=2\n"))), std::nullopt);
  EXPECT_EQ(ReadMuteSetting(IniFile(dir.File("none.ini"))), false);
}

}  // namespace
}  // namespace quillon
