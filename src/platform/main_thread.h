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
};

}  // namespace quillon
