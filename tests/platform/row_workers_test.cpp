/*
 * Tests TRowWorkers, which splits the rows from 0 to Rows into contiguous parts and runs a
 * callback on each part, using up to the asked number of threads. Its helper threads are kept from
 * one Run to the next.
 */
#include "platform/row_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillon {
namespace {

// Every row once, on as many threads as asked (never more than rows), one job after another.
TEST(RowWorkers, EveryRowOnceOnTheThreadsAsked) {
  TRowWorkers workers;
  const struct {
    int Rows, Threads, ExpectedThreads;
  } cases[] = {{100, 2, 2}, {7, 3, 3}, {2, 5, 2}, {1, 4, 1}, {0, 3, 1}, {50, 1, 1}, {9, 4, 4}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.Rows));
    std::mutex lock;
    std::set<std::thread::id> threads;
    workers.Run(c.Rows, c.Threads, [&](int first, int end) {
      for (int row = first; row < end; ++row) ++seen[static_cast<size_t>(row)];
      std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
    });
    for (const auto& count : seen) EXPECT_EQ(count, 1) << c.Rows << " rows on " << c.Threads;
    EXPECT_EQ(static_cast<int>(threads.size()), c.ExpectedThreads) << c.Rows << " rows on " << c.Threads;
  }
}

TEST(RowWorkers, AFailingPartFailsTheRunAfterTheOthersEnded) {
  TRowWorkers workers;
  std::atomic<int> done{0};
  // 40 rows on 4 threads make parts of 10. The part starting at row 10 throws, the other three
  // finish their 30 rows, and only then does Run rethrow.
  EXPECT_THROW(workers.Run(40, 4,
                           [&](int first, int end) {
                             if (first == 10) throw std::runtime_error("part failed");
                             done += end - first;
                           }),
               std::runtime_error);
  EXPECT_EQ(done, 30);
  // The helpers serve the next job as before.
  workers.Run(40, 4, [&](int first, int end) { done += end - first; });
  EXPECT_EQ(done, 70);
}

}  // namespace
}  // namespace quillon
