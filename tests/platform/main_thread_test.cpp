/*
 * Tests MainThread, which lets a worker thread hand a call to the main thread and wait for it.
 * Synchronize queues the call and blocks until the main thread runs it in CheckSynchronize, and
 * any exception is passed back to the worker. On the main thread itself, Synchronize runs the call
 * at once. A wake-up hook, and TMainLoop built on it, let the main thread sleep until a call is
 * queued.
 */
#include "platform/main_thread.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(MainThread, WorkerCallRunsOnTheMainThreadWhileItPumps) {
  ASSERT_TRUE(MainThread::IsMainThread());
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    EXPECT_FALSE(MainThread::IsMainThread());
    MainThread::Synchronize([&] { ranOnMain = MainThread::IsMainThread(); });
    workerDone = true;
  });
  while (!workerDone) MainThread::CheckSynchronize(std::chrono::milliseconds(10));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, ExceptionReachesTheCaller) {
  std::atomic<bool> caught{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    try {
      MainThread::Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    workerDone = true;
  });
  while (!workerDone) MainThread::CheckSynchronize(std::chrono::milliseconds(10));
  worker.join();
  EXPECT_TRUE(caught);
}

// The loop sleeps until a call is queued or it is woken; nothing has to poll for the calls.
TEST(MainThread, LoopIsWokenByQueuedCallsAndByWake) {
  std::atomic<int> hooked{0};
  MainThread::SetWakeUpHook([&] { ++hooked; });
  std::thread first([] { MainThread::Synchronize([] {}); });
  while (hooked == 0) std::this_thread::yield();
  EXPECT_TRUE(MainThread::CheckSynchronize());
  first.join();
  MainThread::SetWakeUpHook(nullptr);

  TMainLoop loop;
  int calls = 0;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) MainThread::Synchronize([&] { ++calls; });
    stop = true;
    loop.Wake();
  });
  loop.RunUntil([&] { return stop.load(); });
  worker.join();
  EXPECT_EQ(calls, 3);
  // Only the first queued call reached the test's hook; the loop had replaced it before the
  // worker's three calls.
  EXPECT_EQ(hooked, 1);  // the loop's own hook replaced the first one
}

TEST(MainThread, DirectOnTheMainThread) {
  bool ran = false;
  MainThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  // The call ran directly, so nothing was queued.
  EXPECT_FALSE(MainThread::CheckSynchronize());
}

}  // namespace
}  // namespace quillon
