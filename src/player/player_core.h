#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/probe.h"
#include "platform/bitmap.h"
#include "player/display_surface.h"
#include "player/event_queue.h"
#include "player/event_ring.h"
#include "player/picture_converter.h"
#include "player/playback.h"
#include "player/player.h"
#include "player/signal.h"

namespace quillon {

// The player behind TCustomPlayer's public face: the playback, its threads and its state. The
// events are the owner's; they are raised with the owner as their sender.
class TPlayerCore {
public:
  explicit TPlayerCore(TCustomPlayer& owner);
  ~TPlayerCore();
  TPlayerCore(const TPlayerCore&) = delete;
  TPlayerCore& operator=(const TPlayerCore&) = delete;

  // Whether the FFmpeg libraries, avdevice and SDL2 are loaded.
  bool LibrariesLoaded() const;
  // Loads them from the folder; on failure LastError holds the loader's text.
  bool LoadLibraries(const std::string& folder);

  // screen null: pictures go nowhere but CurrentFrame and the hook. The surface must outlive the
  // playback.
  bool OpenMedia(const std::string& fileName, TDisplaySurface* screen = nullptr, bool startPaused = false);
  void Pause();
  void Resume();
  bool IsPaused() const;
  void SeekTo(int flags, bool wait, int64_t positionUs);
  void Stop(bool wait);
  // The picture shown now as a 24-bit bitmap owned by the player, overwritten by the next call;
  // 0 x 0 without video.
  TBitmap24& CurrentFrame();
  // The time of that picture in microseconds from the file's start; -1 when there is none.
  int64_t CurrentFrameTime() const { return currentFrameTimeUs_; }

  std::string LastError() const;
  bool Playing() const;
  TAVProbe& Probe() { return probe_; }

  // Published properties.
  float AspectRatio() const { return aspectRatio_; }
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const { return audioDriver_; }
  void SetAudioDriver(TAudioDriver value) { audioDriver_ = value; }
  TVideoDriver VideoDriver() const { return videoDriver_; }
  void SetVideoDriver(TVideoDriver value) { videoDriver_ = value; }
  int AudioVolume() const { return audioVolume_; }
  void SetAudioVolume(int value);  // clamped to 0..128
  bool Mute() const { return mute_; }
  void SetMute(bool value) { mute_ = value; }
  bool DisableAudio() const { return disableAudio_; }
  void SetDisableAudio(bool value) { disableAudio_ = value; }
  bool DisableVideo() const { return disableVideo_; }
  void SetDisableVideo(bool value) { disableVideo_ = value; }
  bool DisableDisplay() const { return disableDisplay_; }
  void SetDisableDisplay(bool value) { disableDisplay_ = value; }
  int FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int value) { frameWidth_ = value; }
  int FrameHeight() const { return frameHeight_; }
  void SetFrameHeight(int value) { frameHeight_ = value; }
  int ScreenWidth() const { return screenWidth_; }
  void SetScreenWidth(int value) { screenWidth_ = value; }
  int ScreenHeight() const { return screenHeight_; }
  void SetScreenHeight(int value) { screenHeight_ = value; }
  bool Hook() const { return hook_; }
  void SetHook(bool value) { hook_ = value; }
  bool TriggerEventInMainThread() const { return triggerInMainThread_; }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_ = value; }

  int64_t CurrentPosition() const;

private:
  // What the playback calls. A member of its own, not a base, so that its threads never call
  // through the object while its destructor runs.
  class THost final : public TPlaybackHost {
  public:
    explicit THost(TPlayerCore& player) : player_(player) {}
    bool Mute() const override { return player_.Mute(); }
    int AudioVolume() const override { return player_.AudioVolume(); }
    float AspectRatio() const override { return player_.AspectRatio(); }
    void ScreenSize(int& width, int& height) const override;
    void SetScreenSize(int width, int height) override;
    void HookPicture(AVFrame& picture, double pictureTime) override { player_.HookPicture(picture, pictureTime); }
    void CheckPositionAndEnd(TPlayback& playback) override { player_.CheckPositionAndEnd(playback); }
    void PausedAfterOpen() override { player_.SetState(psPause); }
    void ContainerOpened(AVFormatContext* container) override { player_.ContainerOpened(container); }
    void ContainerClosing() override { player_.ContainerClosing(); }
    void Log(TLogLevel level, const std::string& message) override { player_.Log(level, message); }

  private:
    TPlayerCore& player_;
  };

  void HookPicture(AVFrame& picture, double pictureTime);
  void CheckPositionAndEnd(TPlayback& playback);
  void ContainerOpened(AVFormatContext* container);
  void ContainerClosing();
  void Log(TLogLevel level, const std::string& message);

  bool Fail(const std::string& message);
  bool InitSdl(TDisplaySurface* screen);
  void ShutdownSdl();
  TPlaybackSettings MakeSettings(const std::string& fileName, bool startPaused) const;
  void RaiseFileOpen();
  void StartThreads();
  void PlayThread();
  bool HandleNextEvent();
  void EventThread();
  void SetState(TPlayState state);
  void Deliver(const std::function<void()>& call);
  void WaitFor(TSignal& signal, const std::function<bool()>& giveUp);
  void JoinThreads();

  TCustomPlayer& owner_;

  // Properties.
  std::atomic<float> aspectRatio_{0};
  TAudioDriver audioDriver_ = adDefault;
  TVideoDriver videoDriver_ = vdDefault;
  std::atomic<int> audioVolume_{128};
  std::atomic<bool> mute_{false};
  bool disableAudio_ = false;
  bool disableVideo_ = false;
  bool disableDisplay_ = false;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  std::atomic<int> screenWidth_{0};
  std::atomic<int> screenHeight_{0};
  std::atomic<bool> hook_{false};
  std::atomic<bool> triggerInMainThread_{true};

  mutable std::mutex errorMutex_;
  std::string lastError_;

  // The playback and everything that takes it down are guarded by the playback lock; the event
  // loop holds it around each event.
  mutable std::mutex playbackLock_;
  std::unique_ptr<TPlayback> playback_;
  std::atomic<bool> hasPlayback_{false};
  TDisplaySurface* surface_ = nullptr;
  TNullSurface nullSurface_;
  std::string fileName_;
  std::atomic<bool> detached_{false};      // being destroyed: no more events reach the handlers
  std::atomic<int64_t> startOffsetUs_{0};  // the container's start, for the hook's times
  std::atomic<bool> sdlInitialised_{false};
  uint32_t sdlFlags_ = 0;

  TPlayerEventQueue events_;
  TPlaybackSignals signals_;
  TSignal playThreadEnded_{true};
  TSignal eventThreadEnded_{true};
  std::thread playThread_;
  std::thread eventThread_;
  std::atomic<TPlayState> state_{psStop};
  TEventRing ring_;

  // Position reports, from the play and video threads.
  mutable std::mutex positionMutex_;
  bool positionReported_ = false;
  int64_t lastPositionUs_ = 0;

  TAVProbe probe_;
  std::mutex probeMutex_;
  THost host_{*this};

  TPictureConverter hookConverter_;
  TBitmap24 hookBitmap_;
  TPictureConverter snapshotConverter_;
  TBitmap24 snapshot_;
  int64_t currentFrameTimeUs_ = -1;
};

}  // namespace quillon
