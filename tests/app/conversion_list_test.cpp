/*
 * Drives TConversionList against a real probe of a PAL test clip with audio, copied under three
 * names into a temporary folder that also serves as HOME. Each test adds files through AddFiles,
 * using a settings file and a format catalogue written in SetUp. It then checks rows, their texts
 * and records, the selection and the check marks. Editing goes through RecordCopy and
 * CommitRecord, and each row keeps the probe facts gathered when it was added.
 */
#include "app/conversion_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/recording_prompt.h"
#include "engine/component.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

class ConversionListTest : public ::testing::Test {
protected:
  void SetUp() override {
    // FormatCode=9 points at the catalogue's formatInfo9 section, which gives the avi extension.
    // paraZoom=pan later shows up as the record's ZoomMode.
    settings_ = IniFile(dir_.Write("quillonmain.ini", "[settings]\nFormatCode=9\nOutPutDir=" + dir_.File("out") +
                                                          "\n[formatInfo9]\nparaZoom=pan\n"));
    catalogue_ = IniFile(dir_.Write("quillonformat.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n"));
    // A.avi beside a.avi is a separate file on a case-sensitive file system, which the add test
    // relies on.
    for (const char* name : {"a.avi", "b.avi", "A.avi"}) {
      std::filesystem::copy_file(test::MediaFixtures::Get().PalVideoWithAudio(), dir_.File(name));
    }
  }
  int Add(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(dir_.File(name));
    // The library path given does not exist, yet the adds below still succeed. Refused paths and
    // their reasons collect in rejected_.
    return list_.AddFiles(paths, engine_, "/nonexistent/LibAV", settings_, catalogue_, prompt_, &rejected_);
  }

  test::TempDir dir_;
  // home_ is declared after dir_ because it needs dir_'s path, so this member order must stay.
  test::ScopedHome home_{dir_.Path()};
  IniFile settings_{""};
  IniFile catalogue_{""};
  TZAvuzuZAR engine_;
  TConversionList list_;
  test::RecordingPrompt prompt_;
  std::vector<std::string> rejected_;
};

TEST_F(ConversionListTest, AddSkipsListedFilesAndFolders) {
  EXPECT_EQ(Add({"b.avi"}), 1);
  std::filesystem::create_directory(dir_.File("folder"));
  // b.avi is already listed and the folder is refused, so only a.avi and A.avi are added.
  EXPECT_EQ(Add({"a.avi", "b.avi", "A.avi", "folder"}), 2);  // a second letter case is a second file
  ASSERT_EQ(list_.Count(), 3);
  // PickIndex is the position in the picked list: a.avi was 0 and A.avi was 2.
  EXPECT_EQ(list_.Row(1).Record->PickIndex, 0);
  EXPECT_EQ(list_.Row(2).Record->PickIndex, 2);
  const TListRow& row = list_.Row(1);
  EXPECT_TRUE(row.Checked);
  // The two-second clip shows in whole seconds, and the trimmed length equals the length until a
  // trim is committed.
  EXPECT_EQ(row.Texts[lcLength], "2");
  EXPECT_EQ(row.Texts[lcTrimmedLength], "2");
  // The name the batch will write, not one with the catalogue's old "_ipod" mark.
  EXPECT_EQ(row.Texts[lcDestination], "a_(new).avi");
  EXPECT_EQ(row.Texts[lcProgress], "");
  EXPECT_EQ(row.Record->DestFile, dir_.File("out/a_(new).avi"));
  EXPECT_EQ(list_.Row(0).Texts[lcDestination], "b_(new).avi");
  EXPECT_EQ(list_.Row(2).Texts[lcDestination], "A_(new).avi");
  EXPECT_EQ(row.Record->LengthSec, 2);
  EXPECT_EQ(row.Record->ZoomMode, "pan");
  EXPECT_EQ(row.Record->Brightness, 255);
  // Adding leaves the engine with no tasks.
  EXPECT_EQ(engine_.TaskCount(), 0);
  EXPECT_EQ(rejected_, std::vector<std::string>{dir_.File("folder") + ": Is a folder, not a file"});
}

// One file under another name, a "./" in its path or a hard link, is listed once.
TEST_F(ConversionListTest, OneFileUnderTwoNamesIsListedOnce) {
  std::filesystem::create_hard_link(dir_.File("a.avi"), dir_.File("hard.avi"));
  std::filesystem::create_symlink(dir_.File("a.avi"), dir_.File("link.avi"));
  // Both links resolve to a.avi's file, so sameness goes by file, not by name; only a.avi and
  // b.avi are added.
  EXPECT_EQ(Add({"a.avi", "./a.avi", "hard.avi", "link.avi", "b.avi"}), 2);
  EXPECT_EQ(list_.Row(1).Caption, dir_.File("b.avi"));
}

// The add selects row 0 only when it appended a row; duplicates and folders leave the user's
// selection where it was.
TEST_F(ConversionListTest, SelectionAfterAnAdd) {
  std::filesystem::create_directory(dir_.File("folder"));
  Add({"a.avi", "b.avi"});
  const struct {
    std::vector<std::string> Picked;
    int Added;
    int Selected;
  } cases[] = {
      {{"b.avi"}, 0, 1},            // a duplicate only
      {{"folder"}, 0, 1},           // a folder only
      {{"a.avi", "folder"}, 0, 1},  // both
      {{"missing.avi"}, 0, 1},      // a file that is not there
      {{"b.avi", "A.avi"}, 1, 0},   // one new row
  };
  for (const auto& c : cases) {
    // Row 1 is selected before each add, so an expected 1 means the add left the selection alone.
    list_.Select(1);
    EXPECT_EQ(Add(c.Picked), c.Added) << c.Picked[0];
    EXPECT_EQ(list_.Selected(), c.Selected) << c.Picked[0];
  }
}

// The editing windows work on a copy; only a commit changes the row, and it changes it whole.
TEST_F(ConversionListTest, RecordEditsAreCommittedWhole) {
  Add({"a.avi"});
  // The copy is edited freely, and the row stays unchanged until CommitRecord.
  TlvFilesRecord copy = list_.RecordCopy(0);
  copy.TrimStart = 500000;
  copy.TrimLength = 1000000;
  copy.CropLeft = 8;
  copy.Watermarks.emplace_back();
  EXPECT_EQ(list_.Row(0).Record->TrimStart, 0);  // a cancelled window leaves the row as it was
  EXPECT_TRUE(list_.Row(0).Record->Watermarks.empty());
  // The third argument is the trimmed length in microseconds, which shows as "1" second, while
  // SourceFile keeps the row's value.
  list_.CommitRecord(0, copy, copy.TrimLength);
  const TlvFilesRecord& row = *list_.Row(0).Record;
  EXPECT_EQ(row.TrimStart, 500000);
  EXPECT_EQ(row.CropLeft, 8);
  EXPECT_EQ(row.Watermarks.size(), 1u);
  EXPECT_EQ(row.SourceFile, dir_.File("a.avi"));
  EXPECT_EQ(list_.Row(0).Texts[lcTrimmedLength], "1");
  EXPECT_EQ(list_.Row(0).Texts[lcLength], "2");
}

// What the probe said when the row was added stays on the row.
TEST_F(ConversionListTest, RowsKeepTheirProbedFacts) {
  Add({"a.avi"});
  const TMediaFacts& facts = list_.Row(0).Facts;
  // The duration is allowed 100000 microseconds either side of two seconds.
  EXPECT_NEAR(static_cast<double>(facts.DurationUs), 2000000, 100000);
  EXPECT_EQ(facts.FormatName, "avi");
  EXPECT_TRUE(facts.HasVideo);
  EXPECT_EQ(facts.Width, 720);
  EXPECT_EQ(facts.Height, 576);
  EXPECT_EQ(facts.FrameRateNum, 25);
  EXPECT_EQ(facts.FrameRateDen, 1);
  EXPECT_TRUE(facts.HasAudio);
  EXPECT_EQ(facts.AudioCodec, "mp3");
  EXPECT_EQ(facts.SampleRate, 44100);
  EXPECT_EQ(facts.Channels, 2);
}

TEST_F(ConversionListTest, FilesThatCannotBeOpenedAreLeftOut) {
  // 5000 bytes of one letter are not media, so the probe's own error message ends up in the
  // rejection.
  dir_.Write("junk.avi", std::string(5000, 'j'));
  EXPECT_EQ(Add({"junk.avi", "missing.avi", "a.avi"}), 1);
  ASSERT_EQ(rejected_.size(), 2u);
  // A rejection reads as the path, a colon, then the reason; the missing file's text is not
  // checked.
  EXPECT_EQ(rejected_[0], dir_.File("junk.avi") + ": Invalid data found when processing input");
  // a.avi was third in the picked list, so its PickIndex is 2 even though it is the only row.
  EXPECT_EQ(list_.Row(0).Record->PickIndex, 2);
}

TEST_F(ConversionListTest, RemoveSelectsTheNeighbour) {
  Add({"a.avi", "b.avi", "A.avi"});
  list_.Select(2);
  list_.RemoveSelected();
  // Removing the last row selects the new last one; removing row 0 keeps index 0, which is now
  // b.avi.
  EXPECT_EQ(list_.Selected(), 1);
  list_.Select(0);
  list_.RemoveSelected();
  EXPECT_EQ(list_.Selected(), 0);
  EXPECT_EQ(list_.Row(0).Caption, dir_.File("b.avi"));
  list_.RemoveSelected();
  EXPECT_EQ(list_.Count(), 0);
  // With no rows left, the columns go too and nothing is selected.
  EXPECT_FALSE(list_.HasColumns());
  EXPECT_EQ(list_.Selected(), -1);
}

TEST_F(ConversionListTest, CheckOperations) {
  Add({"a.avi", "b.avi", "A.avi"});
  list_.Row(1).Checked = false;
  // Every row is flipped: with only row 1 unchecked before, only row 1 is checked after.
  list_.ReverseCheck();
  EXPECT_FALSE(list_.Row(0).Checked);
  EXPECT_TRUE(list_.Row(1).Checked);
  EXPECT_FALSE(list_.Row(2).Checked);
  list_.Select(2);
  list_.CheckSelected();
  EXPECT_TRUE(list_.Row(2).Checked);
  list_.UncheckAll();
  EXPECT_FALSE(list_.Row(1).Checked);
  list_.CheckAll();
  EXPECT_TRUE(list_.Row(0).Checked);
  list_.ClearAll(engine_);
  EXPECT_EQ(list_.Count(), 0);
}

TEST(RowTints, PerSkin) {
  // The odd-row tint depends on the skin index passed in.
  EXPECT_EQ(OddRowTint(0), RgbColor(226, 230, 246));
  EXPECT_EQ(OddRowTint(6), RgbColor(225, 240, 247));
  EXPECT_EQ(OddRowTint(9), RgbColor(226, 247, 225));
  EXPECT_STREQ(ListColumns()[3].Caption, "Destination File");
}

}  // namespace
}  // namespace quillon
