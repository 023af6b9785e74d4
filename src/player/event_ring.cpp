/*
 * Holds position and state entries in a fixed ring under one mutex, merging same-kind entries and
 * signalling Pending for the reader.
 */
#include "player/event_ring.h"

namespace quillon {

void TEventRing::Append(const TEntry& entry) {
  {
    std::lock_guard lock(mutex_);
    const int newest = (write_ + kSlots - 1) % kSlots;
    if (read_ != write_ && slots_[newest].Kind == entry.Kind) {
      slots_[newest] = entry;
    } else {
      slots_[write_] = entry;
      write_ = (write_ + 1) % kSlots;
      // Dropping the oldest keeps one slot free, so read_ == write_ always means empty.
      if (write_ == read_) read_ = (read_ + 1) % kSlots;  // full: the oldest goes
    }
  }
  Pending.Set();
}

bool TEventRing::Take(TEntry& entry) {
  std::lock_guard lock(mutex_);
  if (read_ == write_) {
    Pending.Reset();
    return false;
  }
  entry = slots_[read_];
  read_ = (read_ + 1) % kSlots;
  if (read_ == write_) Pending.Reset();
  return true;
}

void TEventRing::Clear() {
  std::lock_guard lock(mutex_);
  read_ = write_ = 0;
  Pending.Reset();
}

int TEventRing::Count() const {
  std::lock_guard lock(mutex_);
  // Adds kSlots so a wrapped write_ stays positive: write 2 and read 8 give 4.
  return (write_ - read_ + kSlots) % kSlots;
}

}  // namespace quillon
