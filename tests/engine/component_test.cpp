#include "engine/component.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "engine/task_list.h"
#include "engine_test_support.h"
#include "platform/bitmap.h"
#include "platform/main_thread.h"
#include "support/ffprobe.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::MediaFixtures;

struct Event {
  int TaskIndex;
  bool Finished;
  bool Exception;
  bool OnCallingThread;
};

class ComponentTest : public test::TaskTest {
protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_TRUE(engine_.LoadLibraries("/nonexistent/LibAV"));
    engine_.OnTerminate = [this](TZAvuzuZAR*, const TTerminateInfo& info) {
      std::lock_guard lock(eventsLock_);
      events_.push_back({info.TaskIndex, info.Finished, info.Exception, std::this_thread::get_id() == caller_});
    };
  }
  void TearDown() override {
    engine_.Stop(true);
    // The handler writes into events_, which goes before the engine does.
    engine_.WaitForDeliveries();
    TaskTest::TearDown();
  }
  // A task of about a second, converted at the input's own pace.
  int AddRealTimeTask(const std::string& name) {
    TInputOptions in;
    in.ExtOptions = "re=1";
    const int index = engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio(), &in);
    EXPECT_GE(index, 0) << engine_.LastError();
    TOutputOptions out;
    out.RecordingTime = 1000000;
    out.VideoCodec = "mpeg4";
    out.AudioCodec = "mp2";
    EXPECT_TRUE(engine_.SetOutputFile(index, dir_.File(name), &out)) << engine_.LastError();
    return index;
  }
  std::vector<Event> Events() {
    std::lock_guard lock(eventsLock_);
    return events_;
  }
  bool WaitForClosing(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const Event& e : Events()) {
        if (e.TaskIndex == -1) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      MainThread::CheckSynchronize(5ms);
    }
  }
  // The largest number of tasks running at once until the run ends.
  int MostRunningAtOnce() {
    int most = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
      int running = 0;
      for (int i = 0; i < engine_.TaskCount(); ++i) running += engine_.Task(i).Running ? 1 : 0;
      most = std::max(most, running);
      for (const Event& e : Events()) closed = closed || e.TaskIndex == -1;
      MainThread::CheckSynchronize(3ms);
    }
    return most;
  }

  TZAvuzuZAR engine_;
  test::TempDir dir_;
  std::mutex eventsLock_;
  std::vector<Event> events_;
  std::thread::id caller_ = std::this_thread::get_id();
};

TEST_F(ComponentTest, PropertiesAndLimits) {
  engine_.SetProgressInterval(50);
  EXPECT_EQ(engine_.ProgressInterval(), 100);
  engine_.SetProgressInterval(101);
  EXPECT_EQ(engine_.ProgressInterval(), 101);
  EXPECT_STREQ(TZAvuzuZAR::Version, "3.3");

  EXPECT_EQ(engine_.AddTask(dir_.File("missing.avi")), -1);
  EXPECT_EQ(engine_.LastError(), dir_.File("missing.avi") + ": No such file or directory");
  EXPECT_EQ(engine_.TaskCount(), 0);

  const int task = engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio());
  ASSERT_EQ(task, 0);
  ASSERT_NE(engine_.InputProbe(task, 0), nullptr);
  EXPECT_EQ(engine_.InputProbe(task, 0)->VideoStreamCount(), 1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(engine_.SetOutputFile(task, dir_.File("o" + std::to_string(i) + ".avi"))) << engine_.LastError();
  }
  EXPECT_FALSE(engine_.SetOutputFile(task, dir_.File("o20.avi")));
  EXPECT_EQ(engine_.LastError(), "max output files 20 reached");
}

TEST_F(ComponentTest, UnthreadedRunEndsBeforeStartTaskReturns) {
  for (int i = 0; i < 2; ++i) {
    const int task = engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio());
    ASSERT_TRUE(engine_.SetOutputFile(task, dir_.File("u" + std::to_string(i) + ".avi")));
  }
  engine_.StartTask(0);
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].TaskIndex, 0);
  EXPECT_EQ(events[1].TaskIndex, 1);
  EXPECT_EQ(events[2].TaskIndex, -1);
  for (const Event& e : events) {
    EXPECT_TRUE(e.Finished);
    EXPECT_FALSE(e.Exception);
    EXPECT_TRUE(e.OnCallingThread);
  }
  // The run is over but the list keeps refusing until it is cleared.
  try {
    engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio());
    FAIL() << "AddTask was accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
  }
  engine_.ClearTasks();
  EXPECT_EQ(engine_.TaskCount(), 0);
  EXPECT_GE(engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio()), 0);
}

TEST_F(ComponentTest, ClearTasksRefusesDuringARun) {
  AddRealTimeTask("busy.avi");
  engine_.StartTask(1);
  try {
    engine_.ClearTasks();
    FAIL() << "ClearTasks was accepted";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
  }
  engine_.Stop(true);
  ASSERT_TRUE(WaitForClosing(10s));
}

TEST_F(ComponentTest, OneAtATime) {
  for (int i = 0; i < 3; ++i) AddRealTimeTask("one" + std::to_string(i) + ".avi");
  engine_.StartTask(1);
  EXPECT_EQ(MostRunningAtOnce(), 1);
  const auto events = Events();
  ASSERT_EQ(events.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[static_cast<size_t>(i)].TaskIndex, i);
    EXPECT_TRUE(events[static_cast<size_t>(i)].Finished);
    EXPECT_FALSE(events[static_cast<size_t>(i)].OnCallingThread);
  }
  EXPECT_EQ(events[3].TaskIndex, -1);
  EXPECT_NEAR(test::Ffprobe(dir_.File("one2.avi")).Duration(), 1.0, 0.15);
}

TEST_F(ComponentTest, TwoAtATime) {
  for (int i = 0; i < 3; ++i) AddRealTimeTask("two" + std::to_string(i) + ".avi");
  engine_.StartTask(2);
  EXPECT_EQ(MostRunningAtOnce(), 2);
  const auto events = Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].TaskIndex, -1);
  EXPECT_EQ(events[2].TaskIndex, 2);  // the third starts once one of the first two ended
}

TEST_F(ComponentTest, StopBeforeAnyStartEndsEveryTaskUnfinished) {
  AddRealTimeTask("s0.avi");
  AddRealTimeTask("s1.avi");
  engine_.Stop(true);
  ASSERT_TRUE(WaitForClosing(10s));
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].Finished);
  EXPECT_FALSE(events[1].Finished);
  EXPECT_EQ(events[2].TaskIndex, -1);
}

// A stop that comes while one task ends and the next is being started either stops that task or
// ends it before it can start: every task reports its end once, and a task that never began
// leaves no output.
TEST_F(ComponentTest, StopAtATaskHandOver) {
  const std::string source = dir_.File("short.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=25:duration=0.3 -c:v mpeg4 " + test::ShellQuote(source));
  engine_.TriggerEventInMainThread = false;
  constexpr int kTasks = 5;
  int notBegun = 0;
  for (int round = 0; round < 9; ++round) {
    const int stopAfter = round % 3;  // the task after whose end the stop comes
    std::mutex lock;
    std::map<int, int> ends;
    std::set<int> began;
    std::atomic<int> closing{0};
    engine_.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
      if (info.TaskIndex == -1) {
        ++closing;
        return;
      }
      std::lock_guard guard(lock);
      ++ends[info.TaskIndex];
      if (engine_.Task(info.TaskIndex).Started()) began.insert(info.TaskIndex);
    };
    std::vector<std::string> outputs;
    for (int i = 0; i < kTasks; ++i) {
      const int task = engine_.AddTask(source);
      ASSERT_GE(task, 0) << engine_.LastError();
      outputs.push_back(dir_.File("r" + std::to_string(round) + "_" + std::to_string(i) + ".avi"));
      ASSERT_TRUE(engine_.SetOutputFile(task, outputs.back())) << engine_.LastError();
    }
    // The stop follows the task's end as closely as a thread can, so that it meets the start of
    // the next task.
    const TFFmpeg& watched = engine_.Task(stopAfter);
    std::thread stopper([&] {
      while (!watched.Terminated) {
      }
      engine_.Stop(true);
    });
    engine_.StartTask(1);
    stopper.join();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (closing == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(closing, 1) << "round " << round;
    engine_.WaitForDeliveries();
    engine_.ClearTasks();  // joins every worker: a task still converting would report again first
    engine_.WaitForDeliveries();
    std::lock_guard guard(lock);
    EXPECT_EQ(closing, 1) << "round " << round;
    ASSERT_EQ(ends.size(), static_cast<size_t>(kTasks)) << "round " << round;
    for (const auto& [task, count] : ends) EXPECT_EQ(count, 1) << "round " << round << " task " << task;
    for (int i = 0; i < kTasks; ++i) {
      if (began.count(i)) continue;
      EXPECT_FALSE(std::filesystem::exists(outputs[static_cast<size_t>(i)])) << "round " << round << " task " << i;
    }
    notBegun += kTasks - static_cast<int>(began.size());
  }
  EXPECT_GT(notBegun, 0) << "every stop came too late to end a task before it began";
  engine_.OnTerminate = nullptr;
}

TEST_F(ComponentTest, EmptyListClosesAtOnce) {
  engine_.StartTask(1);
  ASSERT_TRUE(WaitForClosing(5s));
  engine_.ClearTasks();  // works again
}

// The threads of the process now, with their niceness and scheduling policy.
struct TThreadState {
  int Nice = 0;
  int Policy = 0;
};
std::map<int, TThreadState> ThreadsOfThisProcess() {
  std::map<int, TThreadState> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string stat = test::ReadFile(entry.path().string() + "/stat");
    // After the name, which may hold anything, come the fields from the third on.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
    if (field.size() < 39) continue;
    threads[std::stoi(entry.path().filename().string())] = {std::stoi(field[16]), std::stoi(field[38])};
  }
  return threads;
}

// Every thread a task starts, the codec threads of the libraries among them, converts at the
// work priority the settings chose.
TEST_F(ComponentTest, CodecThreadsTakeTheWorkPriority) {
  const struct {
    TThreadPriority Priority;
    int Nice, Policy;
  } cases[] = {{tpLowest, 10, SCHED_OTHER}, {tpLower, 5, SCHED_OTHER}, {tpIdle, 0, SCHED_IDLE}};
  // Run under nice, the test's own niceness stays where a priority asks for none or, without
  // privilege, for less.
  const int baseNice = ::getpriority(PRIO_PROCESS, 0);
  for (const auto& c : cases) {
    const int expectedNice =
        c.Policy == SCHED_IDLE || (c.Nice < baseNice && ::geteuid() != 0) ? baseNice : c.Nice;
    engine_.ClearTasks();
    engine_.ThreadPriority = c.Priority;
    engine_.ThreadCount = 2;
    engine_.TriggerEventInMainThread = false;
    TInputOptions in;
    in.ExtOptions = "re=1";
    const int task = engine_.AddTask(MediaFixtures::Get().NtscVideo(), &in);
    ASSERT_GE(task, 0) << engine_.LastError();
    TOutputOptions out;
    out.VideoCodec = "mpeg4";
    ASSERT_TRUE(engine_.SetOutputFile(task, dir_.File("priority.avi"), &out)) << engine_.LastError();
    // A sanitizer's own helper thread, made with the first thread of the process, is not the task's.
    std::thread([] {}).join();
    const std::map<int, TThreadState> before = ThreadsOfThisProcess();
    std::mutex lock;
    std::map<int, TThreadState> during;
    engine_.OnProgress = [&](TZAvuzuZAR*, PProgressInfo) {
      std::lock_guard guard(lock);
      if (during.empty()) during = ThreadsOfThisProcess();
    };
    engine_.StartTask(1);
    ASSERT_TRUE(WaitForClosing(30s));
    engine_.OnProgress = nullptr;
    std::lock_guard guard(lock);
    int started = 0;
    for (const auto& [tid, state] : during) {
      if (before.count(tid)) continue;
      ++started;
      EXPECT_EQ(state.Nice, expectedNice) << "thread " << tid;
      EXPECT_EQ(state.Policy, c.Policy) << "thread " << tid;
    }
    // The worker, two decoding threads and two encoding ones.
    EXPECT_GE(started, 3) << "priority " << c.Priority;
    engine_.WaitForDeliveries();
    std::lock_guard events(eventsLock_);
    events_.clear();
  }
}

TEST_F(ComponentTest, HookStopAndUpdate) {
  for (const bool stop : {true, false}) {
    engine_.ClearTasks();
    std::atomic<int> calls{0};
    engine_.OnCustomHook = [&](TZAvuzuZAR*, PHookInfo info) {
      ++calls;
      info->Bitmap->Fill(RgbColor(255, 255, 255));
      if (stop) info->StopHook = true;
      if (!stop) info->Update = false;
    };
    const int task = engine_.AddTask(MediaFixtures::Get().PalVideoWithAudio());
    TOutputOptions out;
    out.Hook = true;
    out.ExtOptions = "qscale=1";
    const std::string file = dir_.File(stop ? "stop.avi" : "noupdate.avi");
    ASSERT_TRUE(engine_.SetOutputFile(task, file, &out));
    engine_.StartTask(0);
    EXPECT_EQ(calls, stop ? 1 : 50);
    const std::string raw = dir_.File("last.rgb");
    MediaFixtures::RunFfmpeg("-i " + test::ShellQuote(file) + " -vf 'select=eq(n\\,10)' -frames:v 1 -f rawvideo "
                             "-pix_fmt rgb24 " + test::ShellQuote(raw));
    const std::string pixels = test::ReadFile(raw);
    ASSERT_GE(pixels.size(), 3u);
    // Neither leaves white on a later frame: one stopped, the other never updated.
    EXPECT_FALSE(static_cast<unsigned char>(pixels[0]) > 240 && static_cast<unsigned char>(pixels[1]) > 240 &&
                 static_cast<unsigned char>(pixels[2]) > 240);
  }
}

}  // namespace
}  // namespace quillon
