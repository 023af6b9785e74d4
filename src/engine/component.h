#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/option_records.h"
#include "engine/probe.h"
#include "engine/run_types.h"

namespace quillon {

// What the application sees of the engine: the task list, its run and its events. This header
// and those it includes stay free of the FFmpeg and SDL headers; a task's internals are in
// "engine/task_list.h".

class TBitmap24;
class TCustomFFmpeg;
class TYuvFrame;
class TFFmpeg;

struct TProgressInfo {
  int TaskIndex = 0;
  int FileIndex = 0;     // -1 in a task's final report
  int FrameNumber = -1;  // -1 without video output
  int FPS = -1;
  float Quality = -1.0f;
  float BitRate = 0;  // kbit/s
  int64_t CurrentSize = 0;
  int64_t CurrentDuration = 0;  // µs
  int64_t TotalDuration = -1;   // µs, -1 when unknown
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
  int TaskIndex = -1;  // -1: the closing notification after the last task
  bool Finished = false;
  bool Exception = false;
  std::string ExceptionMsg;
  // A task stopped by the user keeps what it converted under these names ("x_(partial).avi").
  std::vector<std::string> PartialFiles;
  // Finished, but shorter than asked: why, in words; empty when whole.
  std::string Losses;
};

// With the engine's HookPlanes set, a frame in 8-bit planar YUV comes as Planes, its own planes to
// draw on, and Bitmap is null; any other frame comes as Bitmap, converted to RGB and back.
struct THookInfo {
  int TaskIndex = 0;
  TBitmap24* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
  bool Update = true;     // in and out: convert the bitmap back into the frame
  bool StopHook = false;  // in and out: no more hook calls for this task
  TYuvFrame* Planes = nullptr;
};
using PHookInfo = THookInfo*;

struct TPreviewInfo {
  int TaskIndex = 0;
  TBitmap24* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
};

class TZAvuzuZAR;
using TProgressEvent = std::function<void(TZAvuzuZAR* sender, PProgressInfo info)>;
using TTerminateEvent = std::function<void(TZAvuzuZAR* sender, const TTerminateInfo& info)>;
using TCustomHookEvent = std::function<void(TZAvuzuZAR* sender, PHookInfo info)>;
using TPreviewBitmapEvent = std::function<void(TZAvuzuZAR* sender, const TPreviewInfo& info)>;

// The engine: a list of conversion tasks, run one or several at a time, with progress,
// terminate, hook and preview events. All operations belong to the user-interface thread.
class TZAvuzuZAR {
public:
  TZAvuzuZAR();
  ~TZAvuzuZAR();
  TZAvuzuZAR(const TZAvuzuZAR&) = delete;
  TZAvuzuZAR& operator=(const TZAvuzuZAR&) = delete;

  bool LoadLibraries(const std::string& folder);
  // The task's index, or -1 with LastError set. Throws only "Cannot AddTask while working.".
  int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
  bool SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* options = nullptr);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  // 0 or less: every task in the calling thread, one after another, returning at the end;
  // n: up to n tasks at once on worker threads, returning at once.
  void StartTask(int parallelCount);
  void Pause();
  void Resume();
  void Stop(bool wait);
  // Starts no further task: the running ones go on to their end, the others end at once as never
  // run, and the all-ended notice follows the last running one. Returns how many were not started.
  int StopStarting();
  int TaskCount() const;
  TAVProbe* InputProbe(int taskIndex, int inputIndex);
  TAVProbe& Probe() { return probe_; }
  std::string LastError() const;
  // The task itself, for tools and tests that reach into a transcoder ("engine/task_list.h").
  TFFmpeg& Task(int taskIndex);
  // Returns once every terminate event handed to a thread of its own has been delivered,
  // running the calls marshalled to the user-interface thread meanwhile when called there.
  // Whoever replaces or drops OnTerminate after a run waits for this first.
  void WaitForDeliveries();

  static constexpr const char* Version = "3.3";
  int TaskVerbosity = 1;

  bool Preview() const { return preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return progressIntervalMs_; }
  // Values of 100 ms or less are stored as 100.
  void SetProgressInterval(int milliseconds) { progressIntervalMs_ = milliseconds <= 100 ? 100 : milliseconds; }
  TThreadPriority ThreadPriority = tpNormal;
  // Codec and filter threads of the tasks added from now on: 0 as many as each codec can use on
  // this machine, 1 the single thread, N; a task's own "threads" option overrides it.
  int ThreadCount = 0;
  // OnCustomHook draws on the frames' own YUV planes where it can (THookInfo); read at each
  // task's start.
  bool HookPlanes = false;
  bool TriggerEventInMainThread = true;
  TPreviewerFactory PreviewerFactory;

  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

private:
  void Guard(const char* operation) const;
  // A task with its input opened, not yet in the list; null with LastError set.
  std::unique_ptr<TFFmpeg> MakeTask(const std::string& fileName, const TInputOptions* options);
  bool AddFirstPass(TFFmpeg& task, const TOutputOptions& options, const std::string& prefix);
  void WireTask(TFFmpeg& task);
  void StartNextTask();
  void TaskEnded(TCustomFFmpeg& task);
  void DeliverTerminate(const TTerminateInfo& info);
  int IndexOf(const TCustomFFmpeg& task) const;
  void ApplyFlags();

  TAVProbe probe_;
  std::vector<std::unique_ptr<TFFmpeg>> tasks_;
  std::string lastError_;
  mutable std::recursive_mutex runLock_;  // the task list and the run bookkeeping; the terminate lock
  std::mutex hookLock_, previewLock_, progressLock_;
  THookInfo hookInfo_;
  TPreviewInfo previewInfo_;
  TProgressInfo progressInfo_;
  int endedCount_ = 0;
  int nextTask_ = -1;
  int remainingToStart_ = 0;
  std::atomic<bool> allEnded_{false};
  bool threaded_ = false;
  std::atomic<bool> working_{false};
  bool preview_ = false;
  bool previewBitmap_ = false;
  int progressIntervalMs_ = 500;
  // Terminate deliveries run on threads of their own, one after another in the order they were
  // made; the destructor waits until all have run.
  std::mutex deliveriesLock_;
  std::condition_variable deliveriesChanged_;
  uint64_t deliveriesStarted_ = 0;
  uint64_t deliveriesDone_ = 0;
};

}  // namespace quillon
