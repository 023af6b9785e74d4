#include "app/batch_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/recording_prompt.h"
#include "app/recording_shell.h"
#include "engine/component.h"
#include "platform/main_thread.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/real_sources.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using test::ShellQuote;

// Records what a window would show, in the order it was told.
class FakeView : public TBatchView {
public:
  void RowProgressChanged(int row, const std::string& text) override {
    Events.push_back("row " + std::to_string(row) + " " + text);
  }
  void RowFailed(int row, const std::string& reason) override {
    Events.push_back("failed " + std::to_string(row) + ": " + reason);
  }
  void RowConvertedWithLosses(int row, const std::string& reason) override {
    Events.push_back("losses " + std::to_string(row) + ": " + reason);
  }
  void ProgressChanged(const TProgressTexts& texts) override {
    Events.push_back("progress " + std::to_string(texts.Row));
    ++ProgressOfTask[texts.TaskIndex];
    LastTexts = texts;
    if (OnProgress) OnProgress(texts);
  }
  void StateChanged(TBatchState state) override {
    static const char* const kNames[] = {"idle", "queued", "running", "paused", "stopping"};
    Events.push_back(std::string("state ") + kNames[state]);
  }
  void BatchEnded(const TBatchOutcome& outcome) override {
    Events.push_back("ended");
    Outcome = outcome;
    ++Ended;
  }

  // The position of the first event that starts with prefix; Events.size() when there is none.
  size_t First(const std::string& prefix) const {
    return static_cast<size_t>(
        std::find_if(Events.begin(), Events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }) -
        Events.begin());
  }
  size_t Last(const std::string& prefix) const {
    for (size_t i = Events.size(); i > 0; --i) {
      if (Events[i - 1].rfind(prefix, 0) == 0) return i - 1;
    }
    return Events.size();
  }

  std::function<void(const TProgressTexts&)> OnProgress;
  std::vector<std::string> Events;
  std::map<int, int> ProgressOfTask;
  TProgressTexts LastTexts;
  TBatchOutcome Outcome;
  int Ended = 0;
};

class BatchSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    settings_ = IniFile(dir_.Write("quillonmain.ini", "[settings]\nFormatCode=9\nOutPutDir=" + dir_.File("out") +
                                                          "\n[formatInfo9]\nparaVideoEncoder=mpeg4\n"
                                                          "paraVideoSize=as source\nparaAudioEncoder=mp2\n"
                                                          "paraVolume=256\nparaZoom=full\nparaFrameRate=25\n"));
    catalogue_ = IniFile(dir_.Write("quillonformat.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n"));
  }
  // Small sources, quick to convert under the thread sanitizer.
  std::string Clip(const std::string& name, int seconds, const std::string& size = "96x64") {
    const std::string path = dir_.File(name + ".avi");
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds) +
                             " -f lavfi -i sine=duration=" + std::to_string(seconds) + " -c:v mpeg4 -c:a mp2 " +
                             ShellQuote(path));
    return path;
  }
  std::string Output(const std::string& name) { return dir_.File("out/" + name + "_(new).avi"); }
  std::string Partial(const std::string& name) { return dir_.File("out/" + name + "_(new)_(partial).avi"); }
  // Bytes written so far for a name: a running task writes under a hidden temporary name.
  uintmax_t WrittenSize(const std::string& name) {
    uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("out"))) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("." + name + "_(new).avi.", 0) == 0) size += entry.file_size();
    }
    return size;
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.Path()};
  IniFile settings_{""};
  IniFile catalogue_{""};
  TZAvuzuZAR engine_;
  TConversionList list_;
  test::RecordingPrompt prompt_;
  test::RecordingShell shell_;
  FakeView view_;
};

TEST_F(BatchSessionTest, EventsInOrderAndAFailedFileWithItsReason) {
  const std::vector<std::string> files = {Clip("first", 2), Clip("gone", 1), Clip("third", 2)};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 3);
  std::filesystem::remove(files[1]);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  ASSERT_TRUE(session.Start(settings_, catalogue_));
  loop.RunUntil([&] { return view_.Ended > 0; });

  const auto& e = view_.Events;
  ASSERT_EQ(view_.Ended, 1);
  EXPECT_EQ(e.back(), "ended");
  EXPECT_LT(view_.First("failed 1: " + files[1]), view_.First("state running"));
  EXPECT_LT(view_.First("state running"), view_.First("progress 0"));
  EXPECT_LT(view_.First("progress 0"), view_.First("row 0 100%"));
  EXPECT_LT(view_.First("row 0 100%"), view_.First("progress 2"));
  EXPECT_LT(view_.First("progress 2"), view_.First("row 2 100%"));
  EXPECT_EQ(view_.Last("row 0"), view_.First("row 0 100%"));  // nothing about the row after its end
  EXPECT_LT(view_.First("row 2 100%"), view_.First("state idle"));
  EXPECT_EQ(view_.First("progress 1"), e.size());
  EXPECT_NE(e[view_.First("failed 1")].find("No such file"), std::string::npos) << e[view_.First("failed 1")];
  EXPECT_EQ(view_.LastTexts.Progress, "[2/2]");
  EXPECT_EQ(view_.LastTexts.Percent, 100);

  const TBatchOutcome& outcome = view_.Outcome;
  EXPECT_EQ(outcome.Tasks, 2);
  EXPECT_EQ(outcome.Finished, 2);
  EXPECT_FALSE(outcome.Cancelled);
  ASSERT_EQ(outcome.Failures.size(), 1u);
  EXPECT_EQ(outcome.Failures[0].Row, 1);
  EXPECT_EQ(outcome.Failures[0].File, files[1]);
  EXPECT_TRUE(list_.Row(1).Failed);
  EXPECT_EQ(list_.Row(1).FailReason, outcome.Failures[0].Reason);
  EXPECT_EQ(prompt_.Warnings.size(), 1u);

  EXPECT_EQ(list_.Row(0).Texts[lcProgress], "100%");
  EXPECT_EQ(list_.Row(2).Texts[lcProgress], "100%");
  EXPECT_NEAR(test::Ffprobe(Output("first")).Duration(), 2.0, 0.15);
  EXPECT_NEAR(test::Ffprobe(Output("third")).Duration(), 2.0, 0.15);
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"open " + dir_.File("out")});
  EXPECT_EQ(engine_.TaskCount(), 0);
  EXPECT_EQ(session.State(), bsIdle);
  TBitmap24 preview;
  ASSERT_TRUE(session.CopyPreview(preview));
  EXPECT_EQ(preview.Width(), 96);
  EXPECT_EQ(preview.Height(), 64);
}

// A source cut at half its bytes converts to its end, but that end is early: the row says so
// with the reason, the outcome lists it apart from failures; a whole file beside it is a plain
// 100 %.
TEST_F(BatchSessionTest, ASourceThatEndsEarlyIsConvertedWithLosses) {
  const std::string cut = dir_.File("cut.mp4");
  std::filesystem::copy_file(test::TruncatedFaststart(), cut);
  const std::vector<std::string> files = {Clip("whole", 1), cut};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 2);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  ASSERT_TRUE(session.Start(settings_, catalogue_));
  loop.RunUntil([&] { return view_.Ended > 0; });

  const TBatchOutcome& outcome = view_.Outcome;
  EXPECT_EQ(outcome.Finished, 2);
  EXPECT_TRUE(outcome.Failures.empty());
  ASSERT_EQ(outcome.Losses.size(), 1u);
  EXPECT_EQ(outcome.Losses[0].Row, 1);
  EXPECT_NE(outcome.Losses[0].Reason.find("the source ended early"), std::string::npos) << outcome.Losses[0].Reason;
  EXPECT_EQ(list_.Row(0).Texts[lcProgress], "100%");
  EXPECT_TRUE(list_.Row(0).Losses.empty());
  EXPECT_EQ(list_.Row(1).Texts[lcProgress], "100% (losses)");
  EXPECT_EQ(list_.Row(1).Losses, outcome.Losses[0].Reason);
  EXPECT_LT(view_.First("losses 1: "), view_.First("ended"));
  const std::string summary = BatchSummaryText(outcome);
  EXPECT_NE(summary.find("Converted: 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Converted with losses: 1\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find(cut + "\n  Converted with losses: converted 00:00:0"), std::string::npos) << summary;
}

// Paused on the second file's first progress, resumed, and cancelled on its next progress: the
// first output is whole, the second closed where it stopped, the third never started.
TEST_F(BatchSessionTest, PauseResumeAndCancelDuringTheSecondFile) {
  const std::vector<std::string> files = {Clip("first", 2), Clip("second", 60), Clip("third", 2)};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 3);
  engine_.SetProgressInterval(100);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  std::thread waker;
  std::atomic<bool> woken{false};
  const auto wakeLater = [&] {
    if (waker.joinable()) waker.join();
    woken = false;
    waker = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      woken = true;
      loop.Wake();
    });
  };
  int phase = 0;
  int progressWhenPaused = 0;
  uintmax_t sizeWhenPaused = 0;
  ASSERT_TRUE(session.Start(settings_, catalogue_));
  loop.RunUntil([&] {
    const int secondProgress = view_.ProgressOfTask[1];
    if (phase == 0 && secondProgress > 0) {
      session.Pause();
      progressWhenPaused = secondProgress;
      wakeLater();
      phase = 1;
    } else if (phase == 1 && woken) {
      // One report more, of the moment the pause holds, and no other.
      EXPECT_EQ(view_.ProgressOfTask[1], progressWhenPaused + 1);
      progressWhenPaused = view_.ProgressOfTask[1];
      sizeWhenPaused = WrittenSize("second");
      EXPECT_GT(sizeWhenPaused, 0u);
      wakeLater();
      phase = 2;
    } else if (phase == 2 && woken) {
      EXPECT_EQ(WrittenSize("second"), sizeWhenPaused);
      EXPECT_EQ(view_.ProgressOfTask[1], progressWhenPaused);
      session.Resume();
      phase = 3;
    } else if (phase == 3 && secondProgress > progressWhenPaused) {
      session.Cancel();
      phase = 4;
    }
    return view_.Ended > 0;
  });
  if (waker.joinable()) waker.join();

  EXPECT_EQ(phase, 4);
  EXPECT_LT(view_.First("state paused"), view_.Last("state running"));
  EXPECT_LT(view_.Last("state running"), view_.First("state stopping"));
  EXPECT_EQ(view_.Ended, 1);
  EXPECT_EQ(view_.Events.back(), "ended");
  EXPECT_EQ(list_.Row(0).Texts[lcProgress], "100%");
  EXPECT_NE(list_.Row(1).Texts[lcProgress], "100%");
  EXPECT_NE(list_.Row(1).Texts[lcProgress], "");
  EXPECT_EQ(list_.Row(2).Texts[lcProgress], "");
  EXPECT_EQ(view_.First("progress 2"), view_.Events.size());

  EXPECT_NEAR(test::Ffprobe(Output("first")).Duration(), 2.0, 0.15);
  // The cancelled file is closed and kept under a name that says it is partial.
  EXPECT_FALSE(std::filesystem::exists(Output("second")));
  const double second = test::Ffprobe(Partial("second")).Duration();
  EXPECT_GT(second, 0.0);
  EXPECT_LT(second, 59.0);
  EXPECT_FALSE(std::filesystem::exists(Output("third")));

  const TBatchOutcome& outcome = view_.Outcome;
  EXPECT_TRUE(outcome.Cancelled);
  EXPECT_EQ(outcome.Finished, 1);
  ASSERT_EQ(outcome.Failures.size(), 2u);
  EXPECT_EQ(outcome.Failures[0].Row, 1);
  EXPECT_EQ(outcome.Failures[0].Reason, "stopped before the end; what was converted is kept in " + Partial("second"));
  EXPECT_EQ(outcome.Failures[1].Row, 2);
  EXPECT_FALSE(list_.Row(1).Failed);  // stopped, not failed: it keeps its percentage
  EXPECT_TRUE(shell_.Calls.empty());
  EXPECT_EQ(engine_.TaskCount(), 0);
}

// Two tasks at once, each drawn by a compositor of its own on its worker: every row ends with its
// own end, whatever the order the ends come in.
TEST_F(BatchSessionTest, SeveralTasksAtOnce) {
  const std::vector<std::string> files = {Clip("a", 2), Clip("b", 1), Clip("c", 2)};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 3);
  for (int row = 0; row < 3; ++row) {
    TlvFilesRecord record = list_.RecordCopy(row);
    record.Brightness = 200 + row;
    list_.CommitRecord(row, record);
  }
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  session.OpenFolderAtEnd = false;
  ASSERT_TRUE(session.Start(settings_, catalogue_, 2));
  loop.RunUntil([&] { return view_.Ended > 0; });
  EXPECT_EQ(view_.Outcome.Finished, 3);
  EXPECT_TRUE(view_.Outcome.Failures.empty());
  EXPECT_EQ(view_.ProgressOfTask.size(), 3u);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list_.Row(row).Texts[lcProgress], "100%") << row;
    EXPECT_EQ(session.Progress(row).Progress, "[" + std::to_string(row + 1) + "/3]") << row;
  }
  EXPECT_NEAR(test::Ffprobe(Output("b")).Duration(), 1.0, 0.15);
  EXPECT_TRUE(shell_.Calls.empty());
}

// Failures listed by row whatever order they come in: the missing second file is known at the
// start, the first file stops last of all while a later one has finished beside it.
TEST_F(BatchSessionTest, FailuresByRowWhateverOrderTheyEndIn) {
  const std::vector<std::string> files = {Clip("long", 60), Clip("gone", 1), Clip("short", 1)};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 3);
  std::filesystem::remove(files[1]);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  session.OpenFolderAtEnd = false;
  ASSERT_TRUE(session.Start(settings_, catalogue_, 2));
  bool cancelled = false;
  loop.RunUntil([&] {
    if (!cancelled && list_.Row(2).Texts[lcProgress] == "100%") {
      cancelled = true;
      session.Cancel();
    }
    return view_.Ended > 0;
  });
  ASSERT_TRUE(cancelled);
  const TBatchOutcome& outcome = view_.Outcome;
  EXPECT_EQ(outcome.Finished, 1);
  ASSERT_EQ(outcome.Failures.size(), 2u);
  EXPECT_EQ(outcome.Failures[0].Row, 0);
  EXPECT_EQ(outcome.Failures[0].Reason.rfind("stopped before the end", 0), 0u) << outcome.Failures[0].Reason;
  EXPECT_EQ(outcome.Failures[1].Row, 1);
  EXPECT_EQ(outcome.Failures[1].File, files[1]);
  EXPECT_NEAR(test::Ffprobe(Output("short")).Duration(), 1.0, 0.15);
}

// Runs the main-thread loop until done, checking it also every 20 ms, so a test can act on time.
void RunTicking(TMainLoop& loop, const std::function<bool()>& done) {
  std::atomic<bool> over{false};
  std::thread ticker([&] {
    while (!over) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      loop.Wake();
    }
  });
  loop.RunUntil(done);
  over = true;
  ticker.join();
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Two at once, stopped after the files running: both finish whole, the other two never start,
// stay checked and blank, and leave nothing in the folder; the summary says how it ended.
TEST_F(BatchSessionTest, StopAfterCurrentFilesStartsNoOther) {
  const std::vector<std::string> files = {Clip("a", 30), Clip("b", 30), Clip("c", 1), Clip("d", 1)};
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 4);
  engine_.SetProgressInterval(100);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  ASSERT_TRUE(session.Start(settings_, catalogue_, 2));
  bool asked = false;
  loop.RunUntil([&] {
    if (!asked && view_.ProgressOfTask[0] > 0 && view_.ProgressOfTask[1] > 0) {
      asked = true;
      EXPECT_TRUE(session.StopAfterCurrent());
      EXPECT_FALSE(session.StopAfterCurrent()) << "nothing is left to leave out";
    }
    return view_.Ended > 0;
  });
  ASSERT_TRUE(asked);
  const TBatchOutcome& outcome = view_.Outcome;
  EXPECT_TRUE(outcome.StoppedAfterCurrent);
  EXPECT_FALSE(outcome.Cancelled);
  EXPECT_EQ(outcome.Finished, 2);
  EXPECT_EQ(outcome.Count(bfNotStarted), 2);
  for (int row : {0, 1}) EXPECT_EQ(list_.Row(row).Texts[lcProgress], "100%") << row;
  for (int row : {2, 3}) {
    EXPECT_TRUE(list_.Row(row).Checked) << row;
    EXPECT_EQ(list_.Row(row).Texts[lcProgress], "") << row;
  }
  EXPECT_NEAR(test::Ffprobe(Output("a")).Duration(), 30.0, 0.15);
  EXPECT_NEAR(test::Ffprobe(Output("b")).Duration(), 30.0, 0.15);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("out")), {}), 2);
  const std::string summary = BatchSummaryText(outcome);
  EXPECT_EQ(summary.rfind("The conversion was stopped after the current file.\nConverted: 2\n", 0), 0u) << summary;
  EXPECT_NE(summary.find("Not started: 2\n"), std::string::npos) << summary;
  EXPECT_TRUE(shell_.Calls.empty()) << "the last file did not finish, so the folder stays shut";
  EXPECT_EQ(engine_.TaskCount(), 0);
}

// Reports come seldom here; a pause still shows the moment it holds, once, as it begins.
TEST_F(BatchSessionTest, APauseReportsTheMomentItHolds) {
  ASSERT_EQ(list_.AddFiles({Clip("long", 120)}, engine_, "/nonexistent", settings_, catalogue_, prompt_), 1);
  engine_.SetProgressInterval(60000);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  ASSERT_TRUE(session.Start(settings_, catalogue_));
  const double start = Seconds();
  double pausedAt = 0;
  int reportsWhilePaused = -1;
  TProgressTexts shown;
  RunTicking(loop, [&] {
    if (pausedAt == 0 && Seconds() - start > 0.15) {
      EXPECT_EQ(view_.ProgressOfTask[0], 0) << "a timed report came early";
      session.Pause();
      pausedAt = Seconds();
    }
    if (pausedAt > 0 && session.State() == bsPaused && Seconds() - pausedAt > 0.6) {
      reportsWhilePaused = view_.ProgressOfTask[0];
      shown = view_.LastTexts;
      session.Cancel();
    }
    return view_.Ended > 0;
  });
  EXPECT_EQ(reportsWhilePaused, 1);
  EXPECT_GT(shown.Percent, 0);
  EXPECT_NE(shown.Size, "0 kb");
}

// The seconds this process has had a processor for: what a conversion takes, whatever else runs
// on a shared machine meanwhile.
double ProcessSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A batch of a 10 s and a 40 s file: the time left at 10 %, 50 % and 90 % of its media is within
// 15 % of when it really ends. Timed by the process's own clock; even so, other work on a shared
// test machine changes the speed under a run, so the batch runs up to three times and one run
// must meet the bound at every mark. An estimate that is wrong in kind misses in every run.
TEST_F(BatchSessionTest, TimeLeftOfABatchAgainstItsRealEnd) {
  // Large pictures on one codec thread: seconds of work, so that a tenth of the batch is no blink.
  const std::vector<std::string> files = {Clip("ten", 10, "1280x720"), Clip("forty", 40, "1280x720")};
  settings_.WriteInteger("settings", "threads", 1);
  ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 2);
  engine_.SetProgressInterval(100);
  TMainLoop loop;
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  session.OpenFolderAtEnd = false;
  session.Clock = ProcessSeconds;
  const double marks[] = {0.1, 0.5, 0.9};
  std::string runs;
  bool met = false;
  for (int run = 0; run < 3 && !met; ++run) {
    std::vector<std::pair<double, double>> samples;  // when, and the time left then
    view_.OnProgress = [&](const TProgressTexts& texts) {
      const double done = texts.TaskIndex == 0 ? texts.Percent * 0.1 : 10 + texts.Percent * 0.4;
      if (samples.size() < 3 && done >= 50 * marks[samples.size()]) {
        samples.emplace_back(ProcessSeconds(), session.Estimate().BatchSecondsLeft(ProcessSeconds()));
      }
    };
    const int ended = view_.Ended;
    ASSERT_TRUE(session.Start(settings_, catalogue_));
    loop.RunUntil([&] { return view_.Ended > ended; });
    const double end = ProcessSeconds();
    EXPECT_EQ(view_.Outcome.Finished, 2);
    ASSERT_EQ(samples.size(), 3u);
    met = true;
    for (size_t i = 0; i < 3; ++i) {
      const double real = end - samples[i].first;
      met = met && std::abs(samples[i].second - real) <= 0.15 * real;
      runs += " " + std::to_string(samples[i].second) + "/" + std::to_string(real);
    }
    runs += ";";
  }
  EXPECT_TRUE(met) << "estimated/real seconds left at 10, 50 and 90 % of each run:" << runs;
}

TEST_F(BatchSessionTest, NothingCheckedQueuesNothing) {
  ASSERT_EQ(list_.AddFiles({Clip("only", 1)}, engine_, "/nonexistent", settings_, catalogue_, prompt_), 1);
  list_.UncheckAll();
  TBatchSession session(engine_, list_, view_, prompt_, shell_);
  EXPECT_FALSE(session.Start(settings_, catalogue_));
  EXPECT_EQ(prompt_.Warnings, std::vector<std::string>{"Please select a file by clicking the check box!"});
  EXPECT_EQ(session.State(), bsIdle);
  EXPECT_TRUE(view_.Events.empty());
}

TEST(BatchSessionTexts, ProgressReport) {
  TProgressInfo info;
  info.TaskIndex = 1;
  info.CurrentDuration = 12500000;
  info.TotalDuration = 50000000;
  info.CurrentSize = 1234567;
  const std::string caption = "/media/" + std::string(40, 'x') + ".avi";  // 51 characters
  const TProgressTexts texts = MakeProgressTexts(info, 3, caption);
  EXPECT_EQ(texts.Percent, 25);
  EXPECT_EQ(texts.Time, "12 Second");
  EXPECT_EQ(texts.Length, "50 Second");
  EXPECT_EQ(texts.Size, "1234 kb");
  EXPECT_EQ(texts.Progress, "[2/3]");
  EXPECT_EQ(texts.Output, caption.substr(0, 44) + "...avi");
  EXPECT_EQ(ProgressPercent(5, 0), 0);
  EXPECT_EQ(ProgressPercent(5, -1), 0);
}

}  // namespace
}  // namespace quillon
