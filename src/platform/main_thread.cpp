#include "platform/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace quillon {

namespace {

struct PendingCall {
  const std::function<void()>* call = nullptr;
  std::exception_ptr error;
  bool done = false;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable queued;  // a call was queued
  std::condition_variable ran;     // a call has run
  std::deque<std::shared_ptr<PendingCall>> calls;
  std::thread::id mainThread = std::this_thread::get_id();
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// Static initialisation runs on the thread that starts the process.
[[maybe_unused]] const bool kMainThreadKnown = (TheQueue(), true);

}  // namespace

void MainThread::SetMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.mainThread = std::this_thread::get_id();
}

bool MainThread::IsMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.mainThread == std::this_thread::get_id();
}

void MainThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  Queue& q = TheQueue();
  auto pending = std::make_shared<PendingCall>();
  pending->call = &call;
  std::unique_lock lock(q.mutex);
  q.calls.push_back(pending);
  q.queued.notify_all();
  q.ran.wait(lock, [&] { return pending->done; });
  if (pending->error) std::rethrow_exception(pending->error);
}

bool MainThread::CheckSynchronize(std::chrono::milliseconds timeout) {
  Queue& q = TheQueue();
  std::unique_lock lock(q.mutex);
  if (q.calls.empty() && timeout.count() > 0) q.queued.wait_for(lock, timeout, [&] { return !q.calls.empty(); });
  bool any = false;
  while (!q.calls.empty()) {
    std::shared_ptr<PendingCall> pending = q.calls.front();
    q.calls.pop_front();
    lock.unlock();
    try {
      (*pending->call)();
    } catch (...) {
      pending->error = std::current_exception();
    }
    lock.lock();
    pending->done = true;
    any = true;
    q.ran.notify_all();
  }
  return any;
}

}  // namespace quillon
