#include "platform/file_system.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillon
