/*
 * Records the first stop signal in atomics that StopRequested and StopSignal read, and lets a
 * later one end the process; CatchStopSignals installs the handler and stores the wake hook it
 * calls.
 */
#include "cli/stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/leftovers.h"

namespace quillon {

namespace {

constexpr long long kSameStopNs = 1000000000;

std::atomic<int> stopSignal{0};
std::atomic<long long> firstStopNs{0};
void (*wakeHook)() = nullptr;

long long NowNs() {
  timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void OnStopSignal(int signal) {
  const long long now = NowNs();
  long long first = 0;
  // Only the signal that swaps firstStopNs away from 0 records itself and wakes the caller.
  if (firstStopNs.compare_exchange_strong(first, now)) {
    stopSignal = signal;
    if (wakeHook) wakeHook();
    return;
  }
  // E.g. a second signal 0.3 s after the first returns here, while one 1.5 s after ends the
  // process.
  if (now - first < kSameStopNs) return;
  RemoveLeftoversNow();
  ::_exit(128 + signal);
}

}  // namespace

void CatchStopSignals(void (*wake)()) {
  wakeHook = wake;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopRequested() { return stopSignal.load() != 0; }
int StopSignal() { return stopSignal.load(); }

}  // namespace quillon
