/*
 * Runs a playback's life cycle and exposes its clocks. Open starts the read thread and polls
 * openResult_ until that thread reports. It then starts a refresh thread that posts evRefresh
 * events, which the play thread passes to HandleEvent. Close raises abortRequest_, wakes the
 * picture and subpicture waiters, joins the read and refresh threads, and then frees the queued
 * subtitles. TogglePause and RequestSeek only leave state behind for the read, video and play
 * threads, guarded by timingMutex_ and seekMutex_. The clock readers combine what those threads
 * publish under their own mutexes.
 */
#include "player/playback.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "engine/utils.h"
#include "platform/main_thread.h"

namespace quillon {

TPlayback::TPlayback(TPlaybackHost& host, TDisplaySurface& surface, TPlayerEventQueue& events,
                     TPlaybackSignals& signals, TPlaybackSettings settings)
    : host_(host), surface_(surface), events_(events), signals_(signals), settings_(std::move(settings)) {}

TPlayback::~TPlayback() { Close(); }

// Seconds from steady_clock's epoch. Only differences matter, because every stored wall time
// (frame timer, drift, external clock time) comes from here.
double TPlayback::Now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool TPlayback::Open(std::string& error) {
  // The video thread counts this down and calls the host's PausedAfterOpen when it runs out.
  if (settings_.StartPaused) {
    paused_ = true;
    openedPausedCountdown_ = 2;
  }
  {
    std::lock_guard lock(timingMutex_);
    // MasterClock in External mode measures from this moment.
    externalClockTime_ = Now();
  }
  try {
    readThread_ = std::thread(&TPlayback::ReadThread, this);
  } catch (const std::system_error&) {
    error = "SDL_CreateThread() failed.";
    return false;
  }
  // While the read thread opens the file, the main thread keeps running pending user-interface
  // calls in 10 ms steps, and any other thread just sleeps.
  while (openResult_ == 0) {
    if (MainThread::IsMainThread()) {
      MainThread::CheckSynchronize(std::chrono::milliseconds(10));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // After a failure the read thread waits for abortRequest_, and Close sets that flag and joins
  // it.
  if (openResult_ < 0) {
    error = openError_;
    Close();
    return false;
  }
  // Without a video stream, the refresh interval becomes VisualisationRefreshMs and the waveform
  // is drawn instead.
  if (!HasVideo() && !settings_.DisableDisplay) showWaveform_ = true;
  try {
    refreshThread_ = std::thread(&TPlayback::RefreshThread, this);
  } catch (const std::system_error&) {
    error = "SDL_CreateThread() failed.";
    Close();
    return false;
  }
  return true;
}

void TPlayback::Close() {
  // A second call, such as the destructor after Open failed and closed, returns at once.
  if (closed_) return;
  closed_ = true;
  abortRequest_ = true;
  // The video and subtitle threads may be waiting on a condition variable, and only a notification
  // makes them see the abort before the joins below.
  WakeWaiters();
  // The read thread closes the streams (and with them the decoder threads) and the container.
  if (readThread_.joinable()) readThread_.join();
  // The refresh thread checks abortRequest_ at least once per interval, so this join waits at most
  // one sleep.
  if (refreshThread_.joinable()) refreshThread_.join();
  // Queued subtitles are freed only after every thread has ended, still under their mutex.
  std::lock_guard lock(subpictureMutex_);
  for (TSubpicture& sub : subpictures_) {
    if (sub.Valid) ff.avsubtitle_free(&sub.Subtitle);
    sub.Valid = false;
  }
}

void TPlayback::WakeWaiters() {
  // Taking each lock once orders the abort request before any waiter's next look at it.
  { std::lock_guard lock(pictureMutex_); }
  pictureChanged_.notify_all();
  { std::lock_guard lock(subpictureMutex_); }
  subpictureChanged_.notify_all();
}

void TPlayback::RefreshThread() {
  while (!abortRequest_) {
    // refreshPending_ keeps at most one evRefresh in the queue, and HandleEvent clears it after
    // Refresh, so a slow play thread is not flooded.
    if (!refreshPending_.exchange(true)) events_.Push({evRefresh});
    // Video is polled every 5 ms, and waveform-only playback at the visualisation rate.
    const int intervalMs = showWaveform_ ? settings_.VisualisationRefreshMs : 5;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
}

void TPlayback::HandleEvent(const TPlayerEvent& event) {
  switch (event.Kind) {
    case evResize:
      // The stored size and the host are updated only when the mode change succeeds, and a paused
      // playback is redrawn here because nothing else will draw it.
      if (surface_.SetVideoMode(event.Width, event.Height, "DEReziri")) {
        host_.SetScreenSize(event.Width, event.Height);
        surfaceWidth_ = event.Width;
        surfaceHeight_ = event.Height;
        modeSet_ = true;
      }
      if (paused_) Redraw();
      break;
    case evExpose:
      Redraw();
      break;
    case evAllocate:
      AllocatePicture();
      break;
    case evRefresh:
      Refresh();
      // Cleared after Refresh, so the refresh thread posts the next event only once this one has
      // been handled.
      refreshPending_ = false;
      break;
    case evVideoMode:
      SetVideoMode(true);
      Redraw();
      break;
    case evWindowQuit:
    case evQuit:
      break;
  }
}

void TPlayback::TogglePause() {
  // Waits up to 250 ms for a pending seek, then sets SeekDone anyway so nobody waiting on it is
  // held.
  if (!signals_.SeekDone.WaitFor(std::chrono::milliseconds(250))) signals_.SeekDone.Set();
  {
    std::lock_guard lock(timingMutex_);
    // On resume, the frame timer moves on by the wall time since the drift was set. If the drift
    // was set at wall 100 with currentTime_ 5 (drift -95) and resume comes at 103, the timer gains
    // 3 and currentTime_ becomes 8. When av_read_pause gave ENOSYS, currentTime_ stays 5 and the
    // drift becomes -98, so the clock resumes from the paused picture.
    if (paused_) {
      const double now = Now();
      frameTimer_ += now + currentTimeDrift_ - currentTime_;
      if (readPauseResult_ != AVERROR(ENOSYS)) currentTime_ = now + currentTimeDrift_;
      currentTimeDrift_ = currentTime_ - now;
    }
    paused_ = !paused_;
  }
  // Waits up to 250 ms for a picture after pausing, then releases PictureReady's waiters.
  if (paused_ && HasVideo() && !signals_.PictureReady.WaitFor(std::chrono::milliseconds(250))) {
    signals_.PictureReady.Set();
  }
}

uint64_t TPlayback::RequestSeek(int64_t target, int64_t relative, int flags, bool exact) {
  // Only one request may be pending, and 0 tells the caller to retry later.
  if (seekRequest_) return 0;
  uint64_t number;
  {
    std::lock_guard lock(seekMutex_);
    seekTarget_ = target;
    seekRelative_ = relative;
    seekFlags_ = flags;
    seekExact_ = exact;
    // Each request gets the next number, so after two requests SeekShown(2) turns true once
    // shownSeek_ reaches 2. PictureReady is reset under the same lock that publishes the number.
    number = seekNumber_ = seekAsked_ + 1;
    seekAsked_ = number;
    signals_.PictureReady.Reset();
  }
  signals_.SeekDone.Reset();
  // Set last: the read thread copies the fields under seekMutex_ only after it sees this flag.
  seekRequest_ = true;
  return number;
}

double TPlayback::VideoClock() const {
  std::lock_guard lock(timingMutex_);
  // While paused the clock stays at the shown picture's time, and before any picture it is the
  // container's start time, or 0 when that is unknown.
  if (paused_) return currentTime_;
  if (!pictureShown_) return startTimeUs_ == kNoTime ? 0.0 : static_cast<double>(startTimeUs_) / AV_TIME_BASE;
  // No further than the next picture: a late picture would otherwise make the clock, and the
  // positions reported from it, step back when it comes.
  return std::min(Now() + currentTimeDrift_, nextPictureTime_);
}

double TPlayback::AudioClock() const {
  // 16-bit samples: for example, stereo at 44100 Hz is 176400 bytes per second, so 17640 bytes
  // still queued put the clock 0.1 s behind the decoded end.
  const int bytesPerSecond = 2 * audioChannels_ * audioRate_;
  std::lock_guard lock(audioClockMutex_);
  // Before OpenAudio sets the rate, this avoids dividing by zero.
  if (bytesPerSecond <= 0) return audioClock_;
  return audioClock_ - static_cast<double>(audioBytesLeft_) / bytesPerSecond;
}

double TPlayback::MasterClock() const {
  // Falls back to the other stream's clock when the master's stream is absent.
  switch (settings_.Sync) {
    case TSyncType::AudioMaster:
      return HasAudio() ? AudioClock() : VideoClock();
    case TSyncType::VideoMaster:
      return HasVideo() ? VideoClock() : AudioClock();
    case TSyncType::External: {
      std::lock_guard lock(timingMutex_);
      // The external clock runs on from externalClock_, which was taken at externalClockTime_.
      return externalClock_ + Now() - externalClockTime_;
    }
  }
  return 0;
}

bool TPlayback::ShownPicture(FramePtr& copy, double& time) const {
  std::lock_guard lock(shownMutex_);
  time = shownTime_;
  // time is set even when no picture has been shown, in which case it is -1.
  if (!shown_) return false;
  // The clone is made under shownMutex_, so the play thread cannot replace shown_ mid-copy. The
  // result is false when cloning fails.
  copy.reset(ff.av_frame_clone(shown_.get()));
  return copy != nullptr;
}

}  // namespace quillon
