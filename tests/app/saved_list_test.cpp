/*
 * Tests saving the conversion list to a text file and restoring it. SaveList writes every row with
 * its facts, record and watermarks. RestoreList rebuilds those rows in an empty list and reports
 * how many were restored and how many point at sources gone from the disk. A file that cannot be
 * used in full is renamed aside and nothing from it is loaded. SavedListText gives the text a save
 * would write, so two lists can be compared directly.
 */
#include "app/saved_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// A row as a user leaves it after editing everything, with awkward texts.
TListRow EditedRow(const std::string& source) {
  // Every field is moved away from its default, so a field that is not saved or not read back
  // shows up as a difference.
  TListRow row;
  row.Caption = source;
  row.Checked = false;
  row.Texts = {"12", "7", "x_(new).avi", "100 %"};
  row.Failed = true;
  // A backslash, a line break and a carriage return, all of which must come back unchanged through
  // the line-based saved text.
  row.FailReason = "Cannot open: a \\ b\nsecond line\r";
  row.Losses = "ended early";
  row.Stopped = true;
  row.Written = "/out/x_(new)_(partial).avi";
  row.ShowWritten = true;
  row.Facts.DurationUs = 12345678;
  row.Facts.FormatName = "avi";
  row.Facts.HasVideo = true;
  row.Facts.Width = 720;
  row.Facts.Height = 576;
  row.Facts.DisplayAspect = 1.7777777777777777;
  row.Facts.AudioCodec = "mp3";
  row.Facts.Channels = 2;
  // Gives the row a new record and binds r to it; the row owns the record.
  auto& r = *(row.Record = std::make_unique<TlvFilesRecord>());
  r.PickIndex = 3;
  r.SourceFile = source;
  r.DestFile = "/out/x_(new).avi";
  r.LengthSec = 12;
  r.TrimStart = 1500000;
  r.TrimLength = 5250000;
  r.ZoomMode = "pan";
  r.CropTop = 10, r.CropLeft = 20, r.CropBottom = 30, r.CropRight = 40;
  r.CropTopEntered = 5, r.CropLeftEntered = 6, r.CropBottomEntered = 7, r.CropRightEntered = 8;
  // Negative values are included so that their signs are checked on the way back.
  r.Brightness = 300, r.Contrast = -40, r.Saturation = 100, r.Exposure = -255;
  r.ProcessText = true;
  TWmRec text;
  // An equals sign, a backslash followed by a letter n, and a real line break; the saved form must
  // keep the last two apart.
  text.Text = "Héllo = world\\n\nline two";
  text.Font = {"DejaVu Sans", 31, 3, RgbColor(1, 2, 3)};
  // A negative position and a zero opacity must be kept as they are.
  text.TextLeft = -4, text.TextTop = 9, text.TextWidth = 200, text.TextHeight = 50, text.TextOpacity = 0;
  text.HasBackColor = false;
  text.StartTime = 2, text.EndTime = 9;
  TWmRec image;
  image.Kind = wkImage;
  // A path with a space and square brackets, which must read back as a plain value.
  image.ImageFile = "/pictures/logo [1].bmp";
  image.ImageLeft = 100, image.ImageTop = 80, image.ImageWidth = 64, image.ImageHeight = 32, image.ImageOpacity = 255;
  r.Watermarks = {text, image};
  return row;
}

class SavedListTest : public ::testing::Test {
protected:
  // Sources are real files, so restoring does not mark them as missing.
  std::string Source(const std::string& name) { return dir_.Write(name, "not really media"); }
  // data/quillon does not exist before the first save in these tests, so saving creates it.
  std::string ListPath() const { return dir_.File("data/quillon/conversion-list"); }

  test::TempDir dir_;
};

TEST_F(SavedListTest, EveryFieldOfEveryRowComesBack) {
  TConversionList saved;
  std::vector<TListRow> rows;
  rows.push_back(EditedRow(Source("x.avi")));
  TListRow plain;
  plain.Caption = Source("plain.avi");
  plain.Record = std::make_unique<TlvFilesRecord>();
  // The second row keeps every default, to check that defaults come back too.
  rows.push_back(std::move(plain));
  saved.AppendRows(std::move(rows));
  SaveList(saved, ListPath());

  TConversionList restored;
  const TListRestore result = RestoreList(restored, ListPath());
  EXPECT_EQ(result.Problem, "");
  EXPECT_EQ(result.Restored, 2);
  EXPECT_EQ(result.Missing, 0);
  ASSERT_EQ(restored.Count(), 2);
  // a is the row as saved, b the row as restored.
  const TListRow& a = saved.Row(0);
  const TListRow& b = restored.Row(0);
  EXPECT_EQ(b.Caption, a.Caption);
  EXPECT_EQ(b.Checked, a.Checked);
  EXPECT_EQ(b.Texts, a.Texts);
  EXPECT_EQ(std::tie(b.Failed, b.FailReason, b.Losses, b.Stopped, b.Written, b.ShowWritten),
            std::tie(a.Failed, a.FailReason, a.Losses, a.Stopped, a.Written, a.ShowWritten));
  // HasAudio is never set, so its default must come back as well.
  EXPECT_EQ(std::tie(b.Facts.DurationUs, b.Facts.FormatName, b.Facts.HasVideo, b.Facts.Width, b.Facts.Height,
                     b.Facts.DisplayAspect, b.Facts.AudioCodec, b.Facts.Channels, b.Facts.HasAudio),
            std::tie(a.Facts.DurationUs, a.Facts.FormatName, a.Facts.HasVideo, a.Facts.Width, a.Facts.Height,
                     a.Facts.DisplayAspect, a.Facts.AudioCodec, a.Facts.Channels, a.Facts.HasAudio));
  const TlvFilesRecord& x = *a.Record;
  const TlvFilesRecord& y = *b.Record;
  EXPECT_EQ(std::tie(y.PickIndex, y.SourceFile, y.DestFile, y.LengthSec, y.TrimStart, y.TrimLength, y.ZoomMode),
            std::tie(x.PickIndex, x.SourceFile, x.DestFile, x.LengthSec, x.TrimStart, x.TrimLength, x.ZoomMode));
  EXPECT_EQ(std::tie(y.CropTop, y.CropLeft, y.CropBottom, y.CropRight, y.CropTopEntered, y.CropLeftEntered,
                     y.CropBottomEntered, y.CropRightEntered),
            std::tie(x.CropTop, x.CropLeft, x.CropBottom, x.CropRight, x.CropTopEntered, x.CropLeftEntered,
                     x.CropBottomEntered, x.CropRightEntered));
  EXPECT_EQ(std::tie(y.Brightness, y.Contrast, y.Saturation, y.Exposure, y.ProcessText, y.ProcessImage),
            std::tie(x.Brightness, x.Contrast, x.Saturation, x.Exposure, x.ProcessText, x.ProcessImage));
  ASSERT_EQ(y.Watermarks.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TWmRec& p = x.Watermarks[i];
    const TWmRec& q = y.Watermarks[i];
    EXPECT_EQ(std::tie(q.Kind, q.Text, q.Font.Name, q.Font.Size, q.Font.Style, q.Font.Color, q.TextLeft, q.TextTop,
                       q.TextWidth, q.TextHeight, q.TextOpacity, q.BackColor, q.HasBackColor),
              std::tie(p.Kind, p.Text, p.Font.Name, p.Font.Size, p.Font.Style, p.Font.Color, p.TextLeft, p.TextTop,
                       p.TextWidth, p.TextHeight, p.TextOpacity, p.BackColor, p.HasBackColor))
        << i;
    EXPECT_EQ(std::tie(q.ImageFile, q.ImageLeft, q.ImageTop, q.ImageWidth, q.ImageHeight, q.ImageOpacity, q.StartTime,
                       q.EndTime),
              std::tie(p.ImageFile, p.ImageLeft, p.ImageTop, p.ImageWidth, p.ImageHeight, p.ImageOpacity, p.StartTime,
                       p.EndTime))
        << i;
  }
  // The plain row keeps the defaults of a freshly added one.
  EXPECT_TRUE(restored.Row(1).Checked);
  EXPECT_EQ(restored.Row(1).Record->Brightness, kNeutralBrightness);
  EXPECT_TRUE(restored.Row(1).Record->Watermarks.empty());
  // Text written again is the same text: nothing was lost or changed on the way.
  EXPECT_EQ(SavedListText(restored), SavedListText(saved));
}

TEST_F(SavedListTest, ARowWhoseFileHasGoneIsKeptAndMarked) {
  TConversionList saved;
  std::vector<TListRow> rows;
  rows.push_back(EditedRow(Source("kept.avi")));
  rows.push_back(EditedRow(Source("gone.avi")));
  saved.AppendRows(std::move(rows));
  SaveList(saved, ListPath());
  // Only the second source is removed after the save.
  std::filesystem::remove(dir_.File("gone.avi"));
  TConversionList restored;
  EXPECT_EQ(RestoreList(restored, ListPath()).Missing, 1);
  ASSERT_EQ(restored.Count(), 2);
  EXPECT_FALSE(restored.Row(0).Missing);
  EXPECT_TRUE(restored.Row(1).Missing);
  // The missing row keeps its edited settings; only the mark differs.
  EXPECT_EQ(restored.Row(1).Record->TrimStart, 1500000);
}

// Whatever is wrong with it, a saved list that cannot be used is renamed, never deleted nor
// half-read, and the list is left as it was.
TEST_F(SavedListTest, AnUnreadableListIsSetAsideWhole) {
  TConversionList good;
  std::vector<TListRow> rows;
  rows.push_back(EditedRow(Source("x.avi")));
  good.AppendRows(std::move(rows));
  // Each broken case below is built from the text of a good list.
  const std::string whole = SavedListText(good);
  const struct {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"no end mark", whole.substr(0, whole.find("[end]"))},
      {"another file", "[settings]\nFormatCode=9\n"},
      {"a bad number", std::string(whole).replace(whole.find("TrimStart=1500000"), 17, "TrimStart=1.5e6")},
      {"a bad escape", std::string(whole).replace(whole.find("Losses=ended"), 12, "Losses=\\ended")},
      {"binary", std::string("\x00\xff\x10quillon", 10)},
      {"empty", ""},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    std::filesystem::create_directories(dir_.File("data/quillon"));
    dir_.Write("data/quillon/conversion-list", cases[i].Content);
    TConversionList list;
    const TListRestore result = RestoreList(list, ListPath());
    EXPECT_NE(result.Problem, "") << cases[i].Name;
    EXPECT_EQ(list.Count(), 0) << cases[i].Name;
    // Earlier cases leave their set-aside files in place, so each later one gets the next suffix:
    // .unreadable, then .unreadable-1, .unreadable-2 and so on.
    const std::string aside = ListPath() + ".unreadable" + (i == 0 ? "" : "-" + std::to_string(i));
    EXPECT_EQ(result.SetAside, aside) << cases[i].Name;
    EXPECT_EQ(test::ReadFile(aside), cases[i].Content) << cases[i].Name;
    EXPECT_FALSE(std::filesystem::exists(ListPath())) << cases[i].Name;
  }
  // No saved list yet is no problem.
  TConversionList list;
  // After the last case no list file exists, and restoring then gives an empty list without a
  // problem.
  EXPECT_EQ(RestoreList(list, ListPath()).Problem, "");
}

TEST_F(SavedListTest, TheFileLiesInTheUsersDataFolder) {
  test::ScopedHome home(dir_.File("home"));
  EXPECT_EQ(SavedListFilePath(), dir_.File("home") + "/.local/share/quillon/conversion-list");
  // A relative XDG_DATA_HOME is ignored and the home-based folder is still used.
  setenv("XDG_DATA_HOME", "relative/not/used", 1);
  EXPECT_EQ(SavedListFilePath(), dir_.File("home") + "/.local/share/quillon/conversion-list");
}

}  // namespace
}  // namespace quillon
