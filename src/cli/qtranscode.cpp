// The engine in its own option vocabulary, for scripts and for comparison with other transcoders:
//   qtranscode [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT ...]
//   qtranscode --info FILE
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/global_object.h"
#include "cli/stop_signals.h"
#include "engine/command_line.h"
#include "engine/component.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {
namespace {

// Runs one conversion described in the engine's own command-line options, or prints a probe's
// description of a file with --info. ParseCommandLine splits the arguments into one input with its
// options and one or more outputs, and all of them are added to a single engine task. StartTask
// runs that task on a worker while this thread waits on a condition variable that OnTerminate
// signals. The wait polls StopRequested every 20 ms and turns a stop signal into engine.Stop.
// ShowProgress draws a bar on a terminal and plain lines otherwise, and the exit status comes from
// the terminate information saved for the task.
constexpr const char* kUsage =
    "usage: qtranscode [input options] -i INPUT [output options] OUTPUT [[output options] OUTPUT ...]\n"
    "       qtranscode --info FILE\n"
    "Options are the engine's own, \"-name value\" (\"-vcodec mpeg4\", \"-s 640x360\", \"-target pal-dvd\"),\n"
    "or \"-name\" alone for a switch (\"-an\"). Ctrl-C, SIGTERM or SIGHUP stops and keeps what was\n"
    "converted as NAME_(partial).EXT; a second Ctrl-C a second later ends at once, keeping nothing.\n"
    "Pictures are turned upright by the display matrix and HDR is tone mapped for 8-bit outputs.\n"
    "  -deint auto|on|off  deinterlace (bwdif); auto, the default: an interlaced source into a\n"
    "                      progressive output\n"
    "  -keep_dates 0|1     1: each output takes the source's modification time\n"
    "  -loudnorm LUFS      normalise the loudness (EBU R128) to this target, -70 to -5, in two passes\n"
    "                      over the sound (loudnorm measures, then corrects with what it measured)\n"
    "Stream suffixes name the same options (\"-b:v\" is -vb, \"-c:a\" -acodec, \"-tag:v\" -vtag). The\n"
    "encoders' and muxers' own options -crf, -preset, -tune, -cpu-used, -deadline, -row-mt,\n"
    "-x265-params, -svtav1-params and -movflags are refused when the chosen encoder or container has\n"
    "no such option. Two passes: -pass 1 and -pass 2 with -passlogfile.\n";

// Returns status so that a caller can write return Usage(...): 0 with --help on stdout, and 2 on
// stderr when no argument was given.
int Usage(std::FILE* to, int status) {
  std::fputs(kUsage, to);
  return status;
}

// Every failure goes through here: the message passes through ErrorMessageText, and the status is
// 1.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qtranscode: %s\n", ErrorMessageText(message).c_str());
  return 1;
}

// Needs the engine set loaded first, which Run does on the --info path.
int Info(const std::string& file) {
  TAVProbe probe;
  if (!probe.LoadFile(file)) return Fail(probe.LastErrMsg());
  std::printf("%s\n", probe.GetInfoText().c_str());
  return 0;
}

// CurrentDuration is in microseconds. Off a terminal, each call prints a full line; on one, the
// bar is redrawn over the same line with \r. percent is capped at 100 and is 0 when the total is
// unknown. At 50%, 15 of the 30 cells fill. Speed divides media seconds by wall seconds, so 30 s
// converted in 10 s shows 3.00x.
void ShowProgress(const TProgressInfo& p, bool terminal, std::chrono::steady_clock::time_point start) {
  const double seconds = static_cast<double>(p.CurrentDuration) / 1000000.0;
  if (!terminal) {
    std::fprintf(stderr, "frame=%5d fps=%3d q=%3.1f size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s\n", p.FrameNumber,
                 p.FPS, static_cast<double>(p.Quality), static_cast<double>(p.CurrentSize) / 1024.0, seconds,
                 static_cast<double>(p.BitRate));
    return;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int percent = p.TotalDuration > 0 ? static_cast<int>(std::min<int64_t>(100, p.CurrentDuration * 100 / p.TotalDuration)) : 0;
  char bar[31];
  for (int i = 0; i < 30; ++i) bar[i] = i < percent * 30 / 100 ? '#' : '.';
  bar[30] = 0;
  std::fprintf(stderr, "\r[%s] %3d%% time=%s size=%.0fkB speed=%.2fx ", bar, percent,
               FormatTime(p.CurrentDuration).c_str(), static_cast<double>(p.CurrentSize) / 1024.0,
               elapsed > 0 ? seconds / elapsed : 0.0);
  // A FileIndex of -1 ends the bar's line so that later output starts on a fresh one.
  if (p.FileIndex == -1) std::fputc('\n', stderr);
}

int Run(int argc, char** argv) {
  // --info is recognised only when it is the sole option with exactly one file after it; this path
  // loads just the engine set, not the whole engine.
  if (argc == 3 && std::string(argv[1]) == "--info") {
    TFFmpegLoader& loader = FFmpegLoader();
    loader.SetLibraryFolder(LibraryFolderPath());
    if (!loader.LoadSet(kEngineSet)) return Fail(loader.LastLoaderError());
    return Info(argv[2]);
  }
  if (argc < 2) return Usage(stderr, 2);
  // From the start: a stop before the conversion runs converts nothing.
  CatchStopSignals();
  // argv[0] is left out; ParseCommandLine sees only the options and the files.
  const TCommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (line.Help) return Usage(stdout, 0);
  if (!line.Error.empty()) return Fail(line.Error);

  TFFLogger& logger = TFFLogger::Instance();
  logger.SetTriggerEventInMainThread(false);
  // Every message is printed, with no level filter.
  logger.SetOnLog([](const void*, uint32_t, TLogLevel, const std::string& msg) {
    std::fprintf(stderr, "%s\n", msg.c_str());
  });

  TZAvuzuZAR engine;
  engine.TriggerEventInMainThread = false;
  if (!engine.LoadLibraries(LibraryFolderPath())) return Fail(engine.LastError());

  TInputOptions input;
  input.OptionLines = line.InputOptions;
  // A negative index means AddTask failed; otherwise every output given goes to this one task.
  const int task = engine.AddTask(line.Input, &input);
  if (task < 0) return Fail(engine.LastError());
  for (const TCommandLine::TOutput& given : line.Outputs) {
    TOutputOptions output;
    output.OptionLines = given.Options;
    if (!engine.SetOutputFile(task, given.File, &output)) return Fail(engine.LastError());
  }

  const bool terminal = ::isatty(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  // start is taken just before StartTask, so the speed shown covers the conversion alone.
  engine.OnProgress = [&](TZAvuzuZAR*, PProgressInfo info) { ShowProgress(*info, terminal, start); };
  TTerminateInfo result;
  std::mutex endLock;
  std::condition_variable endChanged;
  bool ended = false;
  // A TaskIndex of 0 or more carries that task's result and is saved; a negative one marks the end
  // of the run and wakes the wait below. Both are done under endLock because this thread reads
  // result and ended under the same lock.
  engine.OnTerminate = [&](TZAvuzuZAR*, const TTerminateInfo& info) {
    std::lock_guard lock(endLock);
    if (info.TaskIndex >= 0) {
      result = info;
    } else {
      ended = true;
      endChanged.notify_all();
    }
  };
  // The conversion runs on a worker, so that this thread is free to stop it. The end wakes it at
  // once; a signal is seen within the wait's slice.
  engine.StartTask(1);
  bool stopping = false;
  std::unique_lock lock(endLock);
  // wait_for returns true as soon as ended holds, and otherwise returns false after 20 ms, which
  // is when StopRequested is checked. stopping makes the stop happen only once, even while the
  // signal stays set.
  while (!endChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return ended; })) {
    if (!StopRequested() || stopping) continue;
    stopping = true;
    // Stop(true) can wait for the worker, and the worker's OnTerminate takes endLock, so the lock
    // is released for the call and taken back before the next wait.
    lock.unlock();
    // On a terminal, the progress line has no newline yet.
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "Stopping...\n");
    engine.Stop(true);
    lock.lock();
  }
  lock.unlock();
  engine.Stop(true);  // the worker has ended; this waits for its thread
  // An exception outweighs an unfinished result: its message is reported instead.
  if (result.Exception) return Fail(result.ExceptionMsg);
  if (!result.Finished) {
    std::string kept;
    // Partial files are joined with ", "; when none is left, nothing was converted.
    for (const std::string& file : result.PartialFiles) kept += (kept.empty() ? "" : ", ") + file;
    return Fail(kept.empty() ? "The conversion was stopped before anything was converted"
                             : "The conversion was stopped; what was converted is kept in " + kept);
  }
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  quillon::KeepLargeAllocations();
  return quillon::Run(argc, argv);
}
