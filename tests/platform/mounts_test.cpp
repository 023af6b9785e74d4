/*
 * Tests FileSystemTypeOf, which finds a path's file system type in a mount table of the
 * /proc/self/mountinfo form, and IsOpticalFileSystem. In that table the mount point is the fifth
 * field and the type is the first field after the lone dash. The deepest mount point holding the
 * path wins, matched by whole path components.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(Mounts, TheDeepestMountHoldingAPathGivesItsType) {
  const std::string table =
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 28 0:40 / /media/cdrom ro,relatime shared:5 - iso9660 /dev/sr0 ro\n"
      "41 28 0:41 / /media/cdrom2 rw,relatime - vfat /dev/sdb1 rw\n"
      "42 28 0:42 / /media/My\\040Disc ro master:3 shared:9 - udf /dev/sr1 ro\n"
      "43 28 0:43 / /mnt rw - tmpfs tmpfs rw\n"
      "44 43 0:44 / /mnt rw - xfs /dev/sdc rw\n"
      "broken line\n";
  // /media/cdromx shares a prefix with /media/cdrom but is not below it, so it falls back to the
  // root's ext4. The escaped mount point of My Disc matches a path with a real space, and the line
  // that does not parse is skipped.
  const struct {
    const char* Path;
    const char* Type;
  } cases[] = {
      {"/", "ext4"},
      {"/home/user/Videos", "ext4"},
      {"/media/cdrom", "iso9660"},
      {"/media/cdrom/VIDEO_TS", "iso9660"},
      {"/media/cdrom2/clips", "vfat"},
      {"/media/cdromx", "ext4"},
      {"/media/My Disc/BDMV", "udf"},
      {"/mnt/data", "xfs"},  // the later of two mounts on one point hides the earlier
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystemTypeOf(c.Path, table), c.Type) << c.Path;
  // A relative path or an empty table gives the empty string.
  EXPECT_EQ(FileSystemTypeOf("relative", table), "");
  EXPECT_EQ(FileSystemTypeOf("/x", ""), "");

  EXPECT_TRUE(IsOpticalFileSystem("iso9660"));
  EXPECT_TRUE(IsOpticalFileSystem("udf"));
  EXPECT_FALSE(IsOpticalFileSystem("ext4"));
  // The running system's own table names the root's type.
  EXPECT_FALSE(FileSystemTypeOf(std::string("/")).empty());
}

}  // namespace
}  // namespace quillon
