/*
 * Runs calls from worker threads on the user-interface thread through one process-wide queue
 * guarded by a single mutex. Synchronize pushes a PendingCall that points at the caller's
 * function, fires the wake-up hook, and blocks on the ran condition until the entry's done flag is
 * set. CheckSynchronize pops entries, runs each one outside the lock, keeps any exception it
 * throws and marks the entry done. TMainLoop installs a hook that writes a byte to a pipe, and
 * RunUntil sleeps on that pipe between passes over the queue.
 */
#include "platform/main_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillon {

namespace {

// call points at the function owned by the waiting Synchronize frame, which stays alive because it
// blocks until done is set.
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
  // Taken from the thread that first reaches TheQueue; kMainThreadKnown makes that happen during
  // static initialisation.
  std::thread::id mainThread = std::this_thread::get_id();
  std::function<void()> wakeUp;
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
  // Shared ownership keeps the entry alive on both sides, because CheckSynchronize still writes
  // error and done after popping it.
  auto pending = std::make_shared<PendingCall>();
  pending->call = &call;
  std::unique_lock lock(q.mutex);
  q.calls.push_back(pending);
  q.queued.notify_all();
  if (q.wakeUp) {
    // The hook is copied so that a SetWakeUpHook call made meanwhile cannot destroy the function
    // while it runs, and it runs unlocked so the queue stays usable.
    const std::function<void()> wakeUp = q.wakeUp;
    lock.unlock();
    wakeUp();
    lock.lock();
  }
  // Spurious wake-ups, and notifications meant for other callers, fall through the done check.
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
    // The lock is released while the call runs, so the call may use IsMainThread or SetWakeUpHook
    // and other threads may queue without deadlock.
    lock.unlock();
    try {
      (*pending->call)();
    } catch (...) {
      pending->error = std::current_exception();
    }
    lock.lock();
    // done is set under the lock before notifying, so the waiter's predicate sees it.
    pending->done = true;
    any = true;
    q.ran.notify_all();
  }
  return any;
}

void MainThread::SetWakeUpHook(std::function<void()> hook) {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.wakeUp = std::move(hook);
}

TMainLoop::TMainLoop() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Cannot create the event loop's pipe");
  MainThread::SetWakeUpHook([this] { Wake(); });
}

TMainLoop::~TMainLoop() {
  MainThread::SetWakeUpHook(nullptr);
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void TMainLoop::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
}

void TMainLoop::RunUntil(const std::function<bool()>& done) {
  MainThread::CheckSynchronize();
  while (!done()) {
    pollfd wait{pipe_[0], POLLIN, 0};
    // After EINTR the loop still drains the pipe, runs the queue and checks done again.
    if (::poll(&wait, 1, -1) < 0 && errno != EINTR) throw std::runtime_error("The event loop cannot wait");
    char drained[64];
    // The non-blocking read empties every pending wake-up byte, so many calls queued between two
    // waits collapse into one pass.
    while (::read(pipe_[0], drained, sizeof drained) > 0) {
    }
    MainThread::CheckSynchronize();
  }
}

}  // namespace quillon
