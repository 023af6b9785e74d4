#include "gui/progress_window.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "engine/component.h"
#include "gui/main_window_test_support.h"
#include "gui/running_files.h"
#include "platform/bmp_file.h"
#include "support/ffprobe.h"
#include "support/small_disk.h"

namespace quillon {
namespace {

using test::MediaFixtures;

class ProgressWindowTest : public test::MainWindowTest {
protected:
  // A clip of 320x240 MPEG-4 with MP2 sound, seconds long.
  std::string Clip(const std::string& name, int seconds) {
    const std::string path = dir_.File(name + ".avi");
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=" + std::to_string(seconds) +
                             " -f lavfi -i sine=duration=" + std::to_string(seconds) + " -c:v mpeg4 -c:a mp2 " +
                             test::ShellQuote(path));
    return path;
  }
  std::string Output(const std::string& name) { return dir_.File("out/" + name + "_(new).avi"); }

  // Starts the batch with the large Start button; step runs every 20 ms inside the progress
  // window's own loop until it answers true. Once the batch has ended the window shows its
  // summary, which is kept in summary_, and is closed with its Close button. Returns once the
  // window has closed.
  void RunBatch(const std::function<bool()>& step = nullptr) {
    Window().Engine().SetProgressInterval(100);
    QTimer timer;
    bool done = !step;
    summary_.clear();
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!done) {
        done = step();
        return;
      }
      if (!Progress().isVisible() || Progress().SummaryText().isEmpty()) return;
      summary_ = Progress().SummaryText();
      EXPECT_EQ(ProgressText("btnCancel"), "Close");
      QTest::mouseClick(Find<QPushButton>(Progress(), "btnCancel"), Qt::LeftButton);
    });
    timer.start(20);
    Click("btnStart");
    timer.stop();
    EXPECT_TRUE(done) << "the batch ended before the test's steps";
  }

  QString summary_;

  TfrmProgress& Progress() { return *Window().ProgressWindow(); }
  QString ProgressText(const char* name) { return Find<QWidget>(Progress(), name)->property("text").toString(); }
  bool ProgressEnabled(const char* name) { return Find<QWidget>(Progress(), name)->isEnabled(); }
};

// Three checked rows with an unchecked one between them: each converts, its row reads "100%",
// and the folder opens once at the end.
TEST_F(ProgressWindowTest, BatchWithAnUncheckedRow) {
  AddByButton({Clip("a", 1), Clip("b", 1), Clip("c", 1), Clip("d", 2)});
  Window().List().Select(1);
  Trigger("mnuUncheck");
  bool opened = false;
  RunBatch([&] {
    // The window as it opens: its size, and the box that opens the folder checked.
    opened = opened || (Progress().isVisible() && Progress().size() == QSize(420, 460) &&
                        Find<QCheckBox>(Progress(), "ckOpen")->isChecked() && Progress().windowTitle() == "Progress");
    return opened;
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(Progress().isVisible());
  for (int row : {0, 2, 3}) EXPECT_EQ(Cell(row, 4), "100%") << row;
  EXPECT_EQ(Cell(1, 4), "");
  for (const char* name : {"a", "c", "d"}) {
    const test::ProbedFile probed = test::Ffprobe(Output(name));
    EXPECT_EQ(probed.First("video")["codec_name"], "mpeg4") << name;
    EXPECT_EQ(probed.Count("audio"), 1) << name;
  }
  EXPECT_NEAR(test::Ffprobe(Output("d")).Duration(), 2.0, 0.2);
  EXPECT_FALSE(std::filesystem::exists(Output("b")));
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"open " + dir_.File("out")});
  EXPECT_TRUE(Enabled("tbAdd") && Enabled("tbRemove") && Enabled("tbClear") && Enabled("tbStart"));
  // The rows name what was written, whatever the checks, until the list, the format or the
  // folder changes.
  EXPECT_EQ(Cell(0, 3), "a_(new).avi");
  EXPECT_EQ(Cell(1, 3), "b_(new).avi");
  Trigger("mnuCheck");
  EXPECT_EQ(Cell(0, 3), "a_(new).avi");
  EXPECT_EQ(Cell(0, 4), "100%");
  prompt_.Folders = {dir_.File("elsewhere"), dir_.File("out")};
  Click("btnBrows");
  Click("btnBrows");
  EXPECT_EQ(Cell(0, 3), "a_(new_1).avi");
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(ProgressText("lblProgress"), "[3/3]");
  EXPECT_EQ(Find<QProgressBar>(Progress(), "progbarFile")->value(), 100);
}

// Pause, then Resume: the buttons swap twice and the conversion goes on to its end. Cancel
// during the second of three: the first is whole, the second keeps its percentage, the third
// never starts, the folder does not open and the buttons are enabled again.
TEST_F(ProgressWindowTest, PauseResumeAndCancelDuringTheSecond) {
  AddByButton({Clip("first", 1), Clip("second", 40), Clip("third", 1)});
  int phase = 0;
  QString pausedAt;
  QElapsedTimer clock;
  RunBatch([&] {
    const QString second = Cell(1, 4);
    switch (phase) {
      case 0:
        if (second.isEmpty() || second.startsWith("0%")) return false;
        Click("btnPause");
        EXPECT_FALSE(ProgressEnabled("btnPause"));
        EXPECT_TRUE(ProgressEnabled("btnResume"));
        clock.start();
        phase = 1;
        return false;
      case 1:
        // The texts catch up once with the moment the pause holds, then stay.
        if (clock.elapsed() < 300) return false;
        pausedAt = ProgressText("lblTime");
        phase = 2;
        return false;
      case 2:
        if (clock.elapsed() < 800) return false;
        EXPECT_EQ(ProgressText("lblTime"), pausedAt);  // nothing moves while paused
        QTest::mouseClick(Find<QPushButton>(Progress(), "btnResume"), Qt::LeftButton);
        EXPECT_TRUE(ProgressEnabled("btnPause"));
        EXPECT_FALSE(ProgressEnabled("btnResume"));
        phase = 3;
        return false;
      default:
        if (ProgressText("lblTime") == pausedAt) return false;
        QTest::mouseClick(Find<QPushButton>(Progress(), "btnCancel"), Qt::LeftButton);
        return true;
    }
  });
  EXPECT_FALSE(Progress().isVisible());
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(Cell(1, 4), "Stopped");
  EXPECT_EQ(Cell(1, 3), "second_(new)_(partial).avi");
  EXPECT_EQ(Cell(2, 4), "");
  EXPECT_NEAR(test::Ffprobe(Output("first")).Duration(), 1.0, 0.15);
  EXPECT_FALSE(std::filesystem::exists(Output("second")));
  EXPECT_FALSE(std::filesystem::exists(Output("third")));
  EXPECT_TRUE(shell_.Calls.empty());
  EXPECT_TRUE(Enabled("tbAdd") && Enabled("tbRemove") && Enabled("tbClear") && Enabled("tbStart"));
  EXPECT_EQ(Window().Engine().TaskCount(), 0);
}

// Writes past a size fail while it holds, as on a full disk, for the conversion running then.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// One row converted, one failing while it converts, one cancelled: each row says what became of
// it, and the window stays open with the summary until closed. The next batch starts from blank:
// cancelled after its first row, the rows it never reached show nothing of the first batch.
TEST_F(ProgressWindowTest, AfterAMixedBatchEachRowSaysWhatBecameOfIt) {
  AddByButton({Clip("done", 1), Clip("broken", 20), Clip("cancelled", 40)});
  std::unique_ptr<FileSizeLimit> limit;
  int phase = 0;
  RunBatch([&] {
    switch (phase) {
      case 0:  // the second file has begun: from now on its writes fail
        if (Cell(1, 4).isEmpty()) return false;
        limit = std::make_unique<FileSizeLimit>(200000);
        phase = 1;
        return false;
      case 1:
        if (Cell(1, 4) != "Failed") return false;
        limit.reset();
        phase = 2;
        return false;
      default: {
        const QString third = Cell(2, 4);
        if (third.isEmpty() || third == "0%") return false;
        QTest::mouseClick(Find<QPushButton>(Progress(), "btnCancel"), Qt::LeftButton);
        return true;
      }
    }
  });
  limit.reset();
  EXPECT_FALSE(Progress().isVisible());

  EXPECT_EQ(Cell(0, 3), "done_(new).avi");
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(Cell(1, 3), "");
  EXPECT_EQ(Cell(1, 4), "Failed");
  const QString reason = Cell(1, 4, Qt::ToolTipRole);
  EXPECT_TRUE(reason.contains("broken_(new).avi")) << reason.toStdString();
  EXPECT_EQ(Cell(2, 3), "cancelled_(new)_(partial).avi");
  EXPECT_EQ(Cell(2, 4), "Stopped");
  EXPECT_TRUE(Cell(2, 4, Qt::ToolTipRole).contains(QString::fromStdString(dir_.File("out/cancelled_(new)_(partial).avi"))));
  EXPECT_EQ(test::FilesIn(dir_.File("out")),
            (std::vector<std::string>{"cancelled_(new)_(partial).avi", "done_(new).avi"}));
  EXPECT_GT(test::Ffprobe(dir_.File("out/cancelled_(new)_(partial).avi")).Duration(), 0.0);

  for (const QString& line : {QString("Converted: 1"), QString("Stopped: 1"), QString("Failed: 1"), reason,
                              "kept as " + QString::fromStdString(dir_.File("out/cancelled_(new)_(partial).avi")),
                              "Output folder: " + QString::fromStdString(dir_.File("out"))}) {
    EXPECT_TRUE(summary_.contains(line)) << line.toStdString() << "\n" << summary_.toStdString();
  }

  // The second batch: every row checked is cleared at its start.
  RunBatch([&] {
    if (Cell(0, 4) != "100%") {
      EXPECT_NE(Cell(1, 4), "Failed");
      EXPECT_NE(Cell(2, 4), "Stopped");
      EXPECT_EQ(Cell(2, 4), "");
      return false;
    }
    QTest::mouseClick(Find<QPushButton>(Progress(), "btnCancel"), Qt::LeftButton);
    return true;
  });
  EXPECT_EQ(Cell(0, 3), "done_(new_1).avi");
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_NE(Cell(1, 4), "Failed");
  EXPECT_EQ(Cell(2, 4), "");
  EXPECT_EQ(Cell(2, 3), "cancelled_(new).avi");  // what the next batch would write
}

// Leaving during a batch asks first: Escape in the progress window and closing the main window.
// No keeps the batch running; Yes stops it as Cancel does, and the main window then closes.
TEST_F(ProgressWindowTest, EscapeAndClosingTheMainWindowAsk) {
  AddByButton({Clip("long", 40)});
  int phase = 0;
  RunBatch([&] {
    const QString percent = Cell(0, 4);
    if (percent.isEmpty() || percent == "0%") return false;
    switch (phase++) {
      case 0:
        prompt_.Answer = false;
        QTest::keyClick(&Progress(), Qt::Key_Escape);
        EXPECT_EQ(prompt_.Boxes.size(), 1u);
        EXPECT_TRUE(Progress().isVisible());
        Window().close();
        EXPECT_EQ(prompt_.Boxes.size(), 2u);
        EXPECT_TRUE(Window().isVisible());
        EXPECT_TRUE(Progress().isVisible());
        return false;
      case 1:
        EXPECT_EQ(Window().Engine().TaskCount(), 1);  // still converting
        prompt_.Answer = true;
        Window().close();
        return true;
      default:
        return true;
    }
  });
  ASSERT_EQ(prompt_.Boxes.size(), 3u);
  EXPECT_NE(prompt_.Boxes[0].Text.find("Stop the conversion?"), std::string::npos);
  EXPECT_NE(prompt_.Boxes[1].Text.find("A conversion is running"), std::string::npos);
  EXPECT_TRUE(summary_.isEmpty());  // the window closed at the end without waiting
  QTRY_VERIFY(!Window().isVisible());
  EXPECT_EQ(test::FilesIn(dir_.File("out")), std::vector<std::string>{"long_(new)_(partial).avi"});
}

// A file that broke after it was listed reads "Failed" with the reason as its tooltip; the others
// convert.
TEST_F(ProgressWindowTest, ABrokenFileAmongGoodOnesShowsFailed) {
  AddByButton({Clip("good1", 1), Clip("broken", 1), Clip("good2", 1)});
  dir_.Write("broken.avi", std::string(4096, 'x'));
  RunBatch();
  ASSERT_EQ(prompt_.Boxes.size(), 1u);  // the rows left out, each named once
  const std::string& text = prompt_.Boxes[0].Text;
  const size_t named = text.find(dir_.File("broken.avi"));
  EXPECT_NE(named, std::string::npos);
  EXPECT_EQ(text.find(dir_.File("broken.avi"), named + 1), std::string::npos) << text;
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(Cell(1, 4), "Failed");
  EXPECT_FALSE(Cell(1, 4, Qt::ToolTipRole).isEmpty());
  EXPECT_EQ(Cell(2, 4), "100%");
  EXPECT_TRUE(std::filesystem::exists(Output("good2")));
}

// The progress window's snapshot: the last picture at its own size, and as the window shows it,
// 372 by 210 with the background in bands beside a 4:3 picture.
// Stop after this file, clicked while the first of three converts: it finishes whole, the others
// never start and stay checked and blank, and the summary says how the batch ended.
TEST_F(ProgressWindowTest, StopAfterThisFileLeavesTheRestChecked) {
  AddByButton({Clip("a", 4), Clip("b", 1), Clip("c", 1)});
  RunBatch([&] {
    if (Cell(0, 4).isEmpty()) return false;
    EXPECT_TRUE(ProgressEnabled("btnStopAfter"));
    QTest::mouseClick(Find<QPushButton>(Progress(), "btnStopAfter"), Qt::LeftButton);
    EXPECT_FALSE(ProgressEnabled("btnStopAfter"));
    EXPECT_TRUE(ProgressEnabled("btnPause")) << "the running file can still be paused";
    return true;
  });
  EXPECT_TRUE(summary_.startsWith("The conversion was stopped after the current file.\nConverted: 1\n")) << summary_.toStdString();
  EXPECT_TRUE(summary_.contains("Not started: 2\n")) << summary_.toStdString();
  EXPECT_EQ(Cell(0, 4), "100%");
  for (int row : {1, 2}) {
    EXPECT_EQ(Cell(row, 4), "") << row;
    EXPECT_EQ(Cell(row, 0, Qt::CheckStateRole).toInt(), Qt::Checked) << row;
  }
  EXPECT_NEAR(test::Ffprobe(Output("a")).Duration(), 4.0, 0.15);
  EXPECT_FALSE(std::filesystem::exists(Output("b")));
  EXPECT_FALSE(std::filesystem::exists(Output("c")));
  EXPECT_TRUE(Enabled("tbStart"));
}

// "m:ss" as seconds.
double ClockSeconds(const QString& text) {
  const QStringList parts = text.split(':');
  double seconds = 0;
  for (const QString& part : parts) seconds = seconds * 60 + part.toDouble();
  return seconds;
}

// While a file converts, the window shows the time left of the file and of the batch and the size
// the output is heading for, and the row's Progress column its time left; at half the file the
// projected size is near what is written in the end.
TEST_F(ProgressWindowTest, TimeAndSizeAhead) {
  AddByButton({Clip("long", 20), Clip("short", 2)});
  QString sizeAhead;
  QElapsedTimer clock;
  double batchLeft = -1;
  RunBatch([&] {
    if (Find<QProgressBar>(Progress(), "progbarFile")->value() < 50 || ProgressText("lblTimeLeft").isEmpty()) return false;
    if (batchLeft < 0) {
      sizeAhead = ProgressText("lblSizeAhead");
      batchLeft = ClockSeconds(ProgressText("lblBatchLeft"));
      EXPECT_GE(ClockSeconds(ProgressText("lblBatchLeft")), ClockSeconds(ProgressText("lblTimeLeft")));
      EXPECT_TRUE(Cell(0, 4).contains(QRegularExpression("^[0-9]+% \\([0-9]+:[0-9]{2} left\\)$"))) << Cell(0, 4).toStdString();
      EXPECT_EQ(Cell(1, 4), "");
      clock.start();
    }
    return true;
  });
  const double took = static_cast<double>(clock.elapsed()) / 1000;
  // Whole seconds, on a batch of a few seconds: near, not exact.
  EXPECT_NEAR(batchLeft, took, std::max(1.5, 0.3 * took));
  const auto written = static_cast<double>(std::filesystem::file_size(Output("long")));
  ASSERT_TRUE(sizeAhead.startsWith("(≈") && (sizeAhead.endsWith(" kB)") || sizeAhead.endsWith(" MB)")))
      << sizeAhead.toStdString();
  const double projected = sizeAhead.mid(2).split(' ')[0].toDouble() * (sizeAhead.endsWith(" MB)") ? 1e6 : 1e3);
  EXPECT_NEAR(projected, written, 0.2 * written);
  EXPECT_EQ(Cell(0, 4), "100%");
}

// Two files at once: a line a running file with its own bar, and the preview, the texts and the
// main bar follow the file chosen on the lines.
TEST_F(ProgressWindowTest, TwoFilesAtOnce) {
  IniFile settings = Settings();
  settings.WriteInteger("settings", "FilesAtOnce", 2);
  AddByButton({Clip("a", 6), Clip("b", 6), Clip("c", 1)});
  int phase = 0;
  QString second;
  RunBatch([&] {
    auto* line1 = Find<QProgressBar>(Progress(), "progbarRunning1");
    auto* line2 = Find<QProgressBar>(Progress(), "progbarRunning2");
    if (phase == 0) {
      if (line1->value() == 0 || line2->value() == 0) return false;
      EXPECT_TRUE(Find<QWidget>(Progress(), "lstRunning")->isVisible());
      EXPECT_GT(Progress().height(), 460);
      EXPECT_EQ(Progress().width(), 420);
      EXPECT_TRUE(Find<QAbstractButton>(Progress(), "rbPreview1")->isChecked());
      EXPECT_EQ(Progress().findChild<QWidget*>("progbarRunning3"), nullptr);
      QTest::mouseClick(Find<QAbstractButton>(Progress(), "rbPreview2"), Qt::LeftButton);
      second = ProgressText("lblRunning2").section(' ', 0, 0);
      phase = 1;
      return false;
    }
    // The next report of the chosen file brings its texts and bar to the window.
    return ProgressText("lblProgress") == ProgressText("lblRunning2").section(' ', 0, 0);
  });
  EXPECT_TRUE(second == "[1/3]" || second == "[2/3]") << second.toStdString();
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, 4), "100%") << row;
  EXPECT_NEAR(test::Ffprobe(Output("a")).Duration(), 6.0, 0.2);
  EXPECT_NEAR(test::Ffprobe(Output("c")).Duration(), 1.0, 0.2);

  // Back to one at a time, the window is as it always was.
  settings.WriteInteger("settings", "FilesAtOnce", 1);
  Trigger("mnuUncheckAll");
  AddByButton({Clip("d", 1)});
  bool seen = false;
  RunBatch([&] {
    seen = Progress().size() == QSize(420, 460) && !Find<QWidget>(Progress(), "lstRunning")->isVisible();
    return seen;
  });
  EXPECT_TRUE(seen);
}

TEST_F(ProgressWindowTest, SnapshotOfTheConversion) {
  WriteSettings("[settings]\nFormatCode=9\nFilesAtOnce=1\nOutPutDir=" + dir_.File("out") + "\nSnapOutPutDir=" + dir_.File("snaps") +
                "\nsnapJpg=0\n");
  AddByButton({Clip("long", 6)});
  RunBatch([&] {
    const QPixmap shown = Find<QLabel>(Progress(), "imgPreview")->pixmap();
    if (shown.isNull() || shown.toImage().pixel(186, 105) == qRgb(166, 202, 240)) return false;
    QTest::mouseClick(Find<QToolButton>(Progress(), "imgbtnSnap"), Qt::LeftButton);
    return true;
  });
  EXPECT_TRUE(Find<QWidget>(Progress(), "imgbtnSnap")->toolTip().contains(QString::fromStdString(dir_.File("snaps/"))));
  const TBitmap24 full = ReadBmpFile(dir_.File("snaps/Snapshot_full.bmp"));
  EXPECT_EQ(full.Width(), 640);  // the converted picture, at the format's size
  EXPECT_EQ(full.Height(), 480);
  const TBitmap24 small = ReadBmpFile(dir_.File("snaps/Snapshot_small.bmp"));
  ASSERT_EQ(small.Width(), 372);
  ASSERT_EQ(small.Height(), 210);
  EXPECT_EQ(small.Pixel(10, 105), RgbColor(166, 202, 240));   // a band of 46 pixels at the left
  EXPECT_NE(small.Pixel(186, 105), RgbColor(166, 202, 240));  // the picture
  EXPECT_FALSE(std::filesystem::exists(dir_.File("snaps/Snapshot_full.jpg")));
  EXPECT_TRUE(shell_.Calls.empty() || shell_.Calls.size() == 1);  // the folder opens only at the batch's end
}

// A short file that ends before a longer one first reports keeps its line, finished, while a line
// is still free: the next file takes the free line, and only then a finished one.
TEST(RunningFilesTest, AFinishedFileKeepsItsLineWhileAnotherIsFree) {
  TRunningFiles lines;
  lines.Reset(2);
  const auto report = [&lines](int task, const char* progress, int percent) {
    TProgressTexts texts;
    texts.TaskIndex = task;
    texts.Progress = progress;
    texts.Output = "/v/file.avi";
    texts.Percent = percent;
    lines.Show(texts);
  };
  const auto line = [&lines](const char* name) {
    return lines.findChild<QLabel*>(name)->text().section(' ', 0, 0).toStdString();
  };
  report(1, "[2/3]", 100);
  lines.Ended(1);
  report(0, "[1/3]", 30);
  EXPECT_EQ(line("lblRunning1"), "[2/3]");
  EXPECT_EQ(line("lblRunning2"), "[1/3]");
  report(2, "[3/3]", 10);
  EXPECT_EQ(line("lblRunning1"), "[3/3]");
  EXPECT_EQ(line("lblRunning2"), "[1/3]");
}

}  // namespace
}  // namespace quillon
