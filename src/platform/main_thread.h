#pragma once

#include <chrono>
#include <functional>

namespace quillon {

// The synchronous call into the user-interface thread. A worker that must run something there
// queues the call and waits; the user-interface thread runs the queue from its event loop, and
// must also run it while it waits for a worker, or the two wait for each other.
// The user-interface thread is the thread that started the process unless SetMainThread says
// otherwise.
class MainThread {
public:
  // Makes the calling thread the user-interface thread.
  static void SetMainThread();
  static bool IsMainThread();

  // Runs call on the user-interface thread and returns when it has run; directly when already
  // there. An exception that call throws is thrown again here.
  static void Synchronize(const std::function<void()>& call);

  // Runs the calls queued so far, waiting up to timeout for one to arrive when none is queued.
  // Only the user-interface thread may call it. True when at least one call ran.
  static bool CheckSynchronize(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // The event loop's wake-up: called on the queuing thread, outside the queue's lock, each time a
  // call is queued, so the loop runs CheckSynchronize without polling for it. A Qt loop posts a
  // queued call; TMainLoop wakes its own wait. An empty hook removes it.
  static void SetWakeUpHook(std::function<void()> hook);
};

// The event loop of a program without a window toolkit, run on the user-interface thread. It
// sleeps until a call is queued or Wake is called, then runs the queued calls. Installs the
// wake-up hook for its lifetime; one at a time.
class TMainLoop {
public:
  TMainLoop();
  ~TMainLoop();
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;

  // Runs queued calls until done() is true; done is checked first and after every wake-up.
  void RunUntil(const std::function<bool()>& done);
  // Wakes RunUntil to check done again. Safe in a signal handler.
  void Wake();

private:
  int pipe_[2] = {-1, -1};
};

}  // namespace quillon
