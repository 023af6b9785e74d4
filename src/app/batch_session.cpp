/*
 * Drives one conversion batch on the engine, from Start to the all-ended notice, and turns the
 * engine's events into calls on a TBatchView. Start resets the checked rows and queues tasks
 * through StartBatch. It records each task's row and claimed output name, builds one frame
 * compositor per task, then starts the engine. OnProgress and OnTerminate then update the list
 * rows, the per-task progress map, the estimate and the outcome. The all-ended notice (task index
 * -1) leads to EndBatch, which clears the engine's list, lets go of the output names and runs the
 * end-of-batch actions. Cancel holds back a notice that arrives during the engine's Stop until
 * Stop returns.
 */
#include "app/batch_session.h"

#include <algorithm>
#include <chrono>

#include "app/captions.h"
#include "app/job_builder.h"
#include "app/output_naming.h"
#include "editing/compositor.h"
#include "engine/component.h"
#include "engine/logger.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"

namespace quillon {

namespace {

// What the batch is to convert of a row: its trim, or the source from the trim's start on.
int64_t TrimmedLengthUs(const TlvFilesRecord& record) {
  // A positive trim length wins. Otherwise the length is the source's seconds in microseconds,
  // less the trim start, never below 0: LengthSec 50 with TrimStart 12,000,000 gives 38,000,000.
  // LengthSec is widened before the multiply so the product is taken in 64 bits.
  if (record.TrimLength > 0) return record.TrimLength;
  return std::max<int64_t>(0, int64_t{record.LengthSec} * 1000000 - record.TrimStart);
}

}  // namespace

int ProgressPercent(int64_t currentUs, int64_t totalUs) {
  // An unknown or zero total gives 0 rather than a division by zero. Otherwise the percentage is
  // truncated: 12,500,000 of 50,000,000 µs gives 25.
  if (totalUs <= 0) return 0;
  return static_cast<int>(currentUs * 100 / totalUs);
}

// Durations are microseconds shown as whole seconds, and the size is bytes divided by 1000. The
// task number is shown from 1, so TaskIndex 1 of 3 reads "[2/3]". Row and the time-ahead texts are
// left for the caller to fill.
TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& caption) {
  TProgressTexts texts;
  texts.TaskIndex = info.TaskIndex;
  texts.Percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  texts.Time = std::to_string(info.CurrentDuration / 1000000) + " Second";
  texts.Length = std::to_string(info.TotalDuration / 1000000) + " Second";
  texts.Size = std::to_string(info.CurrentSize / 1000) + " kb";
  texts.Progress = "[" + std::to_string(info.TaskIndex + 1) + "/" + std::to_string(taskCount) + "]";
  texts.Output = ShortenedPath(caption, kProgressFileShortening);
  return texts;
}

int TBatchOutcome::Count(TBatchFailureKind kind) const {
  return static_cast<int>(
      std::count_if(Failures.begin(), Failures.end(), [kind](const TBatchFailure& f) { return f.Kind == kind; }));
}

// The heading checks Cancelled before StoppedAfterCurrent. "Not started" appears only when some
// task never began, and such tasks get no block of their own. Losses are listed before failures. A
// stopped file names only its first kept partial file.
std::string BatchSummaryText(const TBatchOutcome& outcome) {
  std::string text = outcome.Cancelled            ? "The conversion was stopped.\n"
                     : outcome.StoppedAfterCurrent ? "The conversion was stopped after the current file.\n"
                                                   : "The conversion has ended.\n";
  text += "Converted: " + std::to_string(outcome.Finished) + "\n";
  text += "Stopped: " + std::to_string(outcome.Count(bfStopped)) + "\n";
  text += "Failed: " + std::to_string(outcome.Count(bfFailed)) + "\n";
  if (const int left = outcome.Count(bfNotStarted)) text += "Not started: " + std::to_string(left) + "\n";
  if (!outcome.Losses.empty()) text += "Converted with losses: " + std::to_string(outcome.Losses.size()) + "\n";
  for (const TBatchFailure& loss : outcome.Losses) text += "\n" + loss.File + "\n  Converted with losses: " + loss.Reason + "\n";
  for (const TBatchFailure& failure : outcome.Failures) {
    if (failure.Kind == bfNotStarted) continue;
    text += "\n" + failure.File + "\n";
    if (failure.Kind == bfStopped) {
      text += failure.PartialFiles.empty() ? "  Stopped: nothing was written\n"
                                           : "  Stopped: kept as " + failure.PartialFiles.front() + "\n";
    } else {
      text += "  Failed: " + failure.Reason + "\n";
    }
  }
  text += "\nOutput folder: " + outcome.OutputFolder;
  return text;
}

TBatchSession::TBatchSession(TZAvuzuZAR& engine, TConversionList& list, TBatchView& view, TUserPrompt& prompt,
                             TShell& shell)
    : engine_(engine), list_(list), view_(view), prompt_(prompt), shell_(shell) {
  WireEngine();
}

// The batch is cancelled and marshalled calls are pumped every 10 ms until EndBatch sets the state
// to idle. Only then are the handlers cleared, so no handler holding this can run on a destroyed
// session.
TBatchSession::~TBatchSession() {
  if (state_ != bsIdle) {
    Cancel();
    while (state_ != bsIdle) MainThread::CheckSynchronize(std::chrono::milliseconds(10));
  }
  // The last notice's thread may still be on its way out of the handler.
  engine_.WaitForDeliveries();
  engine_.OnProgress = nullptr;
  engine_.OnTerminate = nullptr;
  engine_.OnCustomHook = nullptr;
  engine_.OnPreviewBitmap = nullptr;
}

// Progress and preview pictures are marshalled to this thread by the engine; the hook runs on
// the converting thread; terminate events come on threads of their own and are carried over.
void TBatchSession::WireEngine() {
  // With this set, progress and preview events reach their handlers on the user-interface thread;
  // terminate events are passed on through Synchronize below.
  engine_.TriggerEventInMainThread = true;
  engine_.OnProgress = [this](TZAvuzuZAR*, PProgressInfo info) { OnProgress(*info); };
  engine_.OnTerminate = [this](TZAvuzuZAR*, const TTerminateInfo& info) {
    MainThread::Synchronize([&] { OnTerminate(info); });
  };
  engine_.HookPlanes = true;
  engine_.OnCustomHook = [this](TZAvuzuZAR*, PHookInfo info) {
    // The hook runs on a converting thread and reads compositors_ without a lock. That vector is
    // filled before StartTask and cleared only in EndBatch. An index without a compositor draws
    // nothing, and planes are used in preference to the bitmap when present.
    const auto task = static_cast<size_t>(info->TaskIndex);
    if (task >= compositors_.size() || !compositors_[task]) return;
    if (info->Planes) return compositors_[task]->DrawFrame(*info->Planes, info->PTS);
    compositors_[task]->DrawFrame(*info->Bitmap, info->PTS);
  };
  // The latest picture replaces the one before: a slow reader drops pictures, nothing queues.
  engine_.OnPreviewBitmap = [this](TZAvuzuZAR*, const TPreviewInfo& info) {
    // The atomic previewTask_ is read once; -1 accepts pictures from every task. The copy is made
    // under previewMutex_ so that CopyPreview never sees a half-written picture.
    const int wanted = previewTask_;
    if (wanted >= 0 && info.TaskIndex != wanted) return;
    std::lock_guard lock(previewMutex_);
    KeepPreviewCopy(&preview_, *info.Bitmap);
  };
}

bool TBatchSession::Start(const IniFile& settings, const IniFile& catalogue, int parallelCount) {
  return Start(ReadRunSettings(settings, catalogue), parallelCount);
}

bool TBatchSession::Start(const TRunSettings& run, int parallelCount) {
  // Any non-idle state refuses a new batch, so the outcome and task tables of a running batch are
  // never reset under it.
  if (state_ != bsIdle) return false;
  run_ = run;
  outcome_ = TBatchOutcome{};
  progress_.clear();
  lastTaskFinished_ = false;
  endPending_ = false;
  previewTask_ = -1;
  {
    std::lock_guard lock(previewMutex_);
    // The picture is emptied so that CopyPreview returns false until this batch delivers one.
    preview_.SetSize(0, 0);
  }
  // KeepPreview is handed to the engine only here, so a change takes effect at the next Start.
  engine_.SetPreviewBitmap(KeepPreview);
  // A new batch starts from blank: its rows lose what an earlier batch made of them. The others
  // keep saying it.
  for (int row = 0; row < list_.Count(); ++row) {
    TListRow& item = list_.Row(row);
    if (!item.Checked) continue;
    item.ShowWritten = false;
    item.Texts[lcProgress].clear();
    item.Stopped = false;
    item.Written.clear();
  }
  // Rows StartBatch could not queue become bfFailed entries, with an empty Destination column and
  // a RowFailed call.
  const TBatchStart batch = StartBatch(list_, engine_, run_, prompt_);
  outcome_.Cleaned = batch.Cleaned;
  outcome_.OutputFolder = run_.OutputFolder;
  for (const TSkippedRow& skipped : batch.Skipped) {
    AddFailure(skipped.Row, skipped.Reason);
    ShowWritten(skipped.Row, "");
    view_.RowFailed(skipped.Row, skipped.Reason);
  }
  // Nothing queued: the state stays idle, so no StateChanged or BatchEnded follows.
  if (!batch.Queued) {
    // Whatever was added before a row failed is not run.
    engine_.ClearTasks();
    return false;
  }
  for (const TSkippedRow& note : batch.Notes) {
    // Shown in the row's Progress column until its conversion starts.
    list_.Row(note.Row).Texts[lcProgress] = note.Reason;
    view_.RowNote(note.Row, note.Reason);
    view_.RowProgressChanged(note.Row, note.Reason);
  }
  // taskRows_, outputs_ and outcome_.Outputs are all indexed by task number; each row's
  // Destination column shows the file name it claimed.
  taskRows_ = batch.TaskRows;
  outputs_ = batch.TaskOutputs;
  outcome_.Outputs = batch.TaskOutputs;
  for (size_t task = 0; task < taskRows_.size(); ++task) {
    list_.Row(taskRows_[task]).Texts[lcDestination] = ExtractFileName(outputs_[task]);
    view_.RowProgressChanged(taskRows_[task], "");
  }
  outcome_.Tasks = static_cast<int>(taskRows_.size());
  std::vector<int64_t> lengths;
  for (int row : taskRows_) lengths.push_back(TrimmedLengthUs(*list_.Row(row).Record));
  // The lengths go in task order, and the parallel count is capped by the task count: 4 workers
  // for 2 tasks gives 2.
  estimate_.Begin(lengths, Now(), std::min(parallelCount, static_cast<int>(lengths.size())));
  compositors_.clear();
  // Every compositor exists before StartTask, so the hook never meets a task without one. Their
  // errors go to the engine's logger at error level.
  for (int row : taskRows_) {
    const TlvFilesRecord& record = *list_.Row(row).Record;
    compositors_.push_back(std::make_unique<TFrameCompositor>(
        record, record.TrimStart,
        [this](const std::string& line) { TFFLogger::Instance().Log(&engine_, llError, line); }));
  }
  // SetState notifies only on a change, so the view sees both the queued and the running
  // transition.
  SetState(bsQueued);
  SetState(bsRunning);
  engine_.StartTask(parallelCount);
  return true;
}

void TBatchSession::Pause() {
  // Only a running batch pauses. The estimate is told the moment, so that paused time can be kept
  // apart.
  if (state_ != bsRunning) return;
  engine_.Pause();
  estimate_.Pause(Now());
  SetState(bsPaused);
}

void TBatchSession::Resume() {
  if (state_ != bsPaused) return;
  engine_.Resume();
  estimate_.Resume(Now());
  SetState(bsRunning);
}

void TBatchSession::Cancel() {
  // Ignored while idle or already stopping, so a second call never re-enters the engine's Stop.
  if (state_ == bsIdle || state_ == bsStopping) return;
  outcome_.Cancelled = true;
  SetState(bsStopping);
  // Stop waits for the workers and runs the marshalled calls meanwhile, the all-ended notice
  // among them: the engine's list is cleared only once Stop has let go of it.
  stopping_ = true;
  engine_.Stop(true);
  stopping_ = false;
  if (endPending_) EndBatch();
}

bool TBatchSession::StopAfterCurrent() {
  if (state_ != bsRunning && state_ != bsPaused) return false;
  // The tasks left out end within the call or a moment later, each as one that never ran.
  if (engine_.StopStarting() == 0) return false;
  outcome_.StoppedAfterCurrent = true;
  return true;
}

TProgressTexts TBatchSession::Progress(int taskIndex) const {
  const auto found = progress_.find(taskIndex);
  return found == progress_.end() ? TProgressTexts{} : found->second;
}

bool TBatchSession::CopyPreview(TBitmap24& picture) const {
  std::lock_guard lock(previewMutex_);
  if (preview_.Empty()) return false;
  picture.Assign(preview_);
  return true;
}

double TBatchSession::Now() const {
  // An injected Clock replaces the steady clock, for example in tests.
  if (Clock) return Clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TBatchSession::SetState(TBatchState state) {
  if (state_ == state) return;
  state_ = state;
  view_.StateChanged(state);
}

void TBatchSession::OnProgress(const TProgressInfo& info) {
  // Events for an idle session or for a task index outside this batch are dropped.
  if (state_ == bsIdle || info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  const int row = taskRows_[static_cast<size_t>(info.TaskIndex)];
  TProgressTexts& texts = progress_[info.TaskIndex];
  texts = MakeProgressTexts(info, static_cast<int>(taskRows_.size()), list_.Row(row).Caption);
  texts.Row = row;
  const double now = Now();
  estimate_.Progress(info.TaskIndex, info.CurrentDuration, info.TotalDuration, info.CurrentSize, now);
  texts.FileLeft = TimeLeftText(estimate_.FileSecondsLeft(info.TaskIndex, now));
  texts.BatchLeft = TimeLeftText(estimate_.BatchSecondsLeft(now));
  texts.SizeAhead = SizeText(estimate_.ProjectedBytes(info.TaskIndex));
  // The Progress column reads, for example, "25%", or "25% (1:05 left)" once the estimate knows
  // the time left.
  std::string column = std::to_string(texts.Percent) + "%";
  if (!texts.FileLeft.empty()) column += " (" + texts.FileLeft + " left)";
  list_.Row(row).Texts[lcProgress] = column;
  view_.RowProgressChanged(row, column);
  view_.ProgressChanged(texts);
}

void TBatchSession::OnTerminate(const TTerminateInfo& info) {
  if (state_ == bsIdle) return;
  // Index -1 is the all-ended notice. Inside Cancel it only sets endPending_, and Cancel calls
  // EndBatch once Stop has returned.
  if (info.TaskIndex == -1) {
    if (stopping_) {
      endPending_ = true;
    } else {
      EndBatch();
    }
    return;
  }
  if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  const int row = taskRows_[static_cast<size_t>(info.TaskIndex)];
  estimate_.Ended(info.TaskIndex, Now());
  // An unfinished task is sorted three ways. An exception is a failure. No kept file and no
  // progress ever received means the task never began. Anything else counts as stopped.
  if (!info.Finished) {
    const std::string kept = info.PartialFiles.empty() ? "" : info.PartialFiles.front();
    if (info.Exception) {
      AddFailure(row, info.ExceptionMsg);
      list_.Row(row).Failed = true;
      list_.Row(row).FailReason = info.ExceptionMsg;
      ShowWritten(row, "");
      view_.RowFailed(row, info.ExceptionMsg);
    } else if (kept.empty() && progress_.find(info.TaskIndex) == progress_.end()) {
      // Stopped before it began: the row stays as blank as the batch start left it.
      AddFailure(row, "stopped before the end", {}, bfNotStarted);
    } else {
      std::string reason = "stopped before the end";
      for (const std::string& partial : info.PartialFiles) reason += "; what was converted is kept in " + partial;
      AddFailure(row, reason, info.PartialFiles, bfStopped);
      list_.Row(row).Stopped = true;
      ShowWritten(row, kept);
      view_.RowProgressChanged(row, "Stopped");
    }
    view_.TaskEnded(info.TaskIndex, row);
    return;
  }
  ++outcome_.Finished;
  // This is set when the highest-numbered task finishes, whatever became of the others. With three
  // tasks, task 2 finishing enables the end-of-batch actions even if task 0 failed.
  if (info.TaskIndex + 1 == static_cast<int>(taskRows_.size())) lastTaskFinished_ = true;
  TListRow& item = list_.Row(row);
  item.Losses = info.Losses;
  item.Texts[lcProgress] = info.Losses.empty() ? "100%" : "100% (losses)";
  ShowWritten(row, outcome_.Outputs[static_cast<size_t>(info.TaskIndex)]);
  view_.RowProgressChanged(row, item.Texts[lcProgress]);
  if (!info.Losses.empty()) {
    outcome_.Losses.push_back({row, item.Caption, info.Losses, {}});
    view_.RowConvertedWithLosses(row, info.Losses);
  }
  // The final texts show 100% with nothing left for the file, and a fresh batch-wide estimate.
  TProgressTexts& texts = progress_[info.TaskIndex];
  texts.TaskIndex = info.TaskIndex;
  texts.Row = row;
  texts.Percent = 100;
  texts.FileLeft = TimeLeftText(0);
  texts.BatchLeft = TimeLeftText(estimate_.BatchSecondsLeft(Now()));
  texts.SizeAhead.clear();
  view_.ProgressChanged(texts);
  view_.TaskEnded(info.TaskIndex, row);
}

// Taken at the all-ended notice rather than at the last task's end: with several tasks at once
// the last task may end while others still convert.
void TBatchSession::EndBatch() {
  // Clearing compositors_ here comes after the all-ended notice, when the hook no longer runs.
  // stable_sort keeps events for the same row in their arrival order.
  endPending_ = false;
  engine_.ClearTasks();
  compositors_.clear();
  for (const std::string& output : outputs_) ReleaseOutputName(output);
  outputs_.clear();
  const auto byRow = [](const TBatchFailure& a, const TBatchFailure& b) { return a.Row < b.Row; };
  std::stable_sort(outcome_.Failures.begin(), outcome_.Failures.end(), byRow);
  std::stable_sort(outcome_.Losses.begin(), outcome_.Losses.end(), byRow);
  // The folder opens before any power-off, and both happen only after the last task finished.
  if (lastTaskFinished_) {
    if (OpenFolderAtEnd) OpenOutputFolder(run_.OutputFolder, shell_);
    if (ShutDownAtEnd) shell_.PowerOff();
  }
  SetState(bsIdle);
  view_.BatchEnded(outcome_);
}

void TBatchSession::AddFailure(int row, const std::string& reason, const std::vector<std::string>& partialFiles,
                               TBatchFailureKind kind) {
  // The row's caption is recorded as the failure's file.
  outcome_.Failures.push_back({row, list_.Row(row).Caption, reason, partialFiles, kind});
}

// An empty path still sets ShowWritten, so the Destination column reads empty instead of keeping
// the claimed name.
void TBatchSession::ShowWritten(int row, const std::string& path) {
  TListRow& item = list_.Row(row);
  item.Written = path;
  item.ShowWritten = true;
  item.Texts[lcDestination] = ExtractFileName(path);
}

}  // namespace quillon
