#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engine/option_state.h"
#include "engine/run_types.h"
#include "engine/unicode_io.h"

namespace quillon {

// An opened input container with what the pipeline needs of it.
struct TInputFile {
  std::unique_ptr<TFileIo> Io;  // before Context: the container is closed first
  InputContextPtr Context;
  int64_t TsOffset = 0;
  int64_t StartUs = 0;                      // where reading began, as asked
  std::array<double, kMaxFiles> TsScale{};  // 0 means 1
  bool Loops = false;                       // the demuxer took the loop option: it repeats for ever
  // One decoder context per stream with the stream's parameters (null for data streams); the
  // decoder is opened by the pipeline.
  std::vector<CodecContextPtr> Decoders;
};

// One stream of an output container. The library keeps no codec context in a stream, so the
// task holds the encoder context (or, for a copied stream, the context that carries its
// parameters).
struct TOutputStreamSetup {
  AVStream* Stream = nullptr;
  CodecContextPtr Codec;
  const AVCodec* Encoder = nullptr;  // null: stream copy, or no encoder found by name
  bool StreamCopy = false;
  std::vector<std::string> BitstreamFilters;
};

struct TOutputFile {
  std::unique_ptr<TFileIo> Io;  // before Context: the container is closed first
  OutputContextPtr Context;
  std::vector<TOutputStreamSetup> Streams;
  // The name as given, for messages; the file a finished output becomes; and the file being
  // written: a hidden temporary beside the target, or the target itself when that is no regular
  // file (a device, a pipe). Empty for formats that open their own files.
  std::string FileName;
  std::string TargetPath;
  std::string WritePath;
  bool FramesWritten = false;  // some stream of it received a frame or packet
  bool Settled = false;        // the file has its final name, or is gone
  // While a temporary is written: its folder (the names are given there even when the folder
  // is renamed meanwhile) and a lock on it that tells other runs it is not a leftover.
  int FolderFd = -1;
  int LockFd = -1;

  TOutputFile() = default;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  // An output dropped on a failure path leaves no temporary file behind.
  ~TOutputFile();
};

// What becomes of a task's output files when it closes them.
enum class TOutputFate {
  Discard,      // a failed or never started task: nothing is left under any name
  Keep,         // finished: each file gets its name
  KeepPartial,  // stopped by the user: what was converted stays, named "name_(partial).ext"
};

class TCustomFFmpeg;
class TBitmap24;
class TYuvFrame;

// Task, input file being read (-1 in the final report), frame number, frames per second,
// quality, bit rate in kbit/s, output size in bytes, output time and expected total in µs.
using TTaskProgressCallback = std::function<void(TCustomFFmpeg& task, int file, int frame, int fps, float quality,
                                                 float bitrateKbps, int64_t sizeBytes, int64_t durationUs,
                                                 int64_t totalUs)>;
// The frame as a BGR bitmap to draw on, its number and time; update and stopHook are in and out.
using TTaskHookCallback =
    std::function<void(TCustomFFmpeg& task, TBitmap24& bitmap, int frameNumber, int64_t ptsUs, bool& update,
                       bool& stopHook)>;
// The frame's own planes to draw on, for frames in 8-bit planar YUV when the task's HookPlanes is
// set; update and stopHook as above.
using TTaskPlanarHookCallback = std::function<void(TCustomFFmpeg& task, TYuvFrame& frame, int frameNumber,
                                                   int64_t ptsUs, bool& update, bool& stopHook)>;
using TTaskPreviewCallback =
    std::function<void(TCustomFFmpeg& task, TBitmap24& bitmap, int frameNumber, int64_t ptsUs)>;
using TTaskTerminateCallback = std::function<void(TCustomFFmpeg& task)>;

inline constexpr uint8_t kFlagPreview = 1;
inline constexpr uint8_t kFlagPreviewBitmap = 2;

// The lock under which every task's preview flags change and previews are delivered.
std::mutex& FlagsLock();

// One transcoder: its option state, its input and output files, and its run.
class TCustomFFmpeg {
public:
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Runs one option through the option table; throws FFmpegException with the user's message.
  void Dispatch(const std::string& name, const std::string& value);
  // The generic option setter for names the table does not know.
  bool SetGenericOption(const std::string& name, const std::string& value);

  // Expands a target ("vcd", "svcd", "dvd", "dv", "dv50") in a norm ("pal", "ntsc", "film" or
  // anything else to detect it) with a fallback norm for a failed detection.
  void ExpandTarget(const std::string& type, const std::string& norm, const std::string& fallbackNorm);
  // Applies a preset for "apre", "vpre", "spre" or "fpre": built in, by codec name, or a file.
  void ApplyPreset(const std::string& kind, const std::string& value);
  // The lines of a preset's text; presetName is the name its messages use.
  void ApplyPresetText(const std::string& presetName, const std::string& text);

  // False with LastErrorText set on failure; throws for a few option errors.
  bool OpenInput(const std::string& fileName);
  // The new number of output slots, or -1 with LastErrorText set.
  int OpenOutput(const std::string& fileName, bool join);
  void NewVideoStream(TOutputFile& output);
  void NewAudioStream(TOutputFile& output);
  void NewSubtitleStream(TOutputFile& output);

  // Releases every opened file and resets the option state.
  void Reset();

  // Run control. Start returns true when a worker thread was made; unthreaded, the run happens
  // before it returns. A task runs once.
  bool Start(bool threaded, TThreadPriority priority = tpNormal);
  // Asks the run to stop; with wait, returns once the worker has ended (running the calls
  // marshalled to the user-interface thread meanwhile when called there).
  void Stop(bool wait);
  // Stops a running task, or ends one that never ran (it reports its end all the same, once).
  void EndOrStop(bool wait);
  // Whether a start took the task: it runs or has run. False for one ended before it started.
  bool Started() const;
  // The worker makes no progress between Pause and Resume; it holds at a safe point between packets.
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_.load(); }
  // Releases everything the task opened; an output not closed yet is discarded.
  void CloseAll();
  // Closes the output files and settles their names by the fate; a write error, found while
  // closing, discards every output and throws FFmpegException naming the file.
  void CloseOutputs(TOutputFate fate);
  // Under the flags lock: stores the preview flags, dropping the preview window when bit 0 clears.
  void SetFlags(uint8_t flags);
  uint8_t Flags() const;

  std::atomic<bool> Running{false};
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> Finished{false};
  std::atomic<bool> Terminated{false};
  bool Exception = false;
  std::string ExceptionMsg;
  // A finished run that converted less than asked (the source ended early or decoding dropped
  // time) says why here; empty when the output is whole.
  std::string Losses;
  // The files a stopped run kept, under their partial names.
  std::vector<std::string> PartialFiles;
  int64_t ProgressIntervalUs = 500000;
  int64_t PreviewIntervalUs = 100000;
  int FrameCounter = 0;

  TTaskProgressCallback OnProgress;
  TTaskHookCallback OnCustomHook;
  // With HookPlanes, frames in 8-bit planar YUV go to OnPlanarHook instead, without the RGB
  // conversions; others still go to OnCustomHook as bitmaps.
  TTaskPlanarHookCallback OnPlanarHook;
  bool HookPlanes = false;
  TTaskPreviewCallback OnPreviewBitmap;
  TTaskTerminateCallback OnTerminate;
  TPreviewerFactory PreviewerFactory;

  // Counters of the run, for the reports.
  int64_t VideoSize = 0, AudioSize = 0, ExtraSize = 0;
  int DupFrames = 0, DropFrames = 0;
  std::array<int, 52> QpHistogram{};

  TOptionState Opt;
  std::vector<TInputFile> InputFiles;
  std::vector<const AVCodec*> InputCodecs;
  // A joining output occupies one slot per input file, each the same container.
  std::vector<std::shared_ptr<TOutputFile>> OutputFiles;
  std::vector<const AVCodec*> OutputCodecs;
  int64_t TotalDuration = -1;
  bool Join = false;
  std::string LastErrorText;
  bool UseFilterGraph = false;
  // The output options asked for the custom hook on the video frames.
  bool CustomHook = false;
  // A two-pass output's first pass: run before this task's own, on its worker; its statistics
  // files begin with PassLogPrefix and go when the task ends.
  std::unique_ptr<TCustomFFmpeg> FirstPass;
  std::string PassLogPrefix;

  // Messages the task logs itself, with the task as the sender.
  void Log(int level, const std::string& msg) const;

  // Called before the input containers are closed, for whatever looks into them.
  virtual void ReleaseInputViews() {}

  // The worker's safe point: returns when not paused.
  void WaitWhilePaused();

  // What the video path keeps for the length of the task.
  struct TRgbConversion;
  std::unique_ptr<TRgbConversion> HookPicture, PreviewPicture;
  std::unique_ptr<TPreviewer> Previewer;
  int64_t LastPreviewUs = 0;
  std::FILE* VstatsFile = nullptr;

protected:
  void Run();
  void End();

private:
  void FreeCodecNames();
  void RecordException(const std::string& msg);
  // The first of two passes, run on this task's worker; false when the second must not run.
  bool RunFirstPass();
  void RemovePassLogs();

  // Whether a start or an end has taken the task: decided once, under runMutex_, so a stop at a
  // task hand-over either stops the started task or ends it before it can start.
  enum class TRunClaim { None, Started, Ended };
  TRunClaim claim_ = TRunClaim::None;
  std::atomic<bool> endReported_{false};
  std::thread worker_;  // the converting worker, or the thread that ends a task that never ran
  std::thread::id workerId_;  // guarded by runMutex_
  std::mutex joinMutex_;
  mutable std::mutex runMutex_;
  std::condition_variable runEnded_;
  bool workerActive_ = false;
  std::atomic<bool> paused_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  uint8_t flags_ = 0;  // guarded by FlagsLock()
  TOutputStreamSetup& AddOutputStream(TOutputFile& output, AVMediaType type, const AVCodec* encoder,
                                      std::vector<std::string>& bitstreamFilters, uint32_t codecTag);
};

}  // namespace quillon
