#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch_estimate.h"
#include "app/conversion_list.h"
#include "app/run_settings.h"
#include "app/shell.h"
#include "app/user_prompt.h"
#include "platform/bitmap.h"
#include "platform/ini_file.h"

namespace quillon {

class TZAvuzuZAR;
class TFrameCompositor;
struct TProgressInfo;
struct TTerminateInfo;

enum TBatchState { bsIdle, bsQueued, bsRunning, bsPaused, bsStopping };

// What the progress window shows for one running task, as texts.
struct TProgressTexts {
  int TaskIndex = -1;
  int Row = -1;
  int Percent = 0;
  std::string Time;      // "12 Second"
  std::string Length;    // "50 Second"
  std::string Size;      // "1234 kb"
  std::string Progress;  // "[2/3]"
  std::string Output;    // the source path, shortened to fit
  // Ahead, as far as known (empty while not): "1:05" of the file and of the batch, "12.3 MB".
  std::string FileLeft;
  std::string BatchLeft;
  std::string SizeAhead;
};

// The progress percentage of a task: 0 when the expected length is unknown.
int ProgressPercent(int64_t currentUs, int64_t totalUs);
// The progress window's texts for a progress report of a batch of taskCount tasks, the task's
// source path being caption.
TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& caption);

enum TBatchFailureKind { bfFailed, bfStopped, bfNotStarted };

// A checked row whose file was not converted to its end, and why.
struct TBatchFailure {
  int Row = -1;
  std::string File;
  std::string Reason;
  std::vector<std::string> PartialFiles;  // what a stopped task kept
  TBatchFailureKind Kind = bfFailed;
};

struct TBatchOutcome {
  int Tasks = 0;     // tasks queued
  int Finished = 0;  // tasks that reached the end of their input
  bool Cancelled = false;
  // Stopped after the files that were running: the rest was never started.
  bool StoppedAfterCurrent = false;
  // Leftovers of runs that ended without cleaning up, removed from the output folder at the start.
  std::vector<std::string> Cleaned;
  std::string OutputFolder;
  // How many failures are of a kind.
  int Count(TBatchFailureKind kind) const;
  // Rows that could not be queued, tasks that failed and tasks that were stopped, in list order.
  std::vector<TBatchFailure> Failures;
  // Rows converted to the end but shorter than asked (a damaged or incomplete source), in list
  // order: converted with losses.
  std::vector<TBatchFailure> Losses;
  std::vector<std::string> Outputs;  // the output file claimed for task t
};

// The end-of-batch summary: how many files converted, stopped and failed, each failure's reason
// and the output folder, one fact a line.
std::string BatchSummaryText(const TBatchOutcome& outcome);

// What a front end shows of a batch: a progress window and the list's Progress column, or a
// terminal. Every call comes on the user-interface thread. Questions and warnings go through
// the session's TUserPrompt.
class TBatchView {
public:
  virtual ~TBatchView() = default;
  // A row's Progress column now reads text ("25%", "100%").
  virtual void RowProgressChanged(int row, const std::string& text) = 0;
  // A row converts otherwise than its format says, and how; said before the batch runs.
  virtual void RowNote(int row, const std::string& note) { (void)row, (void)note; }
  // A row's file could not be converted; the row is marked failed with the reason.
  virtual void RowFailed(int row, const std::string& reason) = 0;
  // A row's file converted to its end but lost time on the way; the row is marked with the reason.
  virtual void RowConvertedWithLosses(int row, const std::string& reason) { (void)row, (void)reason; }
  // New texts for the progress window, for the task they name.
  virtual void ProgressChanged(const TProgressTexts& texts) = 0;
  // A task has ended (finished, failed or stopped), after the calls that report how; with several
  // tasks at once the ends come in any order.
  virtual void TaskEnded(int taskIndex, int row) { (void)taskIndex, (void)row; }
  // Running, paused, stopping, idle: the Pause and Resume buttons follow it.
  virtual void StateChanged(TBatchState state) { (void)state; }
  // Every task has ended and the engine's list is cleared; the end-of-batch actions have run.
  virtual void BatchEnded(const TBatchOutcome& outcome) = 0;
};

// One batch at a time, from the batch start to the all-ended notice, for any front end: queues
// a task per checked row, runs them on the engine's workers, draws each task's effects and
// watermarks through a compositor of its own, keeps the latest preview picture, turns progress
// and terminate events into the view's calls, and runs the end-of-batch actions. Several tasks
// may run at once; their events may come in any order.
//
// All operations belong to the user-interface thread, which must run the marshalled calls
// (MainThread) while a batch runs. The session takes the engine's events for its lifetime: make
// it once for the engine, and let it go before the engine.
class TBatchSession {
public:
  TBatchSession(TZAvuzuZAR& engine, TConversionList& list, TBatchView& view, TUserPrompt& prompt, TShell& shell);
  // Cancels a running batch and waits for its end.
  ~TBatchSession();
  TBatchSession(const TBatchSession&) = delete;
  TBatchSession& operator=(const TBatchSession&) = delete;

  // The batch start: one task per checked row, then the run with up to parallelCount tasks at
  // once, on the run's settings alone (the session keeps its own copy). False when nothing was
  // queued (the user was told why; Outcome() names the rows left out), and then no BatchEnded
  // follows.
  bool Start(const TRunSettings& run, int parallelCount = 1);
  // The run's settings, read once from the files (for the tests and tools that have no choices).
  bool Start(const IniFile& settings, const IniFile& catalogue, int parallelCount = 1);
  // Where the batch writes, once started.
  const std::string& OutputFolder() const { return run_.OutputFolder; }
  void Pause();   // running -> paused
  void Resume();  // paused -> running
  // Stops every task and starts no other; the all-ended notice follows (within the call or later).
  void Cancel();
  // Lets the running tasks finish and starts no other; their rows stay checked. False when no task
  // was left to start.
  bool StopAfterCurrent();

  TBatchState State() const { return state_; }
  // The texts of a running task, or empty texts when it has sent no progress.
  TProgressTexts Progress(int taskIndex) const;
  // The batch being run, or the last one once it has ended.
  const TBatchOutcome& Outcome() const { return outcome_; }
  // Time and size ahead of the batch being run, as of its last report.
  const TBatchEstimate& Estimate() const { return estimate_; }

  // Copies the latest preview picture (at most one every 100 ms a task) into picture; false
  // while there is none in this batch. Any thread.
  bool CopyPreview(TBitmap24& picture) const;
  // The task whose pictures the preview keeps from now on; -1 (the default at each start) any.
  void SetPreviewTask(int taskIndex) { previewTask_ = taskIndex; }

  // The end-of-batch actions the user asked for: after a batch whose last task finished, the
  // output folder opens, then the computer powers off.
  bool OpenFolderAtEnd = true;
  bool ShutDownAtEnd = false;
  // Whether the engine hands preview pictures over at all; read by Start.
  bool KeepPreview = true;
  // Seconds of the clock that times are measured by (a steady clock unless replaced).
  std::function<double()> Clock;

private:
  void WireEngine();
  void SetState(TBatchState state);
  void OnProgress(const TProgressInfo& info);
  void OnTerminate(const TTerminateInfo& info);
  void EndBatch();
  double Now() const;
  // The row's Destination File column names what the batch wrote for it (empty: nothing).
  void ShowWritten(int row, const std::string& path);
  void AddFailure(int row, const std::string& reason, const std::vector<std::string>& partialFiles = {},
                  TBatchFailureKind kind = bfFailed);

  TZAvuzuZAR& engine_;
  TConversionList& list_;
  TBatchView& view_;
  TUserPrompt& prompt_;
  TShell& shell_;
  TRunSettings run_;

  TBatchState state_ = bsIdle;
  std::vector<int> taskRows_;  // list row of task t
  std::vector<std::string> outputs_;  // claimed names, let go at the end
  // One per task, made before the run and only read while it runs (by the workers' hooks).
  std::vector<std::unique_ptr<TFrameCompositor>> compositors_;
  std::map<int, TProgressTexts> progress_;
  TBatchEstimate estimate_;
  TBatchOutcome outcome_;
  bool lastTaskFinished_ = false;
  bool stopping_ = false;    // inside the engine's Stop, which runs marshalled calls meanwhile
  bool endPending_ = false;  // the all-ended notice came while stopping

  std::atomic<int> previewTask_{-1};
  mutable std::mutex previewMutex_;
  TBitmap24 preview_;
};

}  // namespace quillon
