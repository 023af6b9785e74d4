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

TEST(MainThread, DirectOnTheMainThread) {
  bool ran = false;
  MainThread::Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(MainThread::CheckSynchronize());
}

}  // namespace
}  // namespace quillon
