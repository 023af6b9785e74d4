#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "player/play_state.h"
#include "player/signal.h"

namespace quillon {

// The position and state events waiting for the event thread: ten slots used as a circular
// buffer with one always free. A new entry of the same kind as the newest one overwrites it, so
// only the latest position or state waits; with nine waiting the oldest is dropped.
class TEventRing {
public:
  enum TKind { ekPosition = 1, ekState = 2, ekFinish = 3 };
  struct TEntry {
    TKind Kind = ekPosition;
    TPlayState State = psPlay;
    int64_t Position = 0;
  };
  static constexpr int kSlots = 10;

  void Append(const TEntry& entry);
  // The oldest entry; false when none waits (Pending is then reset).
  bool Take(TEntry& entry);
  void Clear();
  int Count() const;

  // Set on every append, reset when the reader empties the ring.
  TSignal Pending;

private:
  mutable std::mutex mutex_;
  std::array<TEntry, kSlots> slots_;
  int read_ = 0;
  int write_ = 0;
};

}  // namespace quillon
