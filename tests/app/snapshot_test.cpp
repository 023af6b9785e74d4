/*
 * Tests the snapshot pictures taken from the player's frame and from the progress preview: up to
 * four files, full and small size each as BMP and JPEG, chosen by settings that only a stored 1
 * switches on. The folder comes from SnapOutPutDir, is created with its parents, and falls back
 * once to the default under the home folder with a warning. The files are written in a fixed
 * order, and the first failure throws FileError naming the file, leaving earlier files new and
 * later ones as they were. The player's small picture is 220 by 181 and the progress one 372 by
 * 210, with bands where the frame's shape differs.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/recording_prompt.h"
#include "app/snapshots.h"
#include "platform/bmp_file.h"
#include "platform/file_system.h"
#include "platform/jpeg_file.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

constexpr TColor kRed = RgbColor(255, 0, 0);
constexpr TColor kBlue = RgbColor(0, 0, 255);
// The colour of the bands around a picture that does not fill the small size.
constexpr TColor kBack = RgbColor(166, 202, 240);
const std::set<std::string> kAllFour = {"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp",
                                        "Snapshot_small.jpg"};

TBitmap24 Flat(int width, int height, TColor color) {
  TBitmap24 picture(width, height);
  picture.Fill(color);
  return picture;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened, a missing one included, counts as empty.
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

// The default folder lies in the home folder, which each test moves into its own temporary one.
class Snapshots : public ::testing::Test {
protected:
  // Every test starts with the snapshot folder set to "snaps" in its own temporary folder.
  void SetUp() override { settings_.WriteString("settings", "SnapOutPutDir", folder_); }

  std::string File(const std::string& name) const { return folder_ + "/" + name; }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.File("home")};
  std::string folder_ = dir_.File("snaps");
  IniFile settings_{dir_.File("quillonmain.ini")};
  test::RecordingPrompt prompt_;
};

TEST_F(Snapshots, DefaultSettingsWriteAllFourPictures) {
  const TBitmap24 frame = Flat(640, 360, kRed);
  // The result is the folder written to, with a trailing slash.
  EXPECT_EQ(SnapshotFromPlayer(settings_, prompt_, frame), folder_ + "/");
  EXPECT_EQ(FilesIn(folder_), kAllFour);  // no temporary files left behind

  const TBitmap24 fullBmp = ReadBmpFile(File("Snapshot_full.bmp"));
  EXPECT_EQ(fullBmp.Width(), 640);
  EXPECT_EQ(fullBmp.Height(), 360);
  EXPECT_EQ(fullBmp.Pixel(320, 180), kRed);
  const TBitmap24 smallJpg = ReadJpegFile(File("Snapshot_small.jpg"));
  // The player's small picture is 220 by 181, not a scaled-down 640 by 360.
  EXPECT_EQ(smallJpg.Width(), 220);
  EXPECT_EQ(smallJpg.Height(), 181);
  EXPECT_EQ(ReadJpegFile(File("Snapshot_full.jpg")).Width(), 640);
  EXPECT_TRUE(prompt_.Warnings.empty());
}

TEST_F(Snapshots, OnlyTheValueOneSwitchesAnOptionOn) {
  const std::vector<std::pair<std::vector<std::pair<const char*, const char*>>, std::set<std::string>>> cases = {
      {{{"snapSmallSize", "0"}, {"snapBmp", "0"}}, {"Snapshot_full.jpg"}},
      {{{"snapJpg", "2"}}, {"Snapshot_full.bmp", "Snapshot_small.bmp"}},
      {{{"snapFullSize", "-1"}}, {"Snapshot_small.bmp", "Snapshot_small.jpg"}},
      {{{"snapFullSize", "0"}, {"snapSmallSize", "0"}}, {}},
  };
  // Each case uses its own temporary folder and settings, so an option set in one case does not
  // carry into the next.
  for (const auto& [values, expected] : cases) {
    test::TempDir dir;
    IniFile settings(dir.File("quillonmain.ini"));
    settings.WriteString("settings", "SnapOutPutDir", dir.File("snaps"));
    for (const auto& [key, value] : values) settings.WriteString("settings", key, value);
    SnapshotFromPlayer(settings, prompt_, Flat(32, 24, kRed));
    // An empty expectation holds whether or not the folder was created.
    EXPECT_EQ(FilesIn(dir.File("snaps")), expected) << values.front().first;
  }
}

TEST_F(Snapshots, JpegQualityComesFromTheSettings) {
  TBitmap24 noise(320, 240);
  for (int y = 0; y < 240; ++y) {
    // Neighbouring pixels differ, so the JPEG quality has a large effect on the file size.
    for (int x = 0; x < 320; ++x) noise.SetPixel(x, y, static_cast<TColor>((x * 7919u + y * 104729u) * 2654435761u));
  }
  settings_.WriteString("settings", "jpgCmp", "100");
  SnapshotFromPlayer(settings_, prompt_, noise);
  const long long best = FileSize(File("Snapshot_full.jpg"));
  settings_.WriteString("settings", "jpgCmp", "1");
  SnapshotFromPlayer(settings_, prompt_, noise);
  // The file at the lowest quality must be under a quarter of the size at the best quality.
  EXPECT_LT(FileSize(File("Snapshot_full.jpg")) * 4, best);
}

TEST_F(Snapshots, SecondSnapshotReplacesTheFirst) {
  SnapshotFromPlayer(settings_, prompt_, Flat(64, 48, kRed));
  SnapshotFromPlayer(settings_, prompt_, Flat(32, 16, kBlue));
  EXPECT_EQ(FilesIn(folder_), kAllFour);
  const TBitmap24 full = ReadBmpFile(File("Snapshot_full.bmp"));
  EXPECT_EQ(full.Width(), 32);
  EXPECT_EQ(full.Pixel(0, 0), kBlue);
  // (219, 180) is the far corner of the 220 by 181 small picture, so all of it was redrawn.
  EXPECT_EQ(ReadBmpFile(File("Snapshot_small.bmp")).Pixel(219, 180), kBlue);
  EXPECT_EQ(ReadJpegFile(File("Snapshot_full.jpg")).Width(), 32);
}

TEST_F(Snapshots, FolderThatCannotBeCreatedFallsBackToTheDefault) {
  dir_.Write("plainfile", "x");
  const std::string bad = dir_.File("plainfile/snaps");
  const std::string fallback = dir_.File("home/quillon");
  // Set after SetUp, so this bad folder replaces the good one.
  settings_.WriteString("settings", "SnapOutPutDir", bad);

  EXPECT_EQ(SnapshotFromPlayer(settings_, prompt_, Flat(64, 48, kRed)), fallback + "/");
  ASSERT_EQ(prompt_.Warnings.size(), 1u);
  EXPECT_EQ(prompt_.Warnings[0],
            "Cannot create output directory:" + bad + ".It will create default directory " + fallback + "!");
  EXPECT_EQ(FilesIn(fallback), kAllFour);
  EXPECT_EQ(settings_.ReadString("settings", "SnapOutPutDir", ""), fallback);

  const TBitmap24 preview = Flat(64, 48, kRed);
  // The progress path reads the same stored folder, now the default.
  SnapshotFromProgress(settings_, prompt_, &preview);
  EXPECT_EQ(prompt_.Warnings.size(), 1u);  // the stored default is used from now on
}

TEST_F(Snapshots, MissingFolderIsCreatedAndEmptySettingMeansTheDefault) {
  // A trailing slash on the setting is accepted.
  settings_.WriteString("settings", "SnapOutPutDir", dir_.File("a/b/snaps") + "/");
  SnapshotFromPlayer(settings_, prompt_, Flat(8, 8, kRed));
  EXPECT_EQ(FilesIn(dir_.File("a/b/snaps")), kAllFour);

  settings_.WriteString("settings", "SnapOutPutDir", "");
  EXPECT_EQ(SnapshotFromPlayer(settings_, prompt_, Flat(8, 8, kRed)), dir_.File("home/quillon") + "/");
  EXPECT_EQ(FilesIn(dir_.File("home/quillon")), kAllFour);
  EXPECT_TRUE(prompt_.Warnings.empty());
}

// A folder in place of a file makes that file unwritable even for root.
TEST_F(Snapshots, FileThatCannotBeWrittenStopsTheRestAndNamesIt) {
  // Blocking the first file stops everything, and blocking the full JPEG leaves both BMPs written,
  // so BMPs come before JPEGs and the small JPEG is never reached.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"Snapshot_full.bmp", {}},
      {"Snapshot_full.jpg", {"Snapshot_full.bmp", "Snapshot_small.bmp"}},
  };
  for (const auto& [blocked, written] : cases) {
    test::TempDir dir;
    IniFile settings(dir.File("quillonmain.ini"));
    settings.WriteString("settings", "SnapOutPutDir", dir.File("snaps"));
    // Creates a folder under the file's name.
    ForceDirectories(dir.File("snaps/" + blocked));
    try {
      SnapshotFromPlayer(settings, prompt_, Flat(16, 16, kRed));
      ADD_FAILURE() << "no error for " << blocked;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(dir.File("snaps/" + blocked)), std::string::npos) << error.what();
    }
    std::set<std::string> expected = written;
    // The blocking folder is itself one of the folder's entries.
    expected.insert(blocked);
    EXPECT_EQ(FilesIn(dir.File("snaps")), expected);
  }
}

TEST_F(Snapshots, FailedWriteKeepsTheLastGoodPictures) {
  SnapshotFromPlayer(settings_, prompt_, Flat(64, 48, kRed));
  const std::string oldSmallJpg = test::ReadFile(File("Snapshot_small.jpg"));
  // The old full JPEG is replaced by a folder of the same name, so the second snapshot fails
  // there.
  DeleteFile(File("Snapshot_full.jpg"));
  ForceDirectories(File("Snapshot_full.jpg"));

  EXPECT_THROW(SnapshotFromPlayer(settings_, prompt_, Flat(32, 16, kBlue)), FileError);
  EXPECT_EQ(ReadBmpFile(File("Snapshot_full.bmp")).Pixel(0, 0), kBlue);  // written before the failure
  EXPECT_EQ(test::ReadFile(File("Snapshot_small.jpg")), oldSmallJpg);    // not reached: still whole
  // The folder standing in for the JPEG is still listed, and the failed write leaves no temporary
  // file.
  EXPECT_EQ(FilesIn(folder_), kAllFour);
}

TEST_F(Snapshots, SmallPictureSizes) {
  TBitmap24 wide(1280, 720);
  wide.Fill(kRed);
  SnapshotFromProgress(settings_, prompt_, &wide);
  TBitmap24 small = ReadBmpFile(File("Snapshot_small.bmp"));
  EXPECT_EQ(small.Width(), 372);
  EXPECT_EQ(small.Height(), 210);
  EXPECT_EQ(small.Pixel(0, 0), kRed);  // 16:9 misses the area's shape by less than half a pixel
  EXPECT_EQ(ReadBmpFile(File("Snapshot_full.bmp")).Width(), 1280);

  TBitmap24 cinema(1920, 800);  // 2.4:1: bands of 28 pixels above and below
  cinema.Fill(kRed);
  SnapshotFromProgress(settings_, prompt_, &cinema);
  small = ReadBmpFile(File("Snapshot_small.bmp"));
  EXPECT_EQ(small.Width(), 372);
  EXPECT_EQ(small.Height(), 210);
  // Rows 28 to 181, 154 rows, hold the picture; the rows above and below are bands in the
  // background colour.
  EXPECT_EQ(small.Pixel(186, 27), kBack);
  EXPECT_EQ(small.Pixel(186, 28), kRed);
  EXPECT_EQ(small.Pixel(186, 181), kRed);
  EXPECT_EQ(small.Pixel(186, 182), kBack);

  // Whatever the frame's shape, tall or a single pixel, the player's small picture is 220 by 181
  // with its corner red, so it has no bands.
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{100, 400}, std::pair{1, 1}}) {
    SnapshotFromPlayer(settings_, prompt_, Flat(w, h, kRed));
    small = ReadBmpFile(File("Snapshot_small.bmp"));
    EXPECT_EQ(small.Width(), 220);
    EXPECT_EQ(small.Height(), 181);
    EXPECT_EQ(small.Pixel(0, 0), kRed);
  }
}

TEST_F(Snapshots, ProgressPreviewOfFourByThreeHasSideBands) {
  const TBitmap24 preview = ProgressPreviewPicture(Flat(640, 480, kRed));
  ASSERT_EQ(preview.Width(), 372);
  ASSERT_EQ(preview.Height(), 210);
  // 640 by 480 scaled to 210 rows is 280 columns wide, leaving 92 columns, 46 on each side, so
  // columns 46 to 325 hold the picture.
  EXPECT_EQ(preview.Pixel(45, 100), kBack);
  EXPECT_EQ(preview.Pixel(46, 100), kRed);
  EXPECT_EQ(preview.Pixel(325, 100), kRed);
  EXPECT_EQ(preview.Pixel(326, 100), kBack);
}

TEST_F(Snapshots, NoPictureMeansNoSnapshot) {
  const TBitmap24 empty;
  // An empty bitmap, or no bitmap at all, gives an empty folder name.
  EXPECT_EQ(SnapshotFromPlayer(settings_, prompt_, empty), "");
  EXPECT_EQ(SnapshotFromProgress(settings_, prompt_, nullptr), "");
  EXPECT_EQ(SnapshotFromProgress(settings_, prompt_, &empty), "");
  // No folder is created when there is nothing to write.
  EXPECT_FALSE(DirectoryExists(folder_));
}

}  // namespace
}  // namespace quillon
