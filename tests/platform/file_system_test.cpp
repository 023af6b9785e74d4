/*
 * Tests the path and file helpers. Path splitting keeps the trailing slash of the folder part and
 * takes the extension only from the file name. ForceDirectories creates missing parents and fails
 * below a regular file. The settings, BMP and JPEG writers are checked to give new files 0666
 * minus the umask. SeedSettingsFile copies the shipped settings only when the target does not
 * exist yet and the source does.
 */
#include "platform/file_system.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/bmp_file.h"
#include "platform/ini_file.h"
#include "platform/jpeg_file.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(FileSystem, PathParts) {
  EXPECT_EQ(ExtractFilePath("/v/clip.avi"), "/v/");
  EXPECT_EQ(ExtractFilePath("clip.avi"), "");
  EXPECT_EQ(ExtractFileName("/v/my.holiday.clip.avi"), "my.holiday.clip.avi");
  // The dot belongs to a folder name, so a file without a dot has no extension.
  EXPECT_EQ(ExtractFileExt("/v.d/clip"), "");
  // Only the part after the last dot counts as the extension.
  EXPECT_EQ(ExtractFileExt("/v/a.tar.gz"), ".gz");
  EXPECT_EQ(IncludeTrailingSlash("/out"), "/out/");
  EXPECT_EQ(IncludeTrailingSlash("/out/"), "/out/");
}

TEST(FileSystem, ForceDirectoriesCreatesParentsAndFailsBelowAFile) {
  test::TempDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  // An already existing folder, written with a trailing slash, still counts as success.
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c/")));
  dir.Write("file", "x");
  // A folder cannot be created below a regular file.
  EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
}

// New settings and pictures are readable by others only where the user's umask lets them be.
TEST(FileSystem, NewFilesTakeTheUmask) {
  test::TempDir dir;
  TBitmap24 picture(4, 2);
  picture.Fill(RgbColor(10, 20, 30));
  const struct {
    const char* Name;
    void (*Write)(const std::string& path, const TBitmap24& picture);
  } writers[] = {
      {"settings.ini", [](const std::string& path, const TBitmap24&) { IniFile(path).WriteString("s", "k", "v"); }},
      {"snapshot.bmp", [](const std::string& path, const TBitmap24& p) { WriteBmpFile(path, p); }},
      {"snapshot.jpg", [](const std::string& path, const TBitmap24& p) { WriteJpegFile(path, p, 90); }},
  };
  // umask returns the previous mask, which is kept so it can be restored after both passes.
  const mode_t before = ::umask(022);
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    ::umask(mask);
    for (const auto& w : writers) {
      // The mask prefixes each name in decimal (022 gives "18", 077 gives "63"), which keeps the
      // two passes' files apart.
      const std::string path = dir.File(std::to_string(mask) + w.Name);
      w.Write(path, picture);
      // The expected mode is 0644 under 022 and 0600 under 077.
      EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0666 & ~mask))
          << w.Name << " under umask 0" << std::oct << mask;
    }
  }
  ::umask(before);
}

TEST(Paths, SeedSettingsFileCopiesTheShippedOneOnlyWhereNothingIs) {
  test::TempDir dir;
  dir.Write("shipped.ini", "[Config]\nFormatCode=9\n");
  const std::string shipped = dir.File("shipped.ini");

  // Missing parent folders of the target are created, and the shipped content is copied unchanged.
  EXPECT_TRUE(SeedSettingsFile(dir.File("config/quillon/quillonmain.ini"), shipped));
  EXPECT_EQ(test::ReadFile(dir.File("config/quillon/quillonmain.ini")), "[Config]\nFormatCode=9\n");

  dir.Write("own.ini", "[Config]\nFormatCode=3\n");
  // An existing settings file is left as it is.
  EXPECT_FALSE(SeedSettingsFile(dir.File("own.ini"), shipped));
  EXPECT_EQ(test::ReadFile(dir.File("own.ini")), "[Config]\nFormatCode=3\n");

  // An empty or missing source returns false, and no target is created.
  EXPECT_FALSE(SeedSettingsFile(dir.File("none.ini"), ""));
  EXPECT_FALSE(SeedSettingsFile(dir.File("none.ini"), dir.File("missing.ini")));
  EXPECT_FALSE(FileExists(dir.File("none.ini")));
  // A target that is the source itself already exists, so nothing is copied.
  EXPECT_FALSE(SeedSettingsFile(shipped, shipped));

  dir.Write("file", "x");  // a folder that cannot be made
  // The parent path is a regular file, so no folder can be made and seeding fails.
  EXPECT_FALSE(SeedSettingsFile(dir.File("file/quillonmain.ini"), shipped));
}

}  // namespace
}  // namespace quillon
