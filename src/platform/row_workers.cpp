/*
 * Splits a range of rows into near-equal consecutive parts and runs one job on all of them at
 * once. Run publishes the job under lock_, bumps generation_ to wake the helpers, does part 0
 * itself, then waits on done_ until pending_ reaches 0. Each helper lives until destruction and
 * runs, in Help, the part matching its index. The caller's exception wins over a helper's.
 */
#include "platform/row_workers.h"

#include <algorithm>
#include <utility>

namespace quillon {

namespace {

// Part index of parts over rows: [first, end).
std::pair<int, int> Part(int rows, int parts, int index) {
  // Computed in 64 bits so rows * index cannot overflow; 10 rows in 3 parts give [0, 3), [3, 6)
  // and [6, 10).
  return {static_cast<int>(static_cast<long long>(rows) * index / parts),
          static_cast<int>(static_cast<long long>(rows) * (index + 1) / parts)};
}

}  // namespace

TRowWorkers::~TRowWorkers() {
  {
    std::lock_guard lock(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

int TRowWorkers::Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void TRowWorkers::Run(int rows, int threads, const std::function<void(int first, int end)>& job) {
  const int parts = std::clamp(threads <= 0 ? Cores() : threads, 1, std::max(rows, 1));
  if (parts == 1) return job(0, rows);
  {
    std::lock_guard lock(lock_);
    while (static_cast<int>(helpers_.size()) < parts - 1) {
      const int index = static_cast<int>(helpers_.size()) + 1;
      helpers_.emplace_back([this, index] { Help(index); });
    }
    job_ = &job;
    rows_ = rows;
    parts_ = parts;
    pending_ = parts - 1;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr mine;
  try {
    const auto [first, end] = Part(rows, parts, 0);
    job(first, end);
  } catch (...) {
    mine = std::current_exception();
  }
  std::unique_lock lock(lock_);
  // job_ points at the caller's job, so it is cleared only after every helper has finished with
  // it.
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
  if (mine) std::rethrow_exception(mine);
  if (failure_) std::rethrow_exception(failure_);
}

// Helper index takes part index of every job that has that many parts.
void TRowWorkers::Help(int index) {
  unsigned seen = 0;
  std::unique_lock lock(lock_);
  while (true) {
    // A new helper starts with seen 0 and can take the lock only after Run has bumped generation_,
    // so it never misses the job it was made for.
    wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    if (index >= parts_) continue;
    const auto [first, end] = Part(rows_, parts_, index);
    const std::function<void(int, int)>* job = job_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*job)(first, end);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace quillon
