/*
 * Implements the preview player. TCustomPlayer forwards every call to a TPlayerCore, which owns
 * one TPlayback and two threads. OpenMedia stops any other registered core, sets the SDL driver
 * variables, starts SDL, opens the playback, raises OnFileOpen and then starts the threads. The
 * play thread feeds the playback's event queue until a quit. The playback's own threads call back
 * through THost and append state and position entries to a ring, which the event thread drains
 * into the owner's handlers. playbackLock_ guards playback_ and its teardown, and Stop(true) is
 * what joins the threads and shuts SDL down.
 */
#include "player/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/loader.h"
#include "engine/utils.h"
#include "platform/main_thread.h"
#include "platform/text.h"
#include "player/player_core.h"

namespace quillon {

namespace {

using std::chrono::milliseconds;

// SDL keeps one audio device and one video surface per process for the player.
std::mutex activeMutex;
// The core that registered itself on opening, guarded by activeMutex; OpenMedia stops it before
// another core opens.
TPlayerCore* activePlayer = nullptr;

// Compare-and-set: the slot changes only when it holds expected. So a destructor clearing with
// expected == this never removes another core's registration, and OpenMedia claims the slot only
// when it is empty.
void SetActive(TPlayerCore* player, TPlayerCore* expected) {
  std::lock_guard lock(activeMutex);
  if (activePlayer == expected) activePlayer = player;
}

// Polls rather than using a timed mutex, whose waits the thread sanitizer cannot follow.
bool TryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Tries about every 5 ms until the deadline; a 100 ms timeout gives about 20 tries.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TPlayerCore* ActivePlayer() {
  std::lock_guard lock(activeMutex);
  return activePlayer;
}

}  // namespace

// Gives "" for adDefault and for any value outside the enum; callers test the first character to
// decide whether to set the environment variable.
const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDefault:
      return "";
    case adDirectSound:
      return "pulseaudio";  // the sound server, as DirectSound was the mixer
    case adWaveOut:
      return "alsa";  // the plain device interface
    case adDummy:
      return "dummy";
  }
  return "";
}

const char* VideoDriverName(TVideoDriver driver) {
  switch (driver) {
    case vdDefault:
      return "";
    case vdDirectDraw:
      return "wayland";
    case vdGDI:
      return "x11";
    case vdDummy:
      return "dummy";
  }
  return "";
}

const char* PlayStateName(TPlayState state) {
  switch (state) {
    case psPlay:
      return "psPlay";
    case psPause:
      return "psPause";
    case psResume:
      return "psResume";
    case psStep:
      return "psStep";
    case psStop:
      return "psStop";
    case psEnd:
      return "psEnd";
  }
  return "";
}

// The owner owns this core through core_ and resets it in its own destructor, so the reference
// outlives the core.
TPlayerCore::TPlayerCore(TCustomPlayer& owner) : owner_(owner) {}

TPlayerCore::~TPlayerCore() {
  // The handlers themselves go with the object, once every thread that reads them has ended.
  detached_ = true;
  Stop(true);
  // Clears the slot only if this core still holds it.
  SetActive(nullptr, this);
}

bool TPlayerCore::LibrariesLoaded() const { return FFmpegLoader().AllLoaded(kEngineSet | kPlayerSet); }

bool TPlayerCore::LoadLibraries(const std::string& folder) {
  // An empty folder keeps whatever folder the loader already has.
  if (!folder.empty()) FFmpegLoader().SetLibraryFolder(folder);
  if (FFmpegLoader().LoadSet(kEngineSet | kPlayerSet)) return true;
  std::lock_guard lock(errorMutex_);
  lastError_ = FFmpegLoader().LastLoaderError();
  return false;
}

std::string TPlayerCore::LastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

// Stores the text under its lock before logging; it returns false so callers can write `return
// Fail(...)`.
bool TPlayerCore::Fail(const std::string& message) {
  {
    std::lock_guard lock(errorMutex_);
    lastError_ = message;
  }
  Log(llError, message);
  return false;
}

void TPlayerCore::Log(TLogLevel level, const std::string& message) {
  TFFLogger::Instance().Log(&owner_, level, message);
}

bool TPlayerCore::Playing() const { return hasPlayback_; }

void TPlayerCore::SetAspectRatio(float value) {
  // exchange hands back the old value, so setting the same ratio again sends no event. While
  // nothing plays, only the stored value changes.
  if (aspectRatio_.exchange(value) == value) return;
  // The event loop sets the display area up again and redraws.
  if (hasPlayback_) events_.Push({evVideoMode});
}

// For example, 200 becomes 128 and -5 becomes 0.
void TPlayerCore::SetAudioVolume(int value) { audioVolume_ = std::clamp(value, 0, 128); }

void TPlayerCore::THost::ScreenSize(int& width, int& height) const {
  width = player_.screenWidth_;
  height = player_.screenHeight_;
}

void TPlayerCore::THost::SetScreenSize(int width, int height) {
  player_.screenWidth_ = width;
  player_.screenHeight_ = height;
}

bool TPlayerCore::InitSdl(TDisplaySurface* screen) {
  // The flags are kept in sdlFlags_ so that ShutdownSdl quits exactly the subsystems started here.
  const uint32_t flags = SDL_INIT_AUDIO | SDL_INIT_TIMER;
  if (sdl.SDL_InitSubSystem(flags) < 0) {
    return Fail(Format("Could not initialize SDL with ScreenHandle(%u): %s",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(screen)), sdl.SDL_GetError()));
  }
  sdlFlags_ = flags;
  sdlInitialised_ = true;
  // Driver names are logged only when there is a real surface.
  if (screen) {
    if (const char* name = sdl.SDL_GetCurrentAudioDriver()) Log(llDebug, Format("using audio driver: %s", name));
    if (const char* name = sdl.SDL_GetCurrentVideoDriver()) Log(llDebug, Format("using video driver: %s", name));
  }
  return true;
}

void TPlayerCore::ShutdownSdl() {
  // The exchange makes the quit happen once, although both HandleNextEvent and Stop call this.
  if (sdlInitialised_.exchange(false)) sdl.SDL_QuitSubSystem(sdlFlags_);
}

// Reads the properties as they are at the call, so later changes to them do not reach a playback
// that is already open.
TPlaybackSettings TPlayerCore::MakeSettings(const std::string& fileName, bool startPaused) const {
  TPlaybackSettings settings;
  settings.FileName = fileName;
  settings.StartPaused = startPaused;
  settings.DisableAudio = disableAudio_;
  settings.DisableVideo = disableVideo_;
  settings.DisableDisplay = disableDisplay_;
  settings.FrameWidth = frameWidth_;
  settings.FrameHeight = frameHeight_;
  return settings;
}

bool TPlayerCore::OpenMedia(const std::string& fileName, TDisplaySurface* screen, bool startPaused) {
  if (!LibrariesLoaded()) return Fail("libav or libsdl not loaded.");
  TPlayerCore* other = ActivePlayer();
  // Any other core is stopped first, then this core's own previous playback. Stop(true) also joins
  // the old threads; without that, StartThreads' assignment to a still-joinable std::thread would
  // terminate the program.
  if (other && other != this) other->Stop(true);
  Stop(true);
  SetActive(this, nullptr);
  // The defaults leave the environment's choice (SDL_AUDIODRIVER=dummy for headless runs) alone.
  if (*AudioDriverName(audioDriver_)) setenv("SDL_AUDIODRIVER", AudioDriverName(audioDriver_), 1);
  if (*VideoDriverName(videoDriver_)) setenv("SDL_VIDEODRIVER", VideoDriverName(videoDriver_), 1);
  if (!InitSdl(screen)) return false;
  // This also changes the DisableVideo property itself, and it must happen before MakeSettings
  // reads it.
  if (disableDisplay_) disableVideo_ = true;

  events_.Clear();
  ring_.Clear();
  // Both signals start set, so a wait on them that no seek has cleared returns at once.
  signals_.SeekDone.Set();
  signals_.PictureReady.Set();
  {
    std::lock_guard lock(positionMutex_);
    // CurrentPosition gives -1 until the new playback's first report.
    positionReported_ = false;
  }
  // nullSurface_ stands in for a missing screen, so the code below never checks surface_ for null.
  surface_ = screen ? screen : &nullSurface_;
  auto playback = std::make_unique<TPlayback>(host_, *surface_, events_, signals_, MakeSettings(fileName, startPaused));
  std::string error;
  // On failure the playback is destroyed and SDL is shut down. hasPlayback_ stays false, and no
  // thread is started.
  if (!playback->Open(error)) {
    playback.reset();
    ShutdownSdl();
    return Fail(error);
  }
  {
    std::lock_guard lock(playbackLock_);
    playback_ = std::move(playback);
    hasPlayback_ = true;
  }
  fileName_ = fileName;
  hookConverter_.Reset();
  snapshotConverter_.Reset();
  // OnFileOpen runs before the play and event threads start.
  RaiseFileOpen();
  StartThreads();
  return true;
}

void TPlayerCore::RaiseFileOpen() {
  int64_t durationUs;
  int width = -1;
  int height = -1;
  {
    std::lock_guard lock(playbackLock_);
    // A still image reports a duration of 0, and a file without video reports width and height -1.
    durationUs = playback_->StillImage() ? 0 : playback_->DurationUs();
    if (playback_->HasVideo()) {
      width = playback_->VideoWidth();
      height = playback_->VideoHeight();
    }
  }
  int screenWidth = screenWidth_;
  int screenHeight = screenHeight_;
  if (owner_.OnFileOpen) {
    // Captures by reference, which holds because Synchronize, like the direct call, returns only
    // after the handler has run.
    auto call = [&] { owner_.OnFileOpen(&owner_, durationUs, width, height, screenWidth, screenHeight); };
    if (triggerInMainThread_) {
      MainThread::Synchronize(call);
    } else {
      call();
    }
  }
  // If the handler leaves the screen size at 0 x 0 and there is a real surface, the surface's
  // client size is used. For example, a 640 x 360 client makes screenWidth_ 640.
  if (surface_ != &nullSurface_ && screenWidth == 0 && screenHeight == 0)
    surface_->ClientSize(screenWidth, screenHeight);
  screenWidth_ = screenWidth;
  screenHeight_ = screenHeight;
}

void TPlayerCore::StartThreads() {
  // The ended signals are reset before each thread starts, so Stop's wait cannot see a set left
  // over from the last playback.
  eventThreadEnded_.Reset();
  eventThread_ = std::thread(&TPlayerCore::EventThread, this);
  playThreadEnded_.Reset();
  playThread_ = std::thread(&TPlayerCore::PlayThread, this);
}

void TPlayerCore::PlayThread() {
  SetState(psPlay);
  // On an exception the playback is closed under the lock, so Stop and the other operations see no
  // playback.
  try {
    while (HandleNextEvent()) {
    }
  } catch (const std::exception& e) {
    Log(llFatal, std::string("PlayThread Exception: ") + e.what());
    std::lock_guard lock(playbackLock_);
    if (playback_) playback_->Close();
    playback_.reset();
    hasPlayback_ = false;
  }
  surface_->Release();
  // SDL keeps per-thread data (its error text) for threads it did not make.
  sdl.SDL_TLSCleanup();
  // psStop is queued before playThreadEnded_ is set, so by the time Stop moves on, the event
  // thread has its last entry.
  SetState(psStop);
  playThreadEnded_.Set();
}

bool TPlayerCore::HandleNextEvent() {
  // Waits at most 10 ms, so surface events are pumped even when no player event arrives.
  const std::optional<TPlayerEvent> event = events_.Wait(milliseconds(10));
  surface_->PumpEvents(events_);
  std::lock_guard lock(playbackLock_);
  // A playback closed by Stop's forced teardown ends the loop here.
  if (!playback_) return false;
  if (!event) return true;
  if (event->Kind == evQuit || event->Kind == evWindowQuit) {
    playback_->Close();
    playback_.reset();
    hasPlayback_ = false;
    ShutdownSdl();
    return false;
  }
  playback_->HandleEvent(*event);
  return true;
}

// A handler's exception is logged and swallowed, so the event thread keeps running.
void TPlayerCore::Deliver(const std::function<void()>& call) {
  try {
    if (triggerInMainThread_) {
      MainThread::Synchronize(call);
    } else {
      call();
    }
  } catch (const std::exception& e) {
    Log(llError, e.what());
  }
}

void TPlayerCore::EventThread() {
  while (true) {
    TEventRing::TEntry entry;
    // Take does not block; when the ring is empty the thread sleeps on Pending for up to 100 ms.
    if (!ring_.Take(entry)) {
      ring_.Pending.WaitFor(milliseconds(100));
      continue;
    }
    if (entry.Kind == TEventRing::ekFinish) break;
    if (entry.Kind == TEventRing::ekPosition) {
      // The lambda captures entry by reference, which holds because Deliver returns only after the
      // call.
      if (owner_.OnPosition && !detached_) Deliver([&] { owner_.OnPosition(&owner_, entry.Position); });
      continue;
    }
    if (owner_.OnState && !detached_) Deliver([&] { owner_.OnState(&owner_, entry.State); });
    // psStop is the last state entry; nothing after it is delivered.
    if (entry.State == psStop) break;
  }
  eventThreadEnded_.Set();
}

// An entry goes to the ring only when OnState is set. Without it, psStop still appends ekFinish,
// so the event thread ends in either case.
void TPlayerCore::SetState(TPlayState state) {
  state_ = state;
  if (owner_.OnState && !detached_) {
    ring_.Append({TEventRing::ekState, state, 0});
  } else if (state == psStop) {
    ring_.Append({TEventRing::ekFinish, state, 0});
  }
}

void TPlayerCore::Pause() {
  {
    std::lock_guard lock(playbackLock_);
    // Returns when the playback is already paused, so a repeated Pause does not resume it. The
    // state is raised after the lock is released.
    if (!playback_ || playback_->Paused()) return;
    playback_->TogglePause();
  }
  SetState(psPause);
}

void TPlayerCore::Resume() {
  {
    std::lock_guard lock(playbackLock_);
    if (!playback_ || !playback_->Paused()) return;
    playback_->TogglePause();
  }
  SetState(psResume);
}

bool TPlayerCore::IsPaused() const {
  std::lock_guard lock(playbackLock_);
  // No playback counts as paused.
  return !playback_ || playback_->Paused();
}

// On the main thread it wakes every 10 ms to run queued Synchronize calls. Otherwise a handler
// sent there by the event thread would wait on a main thread that is itself waiting here. Other
// threads wake every 100 ms. giveUp is checked after each timeout.
void TPlayerCore::WaitFor(TSignal& signal, const std::function<bool()>& giveUp) {
  const bool onMainThread = MainThread::IsMainThread();
  while (!signal.WaitFor(milliseconds(onMainThread ? 10 : 100))) {
    if (onMainThread) MainThread::CheckSynchronize();
    if (giveUp()) return;
  }
}

void TPlayerCore::SeekTo(int flags, bool wait, int64_t positionUs) {
  bool hasVideo;
  uint64_t seek;
  {
    std::lock_guard lock(playbackLock_);
    // A seek asked for while another is pending is dropped, not queued.
    if (!playback_ || playback_->SeekRequested()) return;
    int64_t target = positionUs;
    // Byte seeks take the position as given. Time seeks are clamped to the duration and shifted by
    // the start time. For example, a start of 1,400,000, a duration of 10,000,000 and a position
    // of 12,000,000 give 11,400,000.
    if (!(flags & kSeekByte)) {
      if (playback_->DurationUs() > 0) target = std::min(target, playback_->DurationUs());
      if (playback_->StartTimeUs() != kNoTime) target += playback_->StartTimeUs();
    }
    seek = playback_->RequestSeek(target, positionUs <= 0 ? 1 : 0, flags & 15, (flags & kSeekExact) != 0);
    // A result of 0 means the playback took no seek, and there is nothing to wait for.
    if (seek == 0) return;
    hasVideo = playback_->HasVideo();
  }
  if (!wait) return;
  // However the playback fares, the caller's thread gets back: a stuck decoder must not hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // All three waits share the one deadline, so the whole call returns within about ten seconds of
  // the request.
  auto gone = [&] { return !hasPlayback_ || std::chrono::steady_clock::now() > deadline; };
  WaitFor(signals_.SeekDone, gone);
  // Without video, no picture follows the seek, so SeekDone is all there is to wait for.
  if (!hasVideo) return;
  WaitFor(signals_.PictureReady, gone);
  if (!(flags & kSeekExact)) return;
  // An exact seek's picture is on screen before the caller asks for the position or the frame.
  const bool onMainThread = MainThread::IsMainThread();
  while (!gone()) {
    {
      std::lock_guard lock(playbackLock_);
      if (!playback_ || playback_->SeekShown(seek)) return;
    }
    if (onMainThread) {
      MainThread::CheckSynchronize(milliseconds(5));
    } else {
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
}

void TPlayerCore::Stop(bool wait) {
  {
    std::lock_guard lock(playbackLock_);
    if (playback_) {
      // A paused playback's threads would not get to their end.
      if (playback_->Paused()) playback_->TogglePause();
      events_.Push({evQuit});
    }
  }
  if (!wait) return;
  const bool onMainThread = MainThread::IsMainThread();
  int attempts = 0;
  // Each round waits up to 100 ms for the play thread, then up to 100 ms for the lock. A round
  // that gets the lock and finds a playback counts an attempt and pushes evQuit again.
  while (!playThreadEnded_.WaitFor(milliseconds(100))) {
    if (onMainThread) MainThread::CheckSynchronize();
    std::unique_lock lock(playbackLock_, std::defer_lock);
    if (!TryLockFor(lock, milliseconds(100)) || !playback_) continue;
    ++attempts;
    events_.Push({evQuit});
    // The event loop does not get to it: a read that blocks, or a loop that hangs.
    if ((attempts >= 10 && playback_->ReadingInProgress()) || attempts >= 20) {
      playback_->Close();
      playback_.reset();
      hasPlayback_ = false;
    }
  }
  // Stop can run on the event thread itself, from a handler that is not sent to the main thread.
  // Waiting for that thread there, or joining it, would never return.
  if (std::this_thread::get_id() != eventThread_.get_id()) {
    // This wait never gives up: the event thread ends after the psStop the play thread has queued.
    WaitFor(eventThreadEnded_, [] { return false; });
    if (eventThread_.joinable()) eventThread_.join();
  }
  if (playThread_.joinable()) playThread_.join();
  ShutdownSdl();
}

void TPlayerCore::HookPicture(AVFrame& picture, double pictureTime) {
  // Runs on the video thread and converts only when a hook handler is set and enabled.
  if (!hook_ || !owner_.OnHook || detached_) return;
  if (!hookConverter_.ToBitmap(picture, hookBitmap_)) {
    Log(llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  // The time is taken from the container's start. For example, a picture time of 2.5 s and a
  // start_time of 1,000,000 give 1,500,000.
  const int64_t ptsUs = std::llround(pictureTime * 1000000.0) - startOffsetUs_;
  try {
    // The canvas stays locked for the handler's whole run.
    auto canvas = hookBitmap_.LockCanvas();
    owner_.OnHook(&owner_, hookBitmap_, ptsUs);
  } catch (const std::exception& e) {
    Log(llError, std::string("Error occurs OnHook: ") + e.what());
    // If the handler throws, its drawing is not written back into the frame.
    return;
  }
  // Writes the handler's drawing back into the frame, so it is what gets shown.
  if (!hookConverter_.FromBitmap(hookBitmap_, picture))
    Log(llError, "Cannot initialize the fromRGB conversion context");
}

void TPlayerCore::CheckPositionAndEnd(TPlayback& playback) {
  if (playback.StillImage()) return;
  const int64_t startUs = playback.StartTimeUs() == kNoTime ? 0 : playback.StartTimeUs();
  const int64_t durationUs = playback.DurationUs();
  int64_t positionUs;
  if (playback.HasVideo()) {
    // Without video, the audio clock gives the position.
    positionUs = std::llround(playback.VideoClock() * 1000000.0) - startUs;
  } else {
    positionUs = std::llround(playback.AudioClock() * 1000000.0) - startUs;
    const int64_t audioUs = playback.AudioDurationUs();
    // For audio only, once the audio stream's own length is passed but the container's duration is
    // not, the position jumps to the duration. For example, audio of 9.8 s, a duration of 10 s and
    // a position of 9.9 s report 10 s.
    if (audioUs >= 0 && positionUs >= audioUs && positionUs < durationUs) positionUs = durationUs;
  }
  bool report = false;
  {
    std::lock_guard lock(positionMutex_);
    // Clamps to the duration, and the first time the end is reached it forces a report.
    if (durationUs > 0 && positionUs >= durationUs) {
      positionUs = durationUs;
      if (lastPositionUs_ != durationUs) positionReported_ = false;
    }
    // Paused, the position moves only by a seek, and then names the picture held on screen.
    const bool moved = std::llabs(positionUs - lastPositionUs_) > 10000 || (playback.Paused() && positionUs != lastPositionUs_);
    if (!positionReported_ || moved) {
      positionReported_ = true;
      lastPositionUs_ = positionUs;
      report = owner_.OnPosition && !detached_;
    }
  }
  // The entry is appended after positionMutex_ is released.
  if (report) ring_.Append({TEventRing::ekPosition, psPlay, positionUs});
  // EndReported's exchange raises psEnd once per playback; a live capture never raises it.
  if (!playback.LiveCapture() && playback.Drained() && !playback.EndReported.exchange(true)) SetState(psEnd);
}

int64_t TPlayerCore::CurrentPosition() const {
  std::lock_guard lock(positionMutex_);
  // -1 until the first report of this playback.
  return positionReported_ ? lastPositionUs_ : -1;
}

void TPlayerCore::ContainerOpened(AVFormatContext* container) {
  // AV_NOPTS_VALUE counts as a start of 0.
  startOffsetUs_ = container->start_time == AV_NOPTS_VALUE ? 0 : container->start_time;
  std::lock_guard lock(probeMutex_);
  probe_.AttachContext(container);
}

void TPlayerCore::ContainerClosing() {
  std::lock_guard lock(probeMutex_);
  probe_.CloseFile();
}

TBitmap24& TPlayerCore::CurrentFrame() {
  FramePtr shown;
  double time = -1;
  bool hasVideo = false;
  int width = 0;
  int height = 0;
  int64_t startUs = 0;
  {
    // The playback's fields are copied under the lock; the conversion below runs outside it.
    std::lock_guard lock(playbackLock_);
    if (playback_ && playback_->HasVideo()) {
      hasVideo = true;
      width = playback_->VideoWidth();
      height = playback_->VideoHeight();
      startUs = playback_->StartTimeUs() == kNoTime ? 0 : playback_->StartTimeUs();
      playback_->ShownPicture(shown, time);
    }
  }
  // The time is -1 unless a picture is converted and its time is not negative.
  currentFrameTimeUs_ = -1;
  if (!hasVideo) {
    snapshot_.SetSize(0, 0);
    return snapshot_;
  }
  snapshot_.SetSize(width, height);
  // With video but no picture shown yet, the bitmap has the video's size and keeps whatever pixels
  // it held.
  if (!shown) return snapshot_;
  // Square pixels: a snapshot of an anamorphic picture has the shape it is shown in.
  if (!snapshotConverter_.ToShownBitmap(*shown, snapshot_)) {
    snapshot_.SetSize(0, 0);
    return snapshot_;
  }
  if (time >= 0) currentFrameTimeUs_ = std::llround(time * 1000000.0) - startUs;
  return snapshot_;
}

TCustomPlayer::TCustomPlayer() : core_(std::make_unique<TPlayerCore>(*this)) {}
// The reset in the body ends the core and its threads before any member, the handlers included, is
// destroyed.
TCustomPlayer::~TCustomPlayer() { core_.reset(); }

bool TCustomPlayer::LibrariesLoaded() const { return core_->LibrariesLoaded(); }
bool TCustomPlayer::LoadLibraries(const std::string& folder) { return core_->LoadLibraries(folder); }
bool TCustomPlayer::OpenMedia(const std::string& fileName, TDisplaySurface* screen, bool startPaused) {
  return core_->OpenMedia(fileName, screen, startPaused);
}
void TCustomPlayer::Pause() { core_->Pause(); }
void TCustomPlayer::Resume() { core_->Resume(); }
bool TCustomPlayer::IsPaused() const { return core_->IsPaused(); }
void TCustomPlayer::SeekTo(int flags, bool wait, int64_t positionUs) { core_->SeekTo(flags, wait, positionUs); }
void TCustomPlayer::Stop(bool wait) { core_->Stop(wait); }
TBitmap24& TCustomPlayer::CurrentFrame() { return core_->CurrentFrame(); }
int64_t TCustomPlayer::CurrentFrameTime() const { return core_->CurrentFrameTime(); }
int64_t TCustomPlayer::CurrentPosition() const { return core_->CurrentPosition(); }
std::string TCustomPlayer::LastError() const { return core_->LastError(); }
bool TCustomPlayer::Playing() const { return core_->Playing(); }
TAVProbe& TCustomPlayer::Probe() { return core_->Probe(); }

float TCustomPlayer::AspectRatio() const { return core_->AspectRatio(); }
void TCustomPlayer::SetAspectRatio(float value) { core_->SetAspectRatio(value); }
TAudioDriver TCustomPlayer::AudioDriver() const { return core_->AudioDriver(); }
void TCustomPlayer::SetAudioDriver(TAudioDriver value) { core_->SetAudioDriver(value); }
TVideoDriver TCustomPlayer::VideoDriver() const { return core_->VideoDriver(); }
void TCustomPlayer::SetVideoDriver(TVideoDriver value) { core_->SetVideoDriver(value); }
int TCustomPlayer::AudioVolume() const { return core_->AudioVolume(); }
void TCustomPlayer::SetAudioVolume(int value) { core_->SetAudioVolume(value); }
bool TCustomPlayer::Mute() const { return core_->Mute(); }
void TCustomPlayer::SetMute(bool value) { core_->SetMute(value); }
bool TCustomPlayer::DisableAudio() const { return core_->DisableAudio(); }
void TCustomPlayer::SetDisableAudio(bool value) { core_->SetDisableAudio(value); }
bool TCustomPlayer::DisableVideo() const { return core_->DisableVideo(); }
void TCustomPlayer::SetDisableVideo(bool value) { core_->SetDisableVideo(value); }
bool TCustomPlayer::DisableDisplay() const { return core_->DisableDisplay(); }
void TCustomPlayer::SetDisableDisplay(bool value) { core_->SetDisableDisplay(value); }
int TCustomPlayer::FrameWidth() const { return core_->FrameWidth(); }
void TCustomPlayer::SetFrameWidth(int value) { core_->SetFrameWidth(value); }
int TCustomPlayer::FrameHeight() const { return core_->FrameHeight(); }
void TCustomPlayer::SetFrameHeight(int value) { core_->SetFrameHeight(value); }
int TCustomPlayer::ScreenWidth() const { return core_->ScreenWidth(); }
void TCustomPlayer::SetScreenWidth(int value) { core_->SetScreenWidth(value); }
int TCustomPlayer::ScreenHeight() const { return core_->ScreenHeight(); }
void TCustomPlayer::SetScreenHeight(int value) { core_->SetScreenHeight(value); }
bool TCustomPlayer::Hook() const { return core_->Hook(); }
void TCustomPlayer::SetHook(bool value) { core_->SetHook(value); }
bool TCustomPlayer::TriggerEventInMainThread() const { return core_->TriggerEventInMainThread(); }
void TCustomPlayer::SetTriggerEventInMainThread(bool value) { core_->SetTriggerEventInMainThread(value); }

}  // namespace quillon
