/*
 * Drives real conversions through TCustomFFmpeg and checks how starting, pausing, resuming,
 * stopping and ending interact across threads. Prepare opens a source and sets up an mpeg4/mp2
 * output, and WaitForEnd polls for termination while letting calls the task hands to this thread
 * run. Most tests then check the Terminated, Finished and Exception flags, the count of
 * OnTerminate reports, and what is left in the temporary directory.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/option_records.h"
#include "engine_test_support.h"
#include "platform/main_thread.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::MediaFixtures;

// Real-time conversions, so that there is time to stop and pause them.
class RunControlTest : public test::TaskTest {
protected:
  // ASSERT_TRUE inside this void helper only returns from Prepare, so a failed open or output
  // setup ends Prepare, not the calling test.
  void Prepare(const std::string& input, const std::string& output) {
    TInputOptions in;
    in.ExtOptions = "re=1";
    ApplyInputOptions(*task_, in);
    ASSERT_TRUE(task_->OpenInput(input)) << task_->LastErrorText;
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "mp2";
    ASSERT_TRUE(ApplyOutputOptions(*task_, &options, output)) << task_->LastErrorText;
    // Counts termination reports, so that tests can require exactly one per task.
    task_->OnTerminate = [this](TCustomFFmpeg&) { ++terminated_; };
  }
  bool WaitForEnd(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls the flag rather than blocking, because the worker may be waiting for this thread to
    // run a call it handed over, and CheckSynchronize lets such calls run between checks. Returns
    // false once the limit has passed.
    while (!task_->Terminated) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      MainThread::CheckSynchronize(10ms);
    }
    return true;
  }

  test::TempDir dir_;
  std::atomic<int> terminated_{0};
};

TEST_F(RunControlTest, StopFromAnotherThreadLeavesAPlayableStart) {
  const std::string out = dir_.File("stopped.avi");
  Prepare(MediaFixtures::Get().TenSeconds(), out);
  ASSERT_TRUE(task_->Start(true, tpLowest));
  // The 1.2 s sleep lets about a second of real-time conversion reach the output before the stop.
  std::this_thread::sleep_for(1200ms);
  // The stop runs on a second thread and is joined, so Stop(true) has returned before any flag is
  // read.
  std::thread stopper([this] { task_->Stop(true); });
  stopper.join();
  EXPECT_TRUE(task_->Terminated);
  EXPECT_FALSE(task_->Finished);
  EXPECT_FALSE(task_->Exception) << task_->ExceptionMsg;
  EXPECT_EQ(terminated_, 1);
  // What was converted stays, closed properly, under a name that says it is not all.
  const std::string partial = dir_.File("stopped_(partial).avi");
  // The stop renames the output by inserting "_(partial)" before the extension, and PartialFiles
  // lists only that name.
  EXPECT_EQ(task_->PartialFiles, std::vector<std::string>{partial});
  EXPECT_FALSE(std::filesystem::exists(out));
  // At least 0.3 s must have been written, and far less than a complete run.
  const double duration = test::Ffprobe(partial).Duration();
  EXPECT_GT(duration, 0.3);
  EXPECT_LT(duration, 4.0);
  // Exactly one entry, so no temporary or empty file remains beside the partial output.
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(RunControlTest, PauseHoldsTheOutputAndResumeFinishes) {
  const std::string out = dir_.File("paused.avi");
  Prepare(MediaFixtures::Get().PalVideoWithAudio(), out);
  ASSERT_TRUE(task_->Start(true));
  std::this_thread::sleep_for(600ms);
  // After the pause, a 200 ms wait lets writes already under way land before the size is sampled.
  task_->Pause();
  std::this_thread::sleep_for(200ms);
  // The file being written is read through the task's first output; Ffprobe later reads the final
  // name once the run has finished.
  const std::string written = task_->OutputFiles.at(0)->WritePath;
  const auto before = std::filesystem::file_size(written);
  std::this_thread::sleep_for(1000ms);
  // A further second of real-time pacing would grow the file, so an unchanged size shows the pause
  // holds the writer.
  EXPECT_EQ(std::filesystem::file_size(written), before);
  EXPECT_FALSE(task_->Terminated);
  task_->Resume();
  // The resumed run must finish on its own, and 20 s bounds a hang.
  ASSERT_TRUE(WaitForEnd(20s));
  EXPECT_TRUE(task_->Finished);
  // The pause must neither drop nor repeat media, so the finished file keeps the expected duration
  // within 0.15 s.
  EXPECT_NEAR(test::Ffprobe(out).Duration(), 2.0, 0.15);
}

TEST_F(RunControlTest, StopWhileTheWorkerWaitsForTheUserInterfaceThread) {
  Prepare(MediaFixtures::Get().TenSeconds(), dir_.File("marshalled.avi"));
  std::atomic<int> progress{0};
  // 50000 µs gives a progress report about every 50 ms.
  task_->ProgressIntervalUs = 50000;
  task_->OnProgress = [&](TCustomFFmpeg&, int, int, int, float, float, int64_t, int64_t, int64_t) {
    // Synchronize makes the worker wait until this thread runs the increment, so progress only
    // moves while this thread pumps CheckSynchronize.
    MainThread::Synchronize([&] { ++progress; });
  };
  // After the start, this thread pumps until two marshalled reports have run, so the worker is
  // mid-run and using Synchronize when Stop is called.
  ASSERT_TRUE(task_->Start(true));
  while (progress < 2) MainThread::CheckSynchronize(10ms);
  task_->Stop(true);  // from the user-interface thread: must keep the marshalled calls flowing
  EXPECT_TRUE(task_->Terminated);
  EXPECT_FALSE(task_->Finished);
}

TEST_F(RunControlTest, PausedTaskStopsWhenAskedTo) {
  Prepare(MediaFixtures::Get().TenSeconds(), dir_.File("pausestop.avi"));
  ASSERT_TRUE(task_->Start(true));
  std::this_thread::sleep_for(300ms);
  // Stop must end a task even while it is paused, and it still reports termination once.
  task_->Pause();
  std::this_thread::sleep_for(100ms);
  task_->Stop(true);
  EXPECT_TRUE(task_->Terminated);
  EXPECT_EQ(terminated_, 1);
}

TEST_F(RunControlTest, TaskThatNeverRanStillEnds) {
  task_->OnTerminate = [this](TCustomFFmpeg&) { ++terminated_; };
  // The task was never opened or started. EndOrStop still marks it Terminated and reports once,
  // and a second call adds no report.
  task_->EndOrStop(true);
  EXPECT_TRUE(task_->Terminated);
  EXPECT_EQ(terminated_, 1);
  task_->EndOrStop(true);
  EXPECT_EQ(terminated_, 1);
}

// A start and an end that meet: one of them takes the task. It reports its end exactly once, and
// when the end won, the task never converts and leaves no output.
TEST_F(RunControlTest, StartAndEndAtOnceTakeTheTaskOnce) {
  const std::string source = dir_.File("short.avi");
  // A one-second 64x48 clip keeps each round short, and no real-time option is set here, so a run
  // that wins converts at full speed.
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4 " + test::ShellQuote(source));
  int endedFirst = 0;
  // Forty rounds give either side chances to win; endedFirst counts the rounds the end took.
  for (int round = 0; round < 40; ++round) {
    auto task = std::make_unique<TCustomFFmpeg>();
    const std::string output = dir_.File("race" + std::to_string(round) + ".avi");
    ASSERT_TRUE(task->OpenInput(source)) << task->LastErrorText;
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    ASSERT_TRUE(ApplyOutputOptions(*task, &options, output)) << task->LastErrorText;
    std::atomic<int> reports{0};
    task->OnTerminate = [&](TCustomFFmpeg&) { ++reports; };
    // A two-party spin barrier: each thread increments ready and spins until both have, so that
    // Start and EndOrStop begin as close together as possible.
    std::atomic<int> ready{0};
    std::thread ender([&] {
      ++ready;
      while (ready < 2) {
      }
      task->EndOrStop(true);
    });
    ++ready;
    while (ready < 2) {
    }
    const bool started = task->Start(true);
    ender.join();
    // Stops whatever the race left running, so the checks below see a settled task. A stop after
    // an end must not add a report.
    task->Stop(true);
    EXPECT_EQ(reports, 1) << "round " << round;
    // Started() must agree with Start's result, and a false result means EndOrStop got there
    // first.
    EXPECT_EQ(task->Started(), started) << "round " << round;
    // Destroying the task must not report termination a second time.
    task.reset();
    EXPECT_EQ(reports, 1) << "round " << round;
    if (!started) {
      ++endedFirst;
      EXPECT_FALSE(std::filesystem::exists(output)) << "round " << round;
    }
  }
  // Only recorded in the test output; no expectation depends on how often the end wins.
  RecordProperty("EndedBeforeTheStart", endedFirst);
}

TEST_F(RunControlTest, StoppedBeforeWritingLeavesNoEmptyFile) {
  const std::string out = dir_.File("empty.avi");
  Prepare(MediaFixtures::Get().PalVideoWithAudio(), out);
  // The stop is marked before anything is written, and CloseAll must then leave no file at all in
  // the directory, empty or otherwise.
  task_->StopRequested = true;
  task_->CloseAll();
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

// A run that fails leaves nothing, and a file that had the output's name before stays as it was.
TEST_F(RunControlTest, FailedRunLeavesAnExistingFileAlone) {
  const std::string out = dir_.Write("kept.avi", "an older file of the user's");
  ASSERT_TRUE(task_->OpenInput(MediaFixtures::Get().NtscVideo()));
  // Sets a conversion duration of zero ("t" = "0"), which makes the run fail with the message
  // checked below.
  task_->Dispatch("t", "0");
  // Opening the output must succeed (return 1) even though a file already has that name.
  ASSERT_EQ(task_->OpenOutput(out, false), 1) << task_->LastErrorText;
  // Here Start(false) returns only after the run has failed, so the flags can be read at once.
  task_->Start(false);
  EXPECT_TRUE(task_->Exception);
  EXPECT_FALSE(task_->Finished);
  EXPECT_EQ(task_->ExceptionMsg, "Nothing was converted into " + out + ": the duration to convert is 00:00:00.000");
  EXPECT_EQ(test::ReadFile(out), "an older file of the user's");
  // The user's file is the only entry, so the failed run left no other file behind.
  int files = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++files;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace quillon
