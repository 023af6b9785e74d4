// qplay: plays a file through the preview player in a window of its own, with sound.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "engine/loader.h"
#include "engine/logger.h"
#include "platform/bmp_file.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "player/player.h"
#include "player/sdl_surface.h"

namespace quillon {
namespace {

// Plays one file through a TDEReziri player that draws into an SDL window surface, either until
// the playback ends or is stopped, or, with --snapshot, until a picture is shown and written as a
// BMP file. ParseArguments fills TOptions, and Run configures the player, opens the file and then
// pumps the main thread's synchronous calls in short slices. The player's callbacks record the
// position and the end and print event lines. Keys arrive through the surface's callback on the
// play thread, wait in a TKeyQueue, and are handled on this thread between pumps. Run calls
// MainThread::SetMainThread before any pumping and ends with Stop(true) and then
// TSdlWindowSurface::QuitAll.
constexpr int64_t kArrowStepUs = 10000000;

const char* const kUsage =
    "Usage: qplay [options] FILE\n"
    "Plays FILE in a window with sound: space pauses and resumes, the left and right arrows seek\n"
    "10 s, m mutes, q quits.\n"
    "\n"
    "  --events          one line per event on standard output: \"open duration=US size=WxH\",\n"
    "                    \"position US\", \"state NAME\"\n"
    "  --seek SEC        seek to SEC seconds after opening and wait for the picture at that time\n"
    "  --snapshot FILE   write the picture shown as a BMP file after the seek (or the first\n"
    "                    picture) and exit\n"
    "  --no-audio        play no sound\n"
    "  --no-video        play the sound only\n"
    "  --volume N        mixing volume 0 to 128 (default 128)\n"
    "  --mute            start muted\n"
    "\n"
    "SDL_VIDEODRIVER=dummy and SDL_AUDIODRIVER=dummy play without a display or a sound card.\n";

// An unset SeekSeconds means no seek, and an empty Snapshot means no snapshot; Run branches on
// exactly these. Volume starts at 128, the top of the range ParseArguments accepts.
struct TOptions {
  std::string File;
  bool Events = false;
  std::optional<double> SeekSeconds;
  std::string Snapshot;
  bool NoAudio = false;
  bool NoVideo = false;
  int Volume = 128;
  bool Mute = false;
};

// Returns the error text, or "" when the arguments are good.
std::string ParseArguments(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value by advancing i, so the outer loop does not
    // see it again; when the option is the last argument it returns false and leaves out as it
    // was.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--events") {
      options.Events = true;
    } else if (arg == "--no-audio") {
      options.NoAudio = true;
    } else if (arg == "--no-video") {
      options.NoVideo = true;
    } else if (arg == "--mute") {
      options.Mute = true;
    } else if (arg == "--seek") {
      double seconds = 0;
      // Only non-negative numbers pass; the value stays in seconds here, and Run multiplies it by
      // 1,000,000 for the seek.
      if (!value(text) || !IsNumber(text, &seconds) || seconds < 0) return "--seek needs a number of seconds";
      options.SeekSeconds = seconds;
    } else if (arg == "--snapshot") {
      // An empty name is refused because Run reads an empty Snapshot as no snapshot at all.
      if (!value(options.Snapshot) || options.Snapshot.empty()) return "--snapshot needs a file name";
    } else if (arg == "--volume") {
      long long volume = 0;
      if (!value(text) || !IsWholeNumber(text, &volume) || volume < 0 || volume > 128) {
        return "--volume needs a whole number from 0 to 128";
      }
      options.Volume = static_cast<int>(volume);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (options.File.empty()) {
      options.File = arg;
    } else {
      // A second file name is an error rather than replacing the first.
      return "only one file can be played";
    }
  }
  if (options.File.empty()) return "no file given";
  return {};
}

// Keys come from the play thread; this thread acts on them, since the player's operations wait
// for that thread.
class TKeyQueue {
public:
  // Called from the surface's key callback on the play thread; the mutex is what orders it against
  // Take on this thread.
  void Push(TSdlWindowSurface::TKey key) {
    std::lock_guard lock(mutex_);
    keys_.push_back(key);
  }
  // Hands back the oldest key, or nullopt when none is waiting, so Run's inner while loop drains
  // every key queued since the last pump.
  std::optional<TSdlWindowSurface::TKey> Take() {
    std::lock_guard lock(mutex_);
    if (keys_.empty()) return std::nullopt;
    const TSdlWindowSurface::TKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

private:
  std::mutex mutex_;
  std::deque<TSdlWindowSurface::TKey> keys_;
};

// Flushes after each line so that a reader of --events on a pipe gets every event as it happens
// rather than when the buffer fills.
void Print(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Runs the synchronous calls until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MainThread::CheckSynchronize(std::chrono::milliseconds(10));
  }
  return true;
}

// before is the frame time read before the seek, or -1 when there was none. With -1, any frame
// whose time is 0 or more counts. After a seek from a frame at time 0, the wait lasts until a
// frame with another time is shown, for up to 10 seconds.
int WriteSnapshot(TDEReziri& player, const TOptions& options, int64_t before) {
  // The picture after the seek, or the first one, must have been shown.
  const bool shown = PumpUntil(
      [&] {
        // Without video the bitmap is 0 x 0 and no picture will come.
        if (player.CurrentFrame().Empty()) return true;
        return player.CurrentFrameTime() >= 0 && player.CurrentFrameTime() != before;
      },
      std::chrono::seconds(10));
  TBitmap24& frame = player.CurrentFrame();
  // Both cases are checked again: the wait also ends true on an empty bitmap, which leaves nothing
  // to write, and a timeout leaves the frame that is there unwritten.
  if (!shown || frame.Empty()) {
    std::fprintf(stderr, "qplay: no picture to write to %s\n", options.Snapshot.c_str());
    return 1;
  }
  try {
    WriteBmpFile(options.Snapshot, frame);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qplay: %s\n", e.what());
    return 1;
  }
  return 0;
}

// positionUs is the time OnPosition last reported. Left clamps at the start: at 4 s, 4,000,000 -
// 10,000,000 becomes 0. Right adds 10 s to the position as it is.
void HandleKey(TDEReziri& player, TSdlWindowSurface::TKey key, int64_t positionUs) {
  switch (key) {
    case TSdlWindowSurface::kkSpace:
      if (player.IsPaused()) {
        player.Resume();
      } else {
        player.Pause();
      }
      break;
    case TSdlWindowSurface::kkLeft:
      player.SeekTo(0, false, std::max<int64_t>(positionUs - kArrowStepUs, 0));
      break;
    case TSdlWindowSurface::kkRight:
      player.SeekTo(0, false, positionUs + kArrowStepUs);
      break;
    case TSdlWindowSurface::kkM:
      player.SetMute(!player.Mute());
      break;
    case TSdlWindowSurface::kkQ:
    case TSdlWindowSurface::kkEscape:
      // Stop(false) here; Run's loop checks Playing() on its next round, and Run calls Stop(true)
      // once the loop has ended.
      player.Stop(false);
      break;
    case TSdlWindowSurface::kkOther:
      break;
  }
}

int Run(const TOptions& options) {
  MainThread::SetMainThread();
  TFFLogger& logger = TFFLogger::Instance();
  // The log callback prints only the levels at or below llError in TLogLevel's order.
  logger.SetTriggerEventInMainThread(false);
  logger.SetOnLog([](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level <= llError) std::fprintf(stderr, "qplay: %s\n", msg.c_str());
  });

  TKeyQueue keys;
  // keys is declared before the surface, so it is destroyed after it and stays alive for as long
  // as the surface holds the callback.
  TSdlWindowSurface surface([&keys](TSdlWindowSurface::TKey key) { keys.Push(key); });
  TDEReziri player;
  if (!player.LoadLibraries(LibraryFolderPath())) {
    std::fprintf(stderr, "qplay: %s\n", player.LastError().c_str());
    return 1;
  }
  player.SetDisableAudio(options.NoAudio);
  player.SetDisableVideo(options.NoVideo);
  player.SetAudioVolume(options.Volume);
  player.SetMute(options.Mute);

  // Written by OnPosition and OnState; HandleKey seeks relative to positionUs, and the play loop
  // stops once ended is set.
  int64_t positionUs = 0;
  bool ended = false;
  // The last two int& parameters are left untouched.
  player.OnFileOpen = [&](TCustomPlayer*, int64_t durationUs, int width, int height, int&, int&) {
    if (options.Events)
      Print(Format("open duration=%lld size=%dx%d", static_cast<long long>(durationUs), width, height));
  };
  player.OnPosition = [&](TCustomPlayer*, int64_t pts) {
    positionUs = pts;
    if (options.Events) Print(Format("position %lld", static_cast<long long>(pts)));
  };
  // psEnd sets ended, which stops the play loop even while Playing() still holds.
  player.OnState = [&](TCustomPlayer*, TPlayState state) {
    if (state == psEnd) ended = true;
    if (options.Events) Print(std::string("state ") + PlayStateName(state));
  };

  // Nothing is printed here on failure; the logger's callback has already shown the error.
  if (!player.OpenMedia(options.File, &surface)) return 1;  // the log has said why
  int result = 0;
  int64_t beforeSeek = -1;
  // With both a seek and a snapshot, the player is paused first, and the time of the frame shown
  // now is kept in beforeSeek so that WriteSnapshot waits for a different frame. CurrentFrame is
  // called before CurrentFrameTime, as in WriteSnapshot's condition.
  if (options.SeekSeconds && !options.Snapshot.empty()) {
    // Paused, the playback shows the picture at the seek's target and then holds it.
    player.Pause();
    player.CurrentFrame();
    beforeSeek = player.CurrentFrameTime();
  }
  // Seconds become microseconds, truncated by the cast: 2.5 becomes 2,500,000.
  if (options.SeekSeconds) player.SeekTo(kSeekExact, true, static_cast<int64_t>(*options.SeekSeconds * 1000000.0));
  if (!options.Snapshot.empty()) {
    result = WriteSnapshot(player, options, beforeSeek);
  } else {
    // Each round pumps synchronous calls for up to 20 ms and then handles every key queued in the
    // meantime, using the position last reported.
    while (player.Playing() && !ended) {
      MainThread::CheckSynchronize(std::chrono::milliseconds(20));
      while (const std::optional<TSdlWindowSurface::TKey> key = keys.Take()) HandleKey(player, *key, positionUs);
    }
  }
  // Reached after every successful open, on both the snapshot and the play path.
  player.Stop(true);
  // SDL keeps what its video subsystem made until it is shut down as a whole.
  TSdlWindowSurface::QuitAll();
  return result;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  quillon::TOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(quillon::kUsage, stdout);
      return 0;
    }
  }
  const std::string error = quillon::ParseArguments(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "qplay: %s\n\n%s", error.c_str(), quillon::kUsage);
    return 2;
  }
  return quillon::Run(options);
}
