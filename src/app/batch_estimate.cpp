/*
 * Estimates the time and size left in a batch from per-task progress and a work clock that stops
 * during pauses. Begin resets everything. Progress, Ended, Pause and Resume must then be fed in
 * time order from the same clock. Rates are media microseconds per second of work, measured from
 * each task's first report, so the cost of opening a file stays out of them. OpeningSeconds turns
 * that cost into a per-file average, which BatchSecondsLeft adds for each file not yet reported.
 */
#include "app/batch_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

// Below this much work a rate is mostly the cost of opening the files.
constexpr double kFirstWorkSeconds = 0.1;

}  // namespace

void TBatchEstimate::Begin(const std::vector<int64_t>& lengthsUs, double now, int filesAtOnce) {
  tasks_.assign(lengthsUs.size(), TTask{});
  // Negative lengths are taken as 0, meaning unknown.
  for (size_t i = 0; i < lengthsUs.size(); ++i) tasks_[i].LengthUs = std::max<int64_t>(0, lengthsUs[i]);
  // At least one file at once, so BatchSecondsLeft never divides by zero.
  filesAtOnce_ = std::max(1, filesAtOnce);
  begin_ = now;
  pausedSeconds_ = 0;
  paused_ = false;
  // With 0 here, the first tasks measure their opening from the start of the batch.
  lastFreeWork_ = 0;
}

void TBatchEstimate::Progress(int task, int64_t doneUs, int64_t totalUs, int64_t bytes, double now) {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  TTask& t = tasks_[static_cast<size_t>(task)];
  // Only a positive totalUs replaces the length. DoneUs is then clamped to 0 through the length,
  // or only kept from going below 0 while the length is unknown.
  if (totalUs > 0) t.LengthUs = totalUs;
  t.DoneUs = std::clamp<int64_t>(doneUs, 0, t.LengthUs > 0 ? t.LengthUs : std::max<int64_t>(0, doneUs));
  t.Bytes = bytes;
  t.LastWork = Work(now);
  // Only the first report sets the starting points; later reports move only DoneUs, Bytes,
  // LastWork and the length.
  if (t.Reported) return;
  t.Reported = true;
  // The task is taken to have begun when a place last became free, at the latest Ended or at
  // Begin.
  t.StartWork = lastFreeWork_;
  t.FirstWork = t.LastWork;
  t.FirstDoneUs = t.DoneUs;
}

void TBatchEstimate::Ended(int task, double now) {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  tasks_[static_cast<size_t>(task)].Ended = true;
  // The next task to report for the first time measures its opening from here.
  lastFreeWork_ = Work(now);
}

void TBatchEstimate::Pause(double now) {
  if (paused_) return;
  paused_ = true;
  pauseBegin_ = now;
}

void TBatchEstimate::Resume(double now) {
  if (!paused_) return;
  paused_ = false;
  // A pause's length is added only on Resume; while paused, Work stands still at pauseBegin_.
  pausedSeconds_ += std::max(0.0, now - pauseBegin_);
}

double TBatchEstimate::Work(double now) const {
  const double until = paused_ ? pauseBegin_ : now;
  // Example: a batch begun at 10 with 5 s paused in all gives, at now = 40, 40 - 10 - 5 = 25 s of
  // work.
  return std::max(0.0, until - begin_ - pausedSeconds_);
}

double TBatchEstimate::OwnRate(const TTask& t) const {
  const double work = t.LastWork - t.FirstWork;
  const double doneUs = static_cast<double>(t.DoneUs - t.FirstDoneUs);
  // Needs at least 0.1 s of work since the first report and some progress; otherwise 0. Example:
  // 5000000 µs done over 2 s of work gives 2500000 µs per second.
  return work >= kFirstWorkSeconds && doneUs > 0 ? doneUs / work : 0;
}

double TBatchEstimate::FileRate() const {
  double work = 0, doneUs = 0;
  // Pools the work and progress of every reported task, so two files running side by side each add
  // their own seconds.
  for (const TTask& t : tasks_) {
    if (!t.Reported) continue;
    work += t.LastWork - t.FirstWork;
    doneUs += static_cast<double>(t.DoneUs - t.FirstDoneUs);
  }
  return work >= kFirstWorkSeconds && doneUs > 0 ? doneUs / work : 0;
}

double TBatchEstimate::OpeningSeconds(double rate) const {
  double sum = 0;
  int count = 0;
  for (const TTask& t : tasks_) {
    if (!t.Reported) continue;
    // What the first report had converted took time too: it is not opening.
    sum += std::max(0.0, t.FirstWork - t.StartWork - static_cast<double>(t.FirstDoneUs) / rate);
    ++count;
  }
  return count ? sum / count : 0;
}

double TBatchEstimate::FileSecondsLeft(int task, double) const {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return -1;
  const TTask& t = tasks_[static_cast<size_t>(task)];
  if (t.Ended) return 0;
  // An unreported task or one of unknown length has no estimate yet.
  if (!t.Reported || t.LengthUs <= 0) return -1;
  // Too early for the file's own rate: the files' rate so far stands in.
  double rate = OwnRate(t);
  if (rate <= 0) rate = FileRate();
  return rate > 0 ? static_cast<double>(t.LengthUs - t.DoneUs) / rate : -1;
}

double TBatchEstimate::BatchSecondsLeft(double now) const {
  double leftUs = 0;
  int unstarted = 0;
  for (const TTask& t : tasks_) {
    if (t.Ended) continue;
    leftUs += static_cast<double>(std::max<int64_t>(0, t.LengthUs - t.DoneUs));
    if (!t.Reported) ++unstarted;
  }
  // Nothing left and every file begun: the batch is done.
  if (leftUs <= 0 && unstarted == 0) return 0;
  const double rate = FileRate();
  if (rate <= 0) return -1;
  // Example: 60000000 µs left at 2000000 µs/s, one unstarted file with 1.5 s of opening, and 2
  // files at once give (30 + 1.5) / 2 = 15.75 s.
  double seconds = (leftUs / rate + unstarted * OpeningSeconds(rate)) / filesAtOnce_;
  // Files at once share the work only while there are several: the batch lasts at least as long
  // as its slowest running file.
  for (size_t task = 0; task < tasks_.size(); ++task) {
    // Tasks without an estimate return -1, which never raises the maximum.
    seconds = std::max(seconds, FileSecondsLeft(static_cast<int>(task), now));
  }
  return seconds;
}

int64_t TBatchEstimate::ProjectedBytes(int task) const {
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return -1;
  const TTask& t = tasks_[static_cast<size_t>(task)];
  if (t.Ended) return t.Bytes;
  // An ended task reports the bytes it actually wrote; otherwise at least some progress, a length
  // and bytes are needed to project.
  if (t.DoneUs <= 0 || t.LengthUs <= 0 || t.Bytes <= 0) return -1;
  // Scales the bytes so far by length over done. Example: 2000000 bytes at 2 s of a 10 s file
  // gives 10000000.
  return static_cast<int64_t>(std::llround(static_cast<double>(t.Bytes) * static_cast<double>(t.LengthUs) /
                                           static_cast<double>(t.DoneUs)));
}

std::string TimeLeftText(double seconds) {
  if (seconds < 0) return "";
  const long long whole = std::llround(seconds);
  char text[32];
  // Hours appear only from 3600 s on. Example: 3725 s gives 1:02:05, and 65 s gives 1:05.
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string SizeText(int64_t bytes) {
  if (bytes < 0) return "";
  char text[32];
  // Decimal units. From 1000000 bytes up the size is in MB with one decimal; below that it is in
  // whole kB, truncated, so 850999 bytes gives 850 kB.
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%lld kB", static_cast<long long>(bytes / 1000));
  }
  return text;
}

}  // namespace quillon
