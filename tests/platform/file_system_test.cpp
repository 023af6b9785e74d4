#include "platform/file_system.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

TEST(FileSystem, PathParts) {
  EXPECT_EQ(ExtractFilePath("/v/clip.avi"), "/v/");
  EXPECT_EQ(ExtractFilePath("clip.avi"), "");
  EXPECT_EQ(ExtractFileName("/v/my.holiday.clip.avi"), "my.holiday.clip.avi");
  EXPECT_EQ(ExtractFileExt("/v.d/clip"), "");
  EXPECT_EQ(ExtractFileExt("/v/a.tar.gz"), ".gz");
  EXPECT_EQ(IncludeTrailingSlash("/out"), "/out/");
  EXPECT_EQ(IncludeTrailingSlash("/out/"), "/out/");
}

TEST(FileSystem, ForceDirectoriesCreatesParentsAndFailsBelowAFile) {
  test::TempDir dir;
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c")));
  EXPECT_TRUE(DirectoryExists(dir.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(dir.File("a/b/c/")));
  dir.Write("file", "x");
  EXPECT_FALSE(ForceDirectories(dir.File("file/sub")));
}

TEST(Paths, SeedSettingsFileCopiesTheShippedOneOnlyWhereNothingIs) {
  test::TempDir dir;
  dir.Write("shipped.ini", "[Config]\nFormatCode=9\n");
  const std::string shipped = dir.File("shipped.ini");

  EXPECT_TRUE(SeedSettingsFile(dir.File("config/quillon/quillonmain.ini"), shipped));
  EXPECT_EQ(test::ReadFile(dir.File("config/quillon/quillonmain.ini")), "[Config]\nFormatCode=9\n");

  dir.Write("own.ini", "[Config]\nFormatCode=3\n");
  EXPECT_FALSE(SeedSettingsFile(dir.File("own.ini"), shipped));
  EXPECT_EQ(test::ReadFile(dir.File("own.ini")), "[Config]\nFormatCode=3\n");

  EXPECT_FALSE(SeedSettingsFile(dir.File("none.ini"), ""));
  EXPECT_FALSE(SeedSettingsFile(dir.File("none.ini"), dir.File("missing.ini")));
  EXPECT_FALSE(FileExists(dir.File("none.ini")));
  EXPECT_FALSE(SeedSettingsFile(shipped, shipped));

  dir.Write("file", "x");  // a folder that cannot be made
  EXPECT_FALSE(SeedSettingsFile(dir.File("file/quillonmain.ini"), shipped));
}

}  // namespace
}  // namespace quillon
