/*
 * Tests TBatchRun's progress texts and the end of a batch. The fixture writes the settings and the
 * format catalogue into a temporary home and adds four copies of a ten-second clip. It unchecks
 * row 2 and queues the batch, so tasks exist only for rows 0, 1 and 3. The tests then either feed
 * one progress report by hand, or start the engine and route its terminate handler through the
 * main thread until the batch reports its end. A recording shell stands in for opening folders and
 * powering off.
 */
#include "app/batch_run.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/job_builder.h"
#include "app/recording_prompt.h"
#include "platform/main_thread.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// Records each shell request as text instead of acting on it, so tests can compare the requests
// and their order.
class RecordingShell : public TShell {
public:
  void OpenFolder(const std::string& folder) override { Calls.push_back("open " + folder); }
  void PowerOff() override { Calls.push_back("poweroff"); }
  std::vector<std::string> Calls;
};

TEST(ProgressTexts, Shortening) {
  // "/media/" is 7 characters, plus 39 plus ".avi" gives exactly 50, which is kept whole. At 51,
  // the path becomes the first 44 characters plus "...avi".
  const std::string fifty = "/media/" + std::string(39, 'x') + ".avi";
  ASSERT_EQ(fifty.size(), 50u);
  EXPECT_EQ(ShortenedOutput(fifty), fifty);
  const std::string fiftyOne = "/media/" + std::string(40, 'x') + ".avi";
  EXPECT_EQ(ShortenedOutput(fiftyOne), fiftyOne.substr(0, 44) + "...avi");
  // 12.5 s of 50 s is 25. A zero or negative total gives 0 rather than a division.
  EXPECT_EQ(ProgressPercent(12500000, 50000000), 25);
  EXPECT_EQ(ProgressPercent(5, 0), 0);
  EXPECT_EQ(ProgressPercent(5, -1), 0);
}

// Four listed files, the third unchecked: three tasks for rows 0, 1 and 3.
class BatchRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The output goes to out inside the temporary directory; format 9 maps to the avi extension
    // through the catalogue written next.
    settings_ = IniFile(dir_.Write("quillonmain.ini", "[settings]\nFormatCode=9\nOutPutDir=" + dir_.File("out") +
                                                          "\n[formatInfo9]\nparaVideoEncoder=mpeg4\n"
                                                          "paraVideoSize=as source\nparaAudioEncoder=mp2\n"
                                                          "paraVolume=256\nparaZoom=full\n"));
    catalogue_ = IniFile(dir_.Write("quillonformat.ini", "[formatInfo9]\nFormat=avi\nFileExt=avi\n"));
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
      files.push_back(dir_.File("clip" + std::to_string(i) + ".avi"));
      std::filesystem::copy_file(test::MediaFixtures::Get().TenSeconds(), files.back());
    }
    ASSERT_EQ(list_.AddFiles(files, engine_, "/nonexistent", settings_, catalogue_, prompt_), 4);
    // Unchecking row 2 before StartBatch leaves it out, so TaskRows is {0, 1, 3}.
    list_.Row(2).Checked = false;
    batch_ = StartBatch(list_, engine_, settings_, catalogue_, prompt_);
    ASSERT_TRUE(batch_.Queued);
    ASSERT_EQ(batch_.TaskRows, (std::vector<int>{0, 1, 3}));
    engine_.TriggerEventInMainThread = false;
  }

  test::TempDir dir_;
  test::ScopedHome home_{dir_.Path()};
  IniFile settings_{""};
  IniFile catalogue_{""};
  TZAvuzuZAR engine_;
  TConversionList list_;
  test::RecordingPrompt prompt_;
  TBatchStart batch_;
  RecordingShell shell_;
};

TEST_F(BatchRunTest, ProgressTexts) {
  TBatchRun run(list_, engine_, batch_.TaskRows, shell_);
  TProgressInfo info;
  // Task index 1 is the second of three tasks (row 1): "[2/3]" and 25 %. The time and size are cut
  // down, so 12.5 s shows as 12 and 1234567 bytes as 1234 kb.
  info.TaskIndex = 1;
  info.CurrentDuration = 12500000;
  info.TotalDuration = 50000000;
  info.CurrentSize = 1234567;
  run.OnProgress(info);
  EXPECT_EQ(run.Texts().Percent, 25);
  EXPECT_EQ(list_.Row(1).Texts[lcProgress], "25%");
  EXPECT_EQ(run.Texts().Time, "12 Second");
  EXPECT_EQ(run.Texts().Length, "50 Second");
  EXPECT_EQ(run.Texts().Size, "1234 kb");
  EXPECT_EQ(run.Texts().Progress, "[2/3]");
  EXPECT_EQ(run.Texts().Output, dir_.File("clip1.avi"));
  // This batch is queued but never started here, so its tasks are removed from the engine by hand.
  engine_.ClearTasks();
}

TEST_F(BatchRunTest, WholeBatchOpensTheFolderAtTheEnd) {
  TBatchRun run(list_, engine_, batch_.TaskRows, shell_);
  // ShutDownAtEnd adds "poweroff" after the folder is opened.
  run.ShutDownAtEnd = true;
  bool ended = false;
  engine_.OnProgress = [&](TZAvuzuZAR*, PProgressInfo info) { run.OnProgress(*info); };
  engine_.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    // Terminate arrives off the main thread, so it is handed to the main thread. The "|| ended"
    // keeps the flag set once any call returns true.
    MainThread::Synchronize([&] { ended = run.OnTerminate(info, settings_) || ended; });
  };
  run.Start();
  while (!ended) MainThread::CheckSynchronize(std::chrono::milliseconds(20));
  EXPECT_EQ(list_.Row(0).Texts[lcProgress], "100%");
  EXPECT_EQ(list_.Row(1).Texts[lcProgress], "100%");
  // The unchecked row gets no task and so no progress text.
  EXPECT_EQ(list_.Row(2).Texts[lcProgress], "");
  EXPECT_EQ(list_.Row(3).Texts[lcProgress], "100%");
  EXPECT_EQ(shell_.Calls, (std::vector<std::string>{"open " + dir_.File("out"), "poweroff"}));
  EXPECT_EQ(engine_.TaskCount(), 0);
  EXPECT_EQ(run.State(), bsIdle);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("out/clip3_(new).avi")));
}

TEST_F(BatchRunTest, CancelDuringTheSecondTask) {
  TBatchRun run(list_, engine_, batch_.TaskRows, shell_);
  bool ended = false;
  // Atomic because the progress handler sets it on the engine's side while the main thread reads
  // it.
  std::atomic<bool> secondStarted{false};
  engine_.OnProgress = [&](TZAvuzuZAR*, PProgressInfo info) {
    if (info->TaskIndex == 1) secondStarted = true;
  };
  engine_.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    MainThread::Synchronize([&] { ended = run.OnTerminate(info, settings_) || ended; });
  };
  engine_.SetProgressInterval(100);
  // The second file at its own pace, so that there is time to cancel it.
  engine_.Task(1).Opt.RateEmulation = true;
  run.Start();
  while (!secondStarted) MainThread::CheckSynchronize(std::chrono::milliseconds(5));
  run.Cancel();
  while (!ended) MainThread::CheckSynchronize(std::chrono::milliseconds(20));
  EXPECT_EQ(list_.Row(0).Texts[lcProgress], "100%");
  EXPECT_NE(list_.Row(1).Texts[lcProgress], "100%");
  // Row 3 never started, so it is blank. A cancelled batch neither opens the folder nor powers
  // off.
  EXPECT_EQ(list_.Row(3).Texts[lcProgress], "");
  EXPECT_TRUE(shell_.Calls.empty());
  EXPECT_EQ(run.State(), bsIdle);
}

}  // namespace
}  // namespace quillon
