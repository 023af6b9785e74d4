#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/probe.h"
#include "platform/bitmap.h"
#include "player/display_surface.h"
#include "player/play_state.h"

namespace quillon {

// SDL drivers by the names the product's settings use; each maps to an SDL2 driver (see
// AudioDriverName and VideoDriverName). The dummy drivers play without a sound card or display.
enum TAudioDriver { adDefault, adDirectSound, adWaveOut, adDummy };
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI, vdDummy };

// "" for the default (the environment's choice stands), else SDL2's driver name.
const char* AudioDriverName(TAudioDriver driver);
const char* VideoDriverName(TVideoDriver driver);

// Seek flags; the low four bits go to the seek as they are.
inline constexpr int kSeekBackward = 1;
inline constexpr int kSeekByte = 2;
inline constexpr int kSeekAny = 4;
inline constexpr int kSeekFrame = 8;
// Not passed on: the picture shown after the seek is the one at the target (the last at or
// before it). Decoding goes on from the key frame before the target, and neither pictures nor
// sound before it are shown or heard, so a position taken after the seek names what is on screen.
inline constexpr int kSeekExact = 16;

class TCustomPlayer;
class TPlayerCore;

using TFileOpenEvent = std::function<void(TCustomPlayer* sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                                          int& AScreenWidth, int& AScreenHeight)>;
using THookEvent = std::function<void(TCustomPlayer* sender, TBitmap24& ABitmap, int64_t APTS)>;
using TPositionEvent = std::function<void(TCustomPlayer* sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* sender, TPlayState AState)>;

// The preview player: plays one file at a time onto a display surface with sound through SDL2,
// reports its position and state, hands every picture to a hook and takes the picture shown as
// a bitmap. Operations are called from the user-interface thread; OnFileOpen, OnPosition and
// OnState arrive there too when TriggerEventInMainThread (through the synchronous call queue,
// which every waiting operation keeps running); OnHook always runs on the video thread. One
// playback plays at a time in the process. This header and those it includes stay free of the
// FFmpeg and SDL headers, so a window can include it.
class TCustomPlayer {
public:
  TCustomPlayer();
  virtual ~TCustomPlayer();
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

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
  int64_t CurrentFrameTime() const;
  // The playing position last reported (or due to be reported) through OnPosition, in
  // microseconds from the file's start; -1 before the first report of a playback. Any thread.
  int64_t CurrentPosition() const;

  std::string LastError() const;
  bool Playing() const;
  TAVProbe& Probe();

  // Published properties.
  float AspectRatio() const;
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const;
  void SetAudioDriver(TAudioDriver value);
  TVideoDriver VideoDriver() const;
  void SetVideoDriver(TVideoDriver value);
  int AudioVolume() const;
  void SetAudioVolume(int value);  // clamped to 0..128
  bool Mute() const;
  void SetMute(bool value);
  bool DisableAudio() const;
  void SetDisableAudio(bool value);
  bool DisableVideo() const;
  void SetDisableVideo(bool value);
  bool DisableDisplay() const;
  void SetDisableDisplay(bool value);
  int FrameWidth() const;
  void SetFrameWidth(int value);
  int FrameHeight() const;
  void SetFrameHeight(int value);
  int ScreenWidth() const;
  void SetScreenWidth(int value);
  int ScreenHeight() const;
  void SetScreenHeight(int value);
  bool Hook() const;
  void SetHook(bool value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  static const char* Version() { return "2.3"; }

  // Handlers are set while nothing plays.
  TFileOpenEvent OnFileOpen;
  THookEvent OnHook;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;

private:
  // Declared after the handlers: it goes first, with every thread that calls them.
  std::unique_ptr<TPlayerCore> core_;
};

class TDEReziri : public TCustomPlayer {};

// The name TPlayState's values are written with ("psPlay" ...).
const char* PlayStateName(TPlayState state);

}  // namespace quillon
