/*
 * Manages a list of conversion tasks and runs them either one after another or a bounded number at
 * a time. AddTask opens the input, routes the task's callbacks to this object's handlers and
 * stores the task. SetOutputFile adds outputs, plus a hidden measuring task for two-pass output.
 * StartTask either loops on the calling thread or starts parallelCount tasks, and each TaskEnded
 * then starts the next; once every task has ended, a final notice with index -1 follows. runLock_
 * guards the list and run counters, and most mutating calls refuse to run while working_ is set.
 */
#include "engine/component.h"

#include <chrono>
#include <thread>

#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/task_list.h"
#include "platform/bitmap.h"
#include "platform/main_thread.h"
#include "platform/text.h"

namespace quillon {

TFFmpeg::~TFFmpeg() {
  // Tasks are stopped first, so conversions end before the probes' files are closed.
  Stop(true);
  ReleaseInputViews();
}

void TFFmpeg::ReleaseInputViews() {
  for (auto& probe : InputProbes) {
    if (probe) probe->CloseFile();
  }
}

TZAvuzuZAR::TZAvuzuZAR() = default;

TZAvuzuZAR::~TZAvuzuZAR() {
  // Waits for the tasks and then for the detached deliveries, which still use this object, before
  // the list is destroyed.
  Stop(true);
  WaitForDeliveries();
  std::lock_guard lock(runLock_);
  tasks_.clear();
}

void TZAvuzuZAR::WaitForDeliveries() {
  // A delivery may be waiting for this thread to run a marshalled call.
  const bool onMainThread = MainThread::IsMainThread();
  std::unique_lock lock(deliveriesLock_);
  while (deliveriesDone_ != deliveriesStarted_) {
    // The lock is dropped while pumping so that a finishing delivery can advance deliveriesDone_.
    lock.unlock();
    if (onMainThread) MainThread::CheckSynchronize(std::chrono::milliseconds(10));
    lock.lock();
    // The timed wait bounds each round to about 10 ms, so the main thread keeps pumping even
    // without a notification.
    deliveriesChanged_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

void TZAvuzuZAR::Guard(const char* operation) const {
  if (working_) throw FFmpegException(Format("Cannot %s while working.", operation));
}

bool TZAvuzuZAR::LoadLibraries(const std::string& folder) {
  TFFmpegLoader& loader = FFmpegLoader();
  loader.SetLibraryFolder(folder);
  if (loader.LoadSet(kEngineSet)) return true;
  lastError_ = loader.LastLoaderError();
  return false;
}

std::string TZAvuzuZAR::LastError() const { return lastError_; }

int TZAvuzuZAR::TaskCount() const {
  std::lock_guard lock(runLock_);
  return static_cast<int>(tasks_.size());
}

TFFmpeg& TZAvuzuZAR::Task(int taskIndex) {
  std::lock_guard lock(runLock_);
  // at() throws for a bad index. The reference outlives the lock and stays valid only while the
  // task remains in the list.
  return *tasks_.at(static_cast<size_t>(taskIndex));
}

TAVProbe* TZAvuzuZAR::InputProbe(int taskIndex, int inputIndex) {
  return Task(taskIndex).InputProbes.at(static_cast<size_t>(inputIndex)).get();
}

int TZAvuzuZAR::IndexOf(const TCustomFFmpeg& task) const {
  std::lock_guard lock(runLock_);
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i].get() == &task) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<TFFmpeg> TZAvuzuZAR::MakeTask(const std::string& fileName, const TInputOptions* options) {
  auto task = std::make_unique<TFFmpeg>();
  if (FFmpegLoader().AllLoaded(kEngineSet)) task->Reset();
  task->Opt.Verbose = TaskVerbosity;
  task->Opt.ThreadCount = ThreadCount < 0 ? 0 : ThreadCount;
  task->SetFlags((preview_ ? kFlagPreview : 0) | (previewBitmap_ ? kFlagPreviewBitmap : 0));
  task->PreviewerFactory = PreviewerFactory;
  task->InputFileName = fileName;
  if (options) {
    // The caller's record is copied, and an empty FileName defaults to the opened file.
    task->InputOptions[0] = std::make_unique<TInputOptions>(*options);
    if (task->InputOptions[0]->FileName.empty()) task->InputOptions[0]->FileName = fileName;
    ApplyInputOptions(*task, *task->InputOptions[0]);
  }
  if (!task->OpenInput(fileName)) {
    lastError_ = task->LastErrorText;
    // The half-built task is destroyed on return, and its error text is kept for LastError.
    return nullptr;
  }
  return task;
}

int TZAvuzuZAR::AddTask(const std::string& fileName, const TInputOptions* options) {
  Guard("AddTask");
  std::unique_ptr<TFFmpeg> task;
  try {
    task = MakeTask(fileName, options);
    if (!task) return -1;
    WireTask(*task);
    auto& probe = task->InputProbes[0];
    // The probe is created on demand and attached to the first input's context.
    if (!probe) probe = std::make_unique<TAVProbe>();
    probe->AttachContext(task->InputFiles[0].Context.get());
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return -1;
  }
  // The returned index stays valid until a RemoveTask shifts the later entries.
  std::lock_guard lock(runLock_);
  tasks_.push_back(std::move(task));
  return static_cast<int>(tasks_.size()) - 1;
}

namespace {

// Beside the output, hidden, and as unique as the output's own name.
std::string PassLogPrefixFor(const std::string& outputName) {
  // Only '/' counts as a separator. Example: "out/movie.mp4" gives "out/.movie.mp4.quillon-2pass".
  const size_t slash = outputName.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : outputName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? outputName : outputName.substr(slash + 1);
  return folder + "." + name + ".quillon-2pass";
}

}  // namespace

bool TZAvuzuZAR::AddFirstPass(TFFmpeg& task, const TOutputOptions& options, const std::string& prefix) {
  // The first pass is a separate task that reopens the same input with the same input options.
  std::unique_ptr<TFFmpeg> first = MakeTask(task.InputFileName, task.InputOptions[0].get());
  if (!first) return false;
  TOutputOptions measure = options;
  measure.TwoPass = false;
  measure.FileName.clear();
  measure.ForceFormat = "null";  // nothing is written: the pass only measures
  measure.DisableAudio = true;
  measure.DisableSubtitle = true;
  measure.Hook = false;
  measure.VideoTag.clear();
  std::vector<TOptionLine> lines;
  // Names are lowercased and canonicalised before comparing, so aliases of movflags or of user
  // pass settings are dropped too; only the pass 1 lines below apply.
  for (const TOptionLine& line : measure.OptionLines) {
    const std::string name = CanonicalOptionName(ToLowerAscii(line.first));
    if (name != "movflags" && name != "pass" && name != "passlogfile") lines.push_back(line);
  }
  lines.emplace_back("pass", "1");
  lines.emplace_back("passlogfile", prefix);
  measure.OptionLines = std::move(lines);
  if (!ApplyOutputOptions(*first, &measure, "-")) {
    lastError_ = first->LastErrorText;
    return false;
  }
  // Stored only on success, so a failed first pass leaves the task without one.
  task.FirstPass = std::move(first);
  task.PassLogPrefix = prefix;
  return true;
}

bool TZAvuzuZAR::SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* options) {
  Guard("SetOutputFile");
  TFFmpeg& task = Task(taskIndex);
  if (task.OutputFiles.size() >= static_cast<size_t>(kMaxFiles)) {
    lastError_ = Format("max output files %d reached", kMaxFiles);
    return false;
  }
  const size_t slot = task.OutputFiles.size();
  try {
    TOutputOptions* copy = nullptr;
    if (options) {
      task.OutputOptions[slot] = std::make_unique<TOutputOptions>(*options);
      copy = task.OutputOptions[slot].get();
    }
    // slot is the number of outputs so far, so only the first output can be two-pass.
    const bool twoPass = copy && copy->TwoPass && slot == 0;
    const std::string prefix = twoPass ? PassLogPrefixFor(fileName) : std::string();
    if (twoPass) {
      // Pass 2 uses the same log prefix that the first pass is given.
      copy->OptionLines.emplace_back("pass", "2");
      copy->OptionLines.emplace_back("passlogfile", prefix);
    }
    if (!ApplyOutputOptions(task, copy, fileName)) {
      lastError_ = task.LastErrorText;
      // Dropping the copy on failure leaves the slot empty for a later attempt.
      task.OutputOptions[slot].reset();
      return false;
    }
    // The first pass is built from the caller's options rather than the copy, so it never sees the
    // pass 2 lines added above.
    if (twoPass && !AddFirstPass(task, *options, prefix)) {
      task.OutputOptions[slot].reset();
      return false;
    }
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
  return true;
}

void TZAvuzuZAR::RemoveTask(int taskIndex) {
  Guard("RemoveTask");
  // The task is moved out under the lock but destroyed when the function returns, after the lock
  // is released.
  std::unique_ptr<TFFmpeg> removed;
  {
    std::lock_guard lock(runLock_);
    removed = std::move(tasks_.at(static_cast<size_t>(taskIndex)));
    tasks_.erase(tasks_.begin() + taskIndex);
  }
}

void TZAvuzuZAR::ClearTasks() {
  // Allowed mid-run once all tasks have ended, so a handler of the final notice may clear the
  // list. The old tasks are destroyed outside the lock.
  if (working_ && !allEnded_) throw FFmpegException("Cannot ClearTasks while working.");
  std::vector<std::unique_ptr<TFFmpeg>> old;
  {
    std::lock_guard lock(runLock_);
    old.swap(tasks_);
    lastError_.clear();
    endedCount_ = 0;
    nextTask_ = -1;
    remainingToStart_ = 0;
    allEnded_ = false;
    threaded_ = false;
    working_ = false;
  }
}

void TZAvuzuZAR::StartTask(int parallelCount) {
  Guard("StartTask");
  int count;
  {
    std::lock_guard lock(runLock_);
    endedCount_ = 0;
    nextTask_ = 0;
    remainingToStart_ = static_cast<int>(tasks_.size());
    allEnded_ = false;
    // A parallelCount of zero or less means an unthreaded run on the calling thread.
    threaded_ = parallelCount > 0;
    working_ = true;
    count = remainingToStart_;
  }
  if (count == 0) {
    // Nothing can end, so the run ends here.
    allEnded_ = true;
    // Index -1 marks the whole-run notice rather than a single task.
    DeliverTerminate(TTerminateInfo{-1, true, false, {}, {}, {}});
    return;
  }
  if (!threaded_) {
    // Unthreaded, each StartNextTask returns only after its task has ended, and TaskEnded leaves
    // the next start to this loop.
    while (true) {
      {
        std::lock_guard lock(runLock_);
        if (remainingToStart_ <= 0) break;
      }
      StartNextTask();
    }
    return;
  }
  // Only the first parallelCount tasks start here; each end in TaskEnded starts one more while any
  // remain.
  for (int i = 0; i < parallelCount; ++i) {
    {
      std::lock_guard lock(runLock_);
      if (remainingToStart_ <= 0) break;
    }
    StartNextTask();
  }
}

void TZAvuzuZAR::StartNextTask() {
  TFFmpeg* task = nullptr;
  {
    std::lock_guard lock(runLock_);
    // Checked again under the lock because an ending task on a worker thread may have taken the
    // last one.
    if (remainingToStart_ <= 0) return;
    --remainingToStart_;
    task = tasks_[static_cast<size_t>(nextTask_)].get();
    ++nextTask_;
    // Milliseconds become microseconds, for example 500 ms gives 500000.
    task->ProgressIntervalUs = static_cast<int64_t>(progressIntervalMs_) * 1000;
    task->HookPlanes = HookPlanes;
  }
  // Unthreaded, this runs the whole conversion before it returns.
  task->Start(threaded_, ThreadPriority);
}

void TZAvuzuZAR::WireTask(TFFmpeg& task) {
  task.OnTerminate = [this](TCustomFFmpeg& t) { TaskEnded(t); };
  task.OnProgress = [this](TCustomFFmpeg& t, int file, int frame, int fps, float quality, float bitrate, int64_t size,
                           int64_t duration, int64_t total) {
    if (!OnProgress) return;
    std::lock_guard lock(progressLock_);
    // progressInfo_ is one record shared by all tasks, and progressLock_ keeps another task from
    // overwriting it during a handler call.
    progressInfo_ = {IndexOf(t), file, frame, fps, quality, bitrate, size, duration, total};
    if (TriggerEventInMainThread) {
      MainThread::Synchronize([&] { OnProgress(this, &progressInfo_); });
    } else {
      OnProgress(this, &progressInfo_);
    }
  };
  task.OnPreviewBitmap = [this](TCustomFFmpeg& t, TBitmap24& bitmap, int frame, int64_t pts) {
    if (!OnPreviewBitmap) return;
    std::lock_guard lock(previewLock_);
    previewInfo_ = {IndexOf(t), &bitmap, frame, pts};
    if (TriggerEventInMainThread) {
      MainThread::Synchronize([&] { OnPreviewBitmap(this, previewInfo_); });
    } else {
      OnPreviewBitmap(this, previewInfo_);
    }
  };
  // The drawing hook runs on the converting thread in every mode.
  task.OnCustomHook = [this](TCustomFFmpeg& t, TBitmap24& bitmap, int frame, int64_t pts, bool& update,
                             bool& stopHook) {
    if (!OnCustomHook) return;
    std::lock_guard lock(hookLock_);
    // The current update and stopHook values go in, and after the handler they are copied back;
    // that is how the handler's choices reach the task.
    hookInfo_ = {IndexOf(t), &bitmap, frame, pts, update, stopHook, nullptr};
    {
      // The canvas stays locked only for the duration of the handler call.
      auto canvas = bitmap.LockCanvas();
      OnCustomHook(this, &hookInfo_);
    }
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
  };
  task.OnPlanarHook = [this](TCustomFFmpeg& t, TYuvFrame& planes, int frame, int64_t pts, bool& update,
                             bool& stopHook) {
    if (!OnCustomHook) return;
    std::lock_guard lock(hookLock_);
    // No bitmap is passed; the same OnCustomHook handler receives the YUV planes instead.
    hookInfo_ = {IndexOf(t), nullptr, frame, pts, update, stopHook, &planes};
    OnCustomHook(this, &hookInfo_);
    update = hookInfo_.Update;
    stopHook = hookInfo_.StopHook;
  };
}

void TZAvuzuZAR::TaskEnded(TCustomFFmpeg& task) {
  std::unique_lock lock(runLock_);
  DeliverTerminate(
      TTerminateInfo{IndexOf(task), task.Finished, task.Exception, task.ExceptionMsg, task.PartialFiles, task.Losses});
  ++endedCount_;
  // Example: with 3 tasks and parallelCount 2, the first end finds remainingToStart_ at 1 and
  // starts the third. Later ends find 0 and reach the count check.
  if (remainingToStart_ >= 1) {
    if (!threaded_) return;  // the unthreaded loop starts the next one
    // Released because StartNextTask takes runLock_ itself.
    lock.unlock();
    StartNextTask();
    return;
  }
  // allEnded_ keeps the whole-run notice from being sent twice.
  if (endedCount_ < static_cast<int>(tasks_.size()) || allEnded_) return;
  // Set before delivering, so that a handler of the notification may clear the list at once.
  allEnded_ = true;
  DeliverTerminate(TTerminateInfo{-1, true, false, {}, {}, {}});
}

void TZAvuzuZAR::DeliverTerminate(const TTerminateInfo& info) {
  if (!OnTerminate) return;
  if (!threaded_) {
    OnTerminate(this, info);
    return;
  }
  // The ending worker does not wait: a thread of its own carries a copy of the record. The
  // deliveries keep their order, so the closing notification comes after the last task's end.
  uint64_t ticket;
  {
    std::lock_guard lock(deliveriesLock_);
    // Tickets follow call order, and each thread waits until deliveriesDone_ equals its ticket, so
    // handlers run one at a time in that order.
    ticket = deliveriesStarted_++;
  }
  std::thread([this, info, ticket] {
    {
      std::unique_lock lock(deliveriesLock_);
      deliveriesChanged_.wait(lock, [&] { return deliveriesDone_ == ticket; });
    }
    try {
      OnTerminate(this, info);
    } catch (const std::exception& e) {
      // A handler's exception is logged rather than propagated, so the counter still advances and
      // later deliveries are not blocked.
      TFFLogger::Instance().Log(this, llError, e.what());
    }
    std::lock_guard lock(deliveriesLock_);
    ++deliveriesDone_;
    deliveriesChanged_.notify_all();
  }).detach();
}

void TZAvuzuZAR::Pause() {
  std::lock_guard lock(runLock_);
  for (auto& task : tasks_) {
    // Unthreaded, the running task occupies the calling thread, so only threaded runs are paused.
    if (task->Running && threaded_) task->Pause();
  }
}

void TZAvuzuZAR::Resume() {
  std::lock_guard lock(runLock_);
  // Resume is sent to every task, whether running or not.
  for (auto& task : tasks_) task->Resume();
}

void TZAvuzuZAR::Stop(bool wait) {
  std::vector<TFFmpeg*> tasks;
  {
    std::lock_guard lock(runLock_);
    // Zeroing this first keeps TaskEnded from starting more tasks. EndOrStop is then called
    // outside the lock.
    remainingToStart_ = 0;
    for (auto& task : tasks_) tasks.push_back(task.get());
  }
  for (TFFmpeg* task : tasks) task->EndOrStop(wait);
}

int TZAvuzuZAR::StopStarting() {
  std::vector<TFFmpeg*> unstarted;
  {
    std::lock_guard lock(runLock_);
    if (!working_ || remainingToStart_ <= 0) return 0;
    remainingToStart_ = 0;
    // nextTask_ is -1 before any start, so it is clamped to 0.
    for (size_t task = static_cast<size_t>(std::max(0, nextTask_)); task < tasks_.size(); ++task) {
      unstarted.push_back(tasks_[task].get());
    }
  }
  // Ended as Stop ends a task that never ran, so they are counted towards the all-ended notice.
  for (TFFmpeg* task : unstarted) task->EndOrStop(false);
  return static_cast<int>(unstarted.size());
}

void TZAvuzuZAR::SetPreview(bool value) {
  preview_ = value;
  ApplyFlags();
}

void TZAvuzuZAR::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  ApplyFlags();
}

void TZAvuzuZAR::ApplyFlags() {
  std::lock_guard lock(runLock_);
  // Flags are pushed to every task, including those already running.
  for (auto& task : tasks_) task->SetFlags((preview_ ? kFlagPreview : 0) | (previewBitmap_ ? kFlagPreviewBitmap : 0));
}

}  // namespace quillon
