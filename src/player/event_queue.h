#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace quillon {

// The playback's events. The numbers are those of the window system the player was first
// written for; the player's own queue carries them, because SDL2's event queue belongs to the
// thread that drives its video.
enum TPlayerEventKind : int {
  evWindowQuit = 12,  // the window was closed
  evResize = 16,
  evExpose = 17,
  evAllocate = 24,  // (re)create the picture buffer at the queue's write index
  evRefresh = 25,
  evQuit = 26,
  evVideoMode = 27,  // set the video mode again and redraw
};

struct TPlayerEvent {
  TPlayerEventKind Kind = evRefresh;
  int Width = 0;  // evResize
  int Height = 0;
};

class TPlayerEventQueue {
public:
  void Push(TPlayerEvent event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
    }
    arrived_.notify_one();
  }
  // The oldest event, or none when nothing arrives within the timeout.
  std::optional<TPlayerEvent> Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
    TPlayerEvent event = events_.front();
    events_.pop_front();
    return event;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TPlayerEvent> events_;
};

}  // namespace quillon
