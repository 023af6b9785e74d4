/*
 * Drives one task's run: starts it on the calling thread or on a worker, runs an optional first
 * pass before the transcode, closes outputs according to how the run ended, and reports the end
 * once. A claim held under runMutex_ (None, Started, Ended) settles a start that races a stop or
 * an end. workerActive_ with runEnded_ lets Stop wait, and joinMutex_ guards the join. Pause and
 * Resume gate the run through pauseMutex_ and pass on to FirstPass, and Reset returns the task to
 * its unclaimed state.
 */
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "engine/logger.h"
#include "engine/output_files.h"
#include "engine/pipeline.h"
#include "engine/rgb_conversion.h"
#include "engine/utils.h"
#include "platform/file_system.h"
#include "platform/main_thread.h"

namespace quillon {

namespace {

// The worker's own scheduling: idle, or a niceness above the process's.
void ApplyPriority(TThreadPriority priority) {
  // SYS_gettid gives this thread's kernel id, so setpriority with PRIO_PROCESS sets this thread's
  // niceness (to 5 or 10) rather than the whole process's.
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  switch (priority) {
    case tpIdle: {
      sched_param param{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
      return;
    }
    case tpNormal: return;
    case tpLower: ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5); return;
    case tpLowest: ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10); return;
  }
}

}  // namespace

// One mutex shared by every task, guarding the flags and the preview objects.
std::mutex& FlagsLock() {
  static std::mutex lock;
  return lock;
}

TCustomFFmpeg::TCustomFFmpeg() = default;

TCustomFFmpeg::~TCustomFFmpeg() {
  Stop(true);
  CloseAll();
}

// Returns true only when a worker thread was started; a run on the calling thread has already
// ended by the time this returns false.
bool TCustomFFmpeg::Start(bool threaded, TThreadPriority priority) {
  std::unique_lock lock(runMutex_);
  // A stop that ended the task before it started wins: it has reported the end already.
  if (claim_ != TRunClaim::None) return false;
  const char* missing = OutputFiles.empty() ? "At least one output file must be specified"
                        : InputFiles.empty() ? "At least one input file must be specified"
                                             : nullptr;
  if (missing) {
    // The task counts as ended, so a later EndOrStop does not report its end a second time.
    claim_ = TRunClaim::Ended;
    lock.unlock();
    CloseAll();
    RecordException(missing);
    End();
    return false;
  }
  claim_ = TRunClaim::Started;
  Running = true;
  Finished = false;
  if (!threaded) {
    lock.unlock();
    Run();
    return false;
  }
  // Marked active before a stop can look, so that Stop(true) waits for this worker.
  workerActive_ = true;
  worker_ = std::thread([this, priority] {
    ApplyPriority(priority);
    Run();
    // Cleared under runMutex_ so that a waiting Stop sees the change together with the
    // notification.
    std::lock_guard done(runMutex_);
    workerActive_ = false;
    runEnded_.notify_all();
  });
  workerId_ = worker_.get_id();
  return true;
}

bool TCustomFFmpeg::RunFirstPass() {
  TCustomFFmpeg& first = *FirstPass;
  first.ProgressIntervalUs = ProgressIntervalUs;
  // The first pass is the first half of the task's progress; its own final report is no end.
  const TTaskProgressCallback report = OnProgress;
  // Each report of the first pass is halved against the total: with a total of 100 s and the first
  // pass at 40 s, 20 s is reported.
  first.OnProgress = [this, report](TCustomFFmpeg&, int file, int frame, int fps, float quality, float bitrate,
                                    int64_t, int64_t duration, int64_t total) {
    if (!report || file < 0) return;
    report(*this, file, frame, fps, quality, bitrate, 0, total > 0 ? duration / 2 : duration, total);
  };
  {
    std::lock_guard lock(runMutex_);
    // Claimed directly rather than through Start, so it runs on this thread with this task's stop
    // and pause state copied in.
    first.claim_ = TRunClaim::Started;
  }
  first.Running = true;
  if (StopRequested) first.StopRequested = true;
  if (paused_) first.Pause();
  first.Run();
  if (first.Exception) {
    RecordException("First pass: " + first.ExceptionMsg);
    return false;
  }
  // The transcode follows only a first pass that finished and was not stopped.
  return first.Finished && !StopRequested;
}

void TCustomFFmpeg::RemovePassLogs() {
  if (PassLogPrefix.empty()) return;
  // The prefix splits at its last slash into a folder and a name start: "logs/enc" searches "logs"
  // and removes every file there whose name begins with "enc"; with no slash the current folder is
  // searched.
  const size_t slash = PassLogPrefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : PassLogPrefix.substr(0, slash);
  const std::string stem = slash == std::string::npos ? PassLogPrefix : PassLogPrefix.substr(slash + 1);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) == 0) DeleteFile(entry.path().string());
  }
}

void TCustomFFmpeg::Run() {
  Finished = false;
  Losses.clear();
  bool measured = true;
  TTaskProgressCallback report = OnProgress;
  if (FirstPass) {
    try {
      measured = RunFirstPass();
    } catch (const std::exception& e) {
      RecordException(std::string("First pass: ") + e.what());
      measured = false;
    }
    if (report) {
      // The second pass fills the upper half: at 40 s of a 100 s total it reports 50 + 20 = 70 s.
      OnProgress = [report](TCustomFFmpeg& task, int file, int frame, int fps, float quality, float bitrate,
                            int64_t size, int64_t duration, int64_t total) {
        report(task, file, frame, fps, quality, bitrate, size, total > 0 ? total / 2 + duration / 2 : duration, total);
      };
    }
  }
  try {
    // A failed or stopped first pass skips the transcode but still goes through the closing steps
    // below.
    if (measured) {
      TTranscodeRun run(*this);
      run.Transcode();
    }
  } catch (const std::exception& e) {
    RecordException(e.what());
  }
  if (FirstPass) {
    OnProgress = report;
    RemovePassLogs();
  }
  // Each closing step catches on its own, so that End is still reached after a failure in any of
  // them.
  try {
    // An error discards the outputs, a natural end keeps them, and a stopped run keeps those that
    // got frames.
    CloseOutputs(Exception ? TOutputFate::Discard : Finished ? TOutputFate::Keep : TOutputFate::KeepPartial);
  } catch (const std::exception& e) {
    RecordException(e.what());
  }
  try {
    CloseAll();
  } catch (const std::exception& e) {
    RecordException(e.what());
  }
  End();
}

void TCustomFFmpeg::RecordException(const std::string& msg) {
  TFFLogger::Instance().Log(this, llQuiet, msg);
  Exception = true;
  ExceptionMsg = msg;
  Finished = false;  // an error is no natural end
}

void TCustomFFmpeg::End() {
  Running = false;
  Terminated = true;
  // OnTerminate runs at most once until Reset clears endReported_, while Running and Terminated
  // are set on every call.
  if (endReported_.exchange(true)) return;
  if (OnTerminate) {
    try {
      OnTerminate(*this);
    } catch (const std::exception& e) {
      TFFLogger::Instance().Log(this, llError, e.what());
    }
  }
}

void TCustomFFmpeg::Stop(bool wait) {
  StopRequested = true;
  if (FirstPass) FirstPass->StopRequested = true;
  // Resume wakes a run blocked in WaitWhilePaused, which also returns once StopRequested is set.
  Resume();
  std::unique_lock lock(runMutex_);
  const bool onWorker = workerId_ == std::this_thread::get_id();
  // A stop called from the worker itself returns at once, since the worker would otherwise wait
  // for itself.
  if (!wait || onWorker) return;
  // The worker may be waiting for a call marshalled to this thread: keep them flowing.
  const bool onMainThread = MainThread::IsMainThread();
  while (workerActive_) {
    if (runEnded_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !workerActive_; })) break;
    if (!onMainThread) continue;
    lock.unlock();
    MainThread::CheckSynchronize();
    lock.lock();
  }
  lock.unlock();
  std::lock_guard joining(joinMutex_);
  if (worker_.joinable()) worker_.join();
}

void TCustomFFmpeg::EndOrStop(bool wait) {
  {
    std::lock_guard lock(runMutex_);
    if (claim_ == TRunClaim::Ended) return;
    if (claim_ == TRunClaim::None) {
      // A task that never ran still reports its end, from a thread of its own as a run would,
      // with its files closed first (an output it never wrote to goes).
      claim_ = TRunClaim::Ended;
      // This thread does not set workerActive_, so a waiting Stop below skips its wait loop and
      // goes straight to the join.
      worker_ = std::thread([this] {
        CloseAll();
        End();
      });
      workerId_ = worker_.get_id();
    }
  }
  Stop(wait);
}

bool TCustomFFmpeg::Started() const {
  std::lock_guard lock(runMutex_);
  return claim_ == TRunClaim::Started;
}

void TCustomFFmpeg::Pause() {
  if (FirstPass) FirstPass->Pause();
  std::lock_guard lock(pauseMutex_);
  paused_ = true;
}

void TCustomFFmpeg::Resume() {
  if (FirstPass) FirstPass->Resume();
  std::lock_guard lock(pauseMutex_);
  paused_ = false;
  pauseChanged_.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused() {
  std::unique_lock lock(pauseMutex_);
  pauseChanged_.wait(lock, [this] { return !paused_ || StopRequested; });
}

void TCustomFFmpeg::SetFlags(uint8_t flags) {
  std::lock_guard lock(FlagsLock());
  // Turning preview off drops the previewer, so turning it on again starts a new one.
  if ((flags_ & kFlagPreview) && !(flags & kFlagPreview)) Previewer.reset();
  flags_ = flags;
}

uint8_t TCustomFFmpeg::Flags() const {
  std::lock_guard lock(FlagsLock());
  return flags_;
}

void TCustomFFmpeg::CloseOutputs(TOutputFate fate) {
  std::vector<std::shared_ptr<TOutputFile>> outputs;
  for (const auto& output : OutputFiles) {
    // Adjacent equal pointers collapse into one, so a shared output is closed and settled once.
    if (outputs.empty() || outputs.back() != output) outputs.push_back(output);  // joined slots share one
  }
  OutputFiles.clear();
  OutputCodecs.clear();
  // Every file is closed before any gets a name: one that cannot be written out fails them all.
  std::string failure;
  for (const auto& output : outputs) {
    const int error = CloseOutputWriting(*output);
    // Only the first write error is kept, and none is recorded when the outputs are being
    // discarded anyway.
    if (error < 0 && fate != TOutputFate::Discard && failure.empty()) failure = WriteErrorText(output->FileName, error);
  }
  if (!failure.empty()) fate = TOutputFate::Discard;
  // The source's modification time, for outputs that keep it.
  struct stat source {};
  // Dates are taken only from a first input that is a regular file stat can read; any other source
  // leaves the outputs with their own times.
  const bool sourceDated = Opt.KeepDates && !InputFiles.empty() && InputFiles.front().Context &&
                           ::stat(FromLibraryName(InputFiles.front().Context->url).c_str(), &source) == 0 &&
                           S_ISREG(source.st_mode);
  for (const auto& output : outputs) {
    // A stopped run discards each output that got no frames and keeps the others as partial files.
    const TOutputFate own = fate == TOutputFate::KeepPartial && !output->FramesWritten ? TOutputFate::Discard : fate;
    if (own == TOutputFate::Keep && sourceDated && !output->WritePath.empty()) {
      // UTIME_OMIT leaves the access time alone and sets only the modification time.
      const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
      ::utimensat(AT_FDCWD, output->WritePath.c_str(), times, 0);  // a file system without times keeps its own
    }
    std::string partial;
    const std::string error = SettleOutput(*output, own, &partial);
    if (!error.empty() && failure.empty()) failure = error;
    if (!partial.empty()) PartialFiles.push_back(partial);
  }
  if (!failure.empty()) throw FFmpegException(failure);
}

void TCustomFFmpeg::CloseAll() {
  // Without the engine's libraries loaded, none of the release steps below run.
  if (!FFmpegLoader().AllLoaded(kEngineSet)) return;
  if (FirstPass) FirstPass->CloseAll();
  try {
    // Outputs still open at this point are discarded, and errors are logged rather than thrown so
    // that the rest is still released.
    CloseOutputs(TOutputFate::Discard);
  } catch (const std::exception& e) {
    TFFLogger::Instance().Log(this, llError, e.what());
  }
  ReleaseInputViews();
  InputFiles.clear();
  InputCodecs.clear();
  if (VstatsFile) {
    std::fclose(VstatsFile);
    VstatsFile = nullptr;
  }
  Opt.VideoHooks.ReleaseAll();
  HookPicture.reset();
  std::lock_guard lock(FlagsLock());
  PreviewPicture.reset();
  Previewer.reset();
  LastPreviewUs = 0;
}

void TCustomFFmpeg::Reset() {
  CloseAll();
  TotalDuration = -1;
  Join = false;
  UseFilterGraph = false;
  CustomHook = false;
  LastErrorText.clear();
  PartialFiles.clear();
  StopRequested = false;
  Finished = false;
  Terminated = false;
  {
    std::lock_guard lock(runMutex_);
    // Back to None, so that the next Start can claim the run and the next end is reported again.
    claim_ = TRunClaim::None;
  }
  endReported_ = false;
  Opt.Reset();
}

}  // namespace quillon
