// The conversion list beyond one run and beyond the Add dialog: kept on disk, filled by drops.
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <filesystem>

#include "app/saved_list.h"
#include "gui/main_window_test_support.h"
#include "support/process.h"

namespace quillon {
namespace {

using test::MediaFixtures;

class MainWindowListTest : public test::MainWindowTest {
protected:
  TFilesView* View() { return Find<TFilesView>(Window(), "lvFiles"); }
  TFilesModel& Model() { return *static_cast<TFilesModel*>(View()->model()); }
  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int row = 0; row < Window().List().Count(); ++row) captions.push_back(Window().List().Row(row).Caption);
    return captions;
  }
  // A drop from a file manager on the middle of the list.
  void Drop(const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPoint at = View()->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View()->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View()->viewport(), &drop);
  }
  void WaitForScan() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window().Scanning(); }, 60000));
  }
  std::string ListPath() const { return dir_.File("home/.local/share/quillon/conversion-list"); }
};

// The saved list is written by the window as the user changes the rows; a program that restored
// it and is then killed leaves it whole, and the next start shows every row as it was left.
TEST_F(MainWindowListTest, TheListWithEditedRecordsSurvivesAKill) {
  const std::string a = Media(MediaFixtures::Get().PalVideoWithAudio(), "a.avi");
  const std::string b = Media(MediaFixtures::Get().NtscVideo(), "b.avi");
  const std::string c = Media(MediaFixtures::Get().AudioOnly(), "c.mp3");
  const std::string gone = Media(MediaFixtures::Get().Video15Fps(), "gone.avi");
  std::string before;
  {
    AddByButton({a, b, gone});
    TConversionList& list = Window().List();
    ASSERT_EQ(list.Count(), 3);
    TlvFilesRecord record = list.RecordCopy(0);
    record.TrimStart = 500000;
    record.TrimLength = 1000000;
    record.CropTop = 8, record.CropLeft = 16, record.CropBottom = 24, record.CropRight = 32;
    record.CropTopEntered = 3, record.CropLeftEntered = 5, record.CropBottomEntered = 7, record.CropRightEntered = 9;
    record.Brightness = 300, record.Contrast = 20, record.Saturation = 128, record.Exposure = 40;
    TWmRec mark;
    mark.Text = "Mine\nsecond line";
    mark.TextLeft = 30, mark.TextTop = 40, mark.TextWidth = 100, mark.TextHeight = 20, mark.EndTime = 1;
    record.Watermarks = {mark};
    // As an editing window's OK commits it.
    list.CommitRecord(0, record, record.TrimLength);
    Model().RowChanged(0);
    // A click on the second row's box unchecks it, as a user would.
    const QRect row = View()->visualRect(View()->model()->index(1, 0));
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
    ASSERT_FALSE(list.Row(1).Checked);
    list.Row(2).Failed = true;
    list.Row(2).FailReason = "could not be written";
    Model().RowChanged(2);
    // Written shortly after the changes, without closing the window.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::ReadFile(ListPath()).find("could not be written") != std::string::npos; }, 5000));
    before = SavedListText(list);
    window_.reset();
  }
  std::filesystem::remove(gone);

  // The program restores the list, adds the file it was given after it, saves, and is killed.
  const std::string program = dir_.File("quillon");
  std::filesystem::copy_file(QUILLON_PROGRAM, program);
  std::filesystem::copy_file(QUILLON_SOURCE_DIR "/data/quillonformat.ini", dir_.File("quillonformat.ini"));
  const test::ProcessResult result = test::RunProcess(
      "cd " + test::ShellQuote(dir_.Path()) + " && HOME=" + test::ShellQuote(dir_.File("home")) +
      " XDG_DATA_HOME=" + test::ShellQuote(dir_.File("home/.local/share")) + " QT_QPA_PLATFORM=offscreen " +
      test::ShellQuote(program) + " " + test::ShellQuote(c) +
      " >/dev/null 2>&1 & pid=$!; for i in $(seq 600); do grep -q " + test::ShellQuote("Caption=" + c) + " " +
      test::ShellQuote(ListPath()) + " && break; sleep 0.05; done; kill -KILL $pid; wait $pid; echo \"exit=$?\"");
  ASSERT_NE(result.Output.find("exit=137"), std::string::npos) << result.Output;

  TConversionList& list = Window().List();
  ASSERT_EQ(Captions(), (std::vector<std::string>{a, b, gone, c}));
  // Every field of the rows as they were left, but the mark of the file that has gone.
  list.Row(2).Missing = false;
  TConversionList firstThree;
  std::vector<TListRow> rows;
  for (int i = 0; i < 3; ++i) {
    TListRow copy;
    const TListRow& from = list.Row(i);
    copy.Caption = from.Caption, copy.Checked = from.Checked, copy.Texts = from.Texts, copy.Facts = from.Facts;
    copy.Failed = from.Failed, copy.FailReason = from.FailReason, copy.Losses = from.Losses;
    copy.Stopped = from.Stopped, copy.Written = from.Written, copy.ShowWritten = from.ShowWritten;
    copy.Record = std::make_unique<TlvFilesRecord>(*from.Record);
    rows.push_back(std::move(copy));
  }
  firstThree.AppendRows(std::move(rows));
  EXPECT_EQ(SavedListText(firstThree), before);
  EXPECT_EQ(list.Row(0).Record->Watermarks.at(0).Text, "Mine\nsecond line");
  EXPECT_EQ(Cell(0, 2).toStdString(), "1");
  EXPECT_FALSE(list.Row(1).Checked);
  list.Row(2).Missing = true;
  EXPECT_EQ(Cell(2, 4), "Failed");
  EXPECT_EQ(Cell(3, 4), "");
}

TEST_F(MainWindowListTest, ARowWhoseFileHasGoneIsMarkedAndAnUnreadableListSetAside) {
  const std::string a = Media(MediaFixtures::Get().NtscVideo(), "a.avi");
  {
    AddByButton({a});
    Window().SaveListNow();
    window_.reset();
  }
  std::filesystem::remove(a);
  EXPECT_EQ(Window().List().Count(), 1);
  EXPECT_EQ(Cell(0, 4), "Missing");
  EXPECT_NE(Cell(0, 0, Qt::ToolTipRole).indexOf("no longer there"), -1);
  window_.reset();

  dir_.Write("home/.local/share/quillon/conversion-list", "quillon-list 1\n[row]\nChecked=maybe\n[end]\n");
  EXPECT_EQ(Window().List().Count(), 0);
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_NE(prompt_.Boxes[0].Text.find("Checked"), std::string::npos) << prompt_.Boxes[0].Text;
  EXPECT_NE(prompt_.Boxes[0].Text.find(ListPath() + ".unreadable"), std::string::npos) << prompt_.Boxes[0].Text;
  EXPECT_EQ(test::ReadFile(ListPath() + ".unreadable"), "quillon-list 1\n[row]\nChecked=maybe\n[end]\n");
  // The list goes on being saved.
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "b.avi")});
  Window().SaveListNow();
  EXPECT_NE(test::ReadFile(ListPath()).find("b.avi"), std::string::npos);
}

// A drop of a folder tree adds the media under it, found by probing and not by name, in name
// order, once each; hidden files and folders and everything else are passed over.
TEST_F(MainWindowListTest, ADropAddsExactlyTheMediaOfAFolderTree) {
  namespace fs = std::filesystem;
  const std::string tree = dir_.File("tree");
  fs::create_directories(tree + "/sub/deeper");
  fs::create_directories(tree + "/.hidden");
  const std::string video = MediaFixtures::Get().NtscVideo();
  const std::string sound = MediaFixtures::Get().AudioOnly();
  fs::copy_file(video, tree + "/b.avi");
  fs::copy_file(sound, tree + "/a_sound_named.txt");  // media whatever its name says
  fs::copy_file(video, tree + "/sub/deeper/c.avi");
  fs::copy_file(video, tree + "/sub/.d.avi");
  fs::copy_file(video, tree + "/.hidden/e.avi");
  dir_.Write("tree/notes.avi", "this is no video at all\n");  // named as media, is not
  dir_.Write("tree/readme.txt", "plain text\n");
  dir_.Write("tree/sub/empty.mp3", "");
  fs::create_symlink(tree + "/b.avi", tree + "/sub/link-to-b.avi");
  const std::string loose = Media(video, "loose.avi");

  Window();
  Drop({tree, tree + "/b.avi"});
  Drop({loose});  // while the first is probed: it waits, and is not lost
  EXPECT_TRUE(Find<QWidget>(Window(), "pnlScan")->isVisibleTo(&Window()) || !Window().Scanning());
  WaitForScan();
  EXPECT_EQ(Captions(), (std::vector<std::string>{tree + "/a_sound_named.txt", tree + "/b.avi",
                                                  tree + "/sub/deeper/c.avi", loose}));
  EXPECT_FALSE(Find<QWidget>(Window(), "pnlScan")->isVisibleTo(&Window()));
  EXPECT_TRUE(Enabled("tbStart"));
  EXPECT_EQ(Cell(1, 1), "1");
  // A second drop of the same tree adds nothing more.
  Drop({tree});
  WaitForScan();
  EXPECT_EQ(Window().List().Count(), 4);
}

// A drop of 2,000 files: the window keeps answering while they are probed and listed (the longest
// pause between two ticks of a 10 ms timer stays short), Cancel stops it at once and adds nothing,
// and a drop left to finish adds them all.
TEST_F(MainWindowListTest, ALargeDropStaysResponsiveAndCanBeCancelled) {
  const std::string tree = dir_.File("many");
  std::filesystem::create_directories(tree);
  // Files of their own (a link to one file is that file, added once), small enough for 2,000.
  const std::string tiny = dir_.File("tiny.wav");
  MediaFixtures::RunFfmpeg("-f lavfi -i sine=duration=0.05:sample_rate=8000 " + test::ShellQuote(tiny));
  for (int i = 0; i < 2000; ++i) std::filesystem::copy_file(tiny, tree + "/" + std::to_string(10000 + i) + ".wav");
  Window();
  Drop({tree});
  ASSERT_TRUE(Window().Scanning());
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return Find<QLabel>(Window(), "lblScan")->text().contains(" of 2000"); }, 20000));
  QTest::mouseClick(Find<QPushButton>(Window(), "btnScanCancel"), Qt::LeftButton);
  EXPECT_FALSE(Window().Scanning());
  EXPECT_FALSE(Find<QWidget>(Window(), "pnlScan")->isVisibleTo(&Window()));
  QTest::qWait(200);
  EXPECT_EQ(Window().List().Count(), 0);

  QElapsedTimer clock;
  qint64 last = 0, longestMs = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longestMs = std::max(longestMs, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  ticks.start(10);
  Drop({tree});
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window().Scanning(); }, 300000));
  QTest::qWait(1000);  // the saved list is written meanwhile
  ticks.stop();
  EXPECT_EQ(Window().List().Count(), 2000);
  EXPECT_EQ(Window().List().Row(1999).Caption, tree + "/11999.wav");
  EXPECT_NE(test::ReadFile(ListPath()).find("11999.wav"), std::string::npos);
  RecordProperty("LongestPauseMs", static_cast<int>(longestMs));
  EXPECT_LT(longestMs, 2000) << "the window stood still this long";
}

}  // namespace
}  // namespace quillon
