#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// Time and size ahead of a batch, from the work done so far. Times are seconds of a steady clock
// given by the caller; paused time does not count as work. Media time is in microseconds.
//
// A file costs a while to open and then converts at a rate; both are measured on the files so far.
// The batch's time left is its media still to convert (each file weighted by its trimmed length)
// at that rate times the files running at once, plus the opening of each file not yet begun, and
// never less than the time left of a running file; a file's time left is its own remainder at its
// own rate. Not thread-safe: one thread feeds and
// reads it.
class TBatchEstimate {
public:
  // A batch of files whose lengths are lengthsUs (0 where unknown), up to filesAtOnce of them
  // converting at once, beginning now.
  void Begin(const std::vector<int64_t>& lengthsUs, double now, int filesAtOnce = 1);
  // A progress report of task: doneUs of totalUs converted (totalUs 0 or less: the length given
  // at Begin stands), bytes written so far.
  void Progress(int task, int64_t doneUs, int64_t totalUs, int64_t bytes, double now);
  // The task has ended in whatever way: nothing of it is left to do.
  void Ended(int task, double now);
  void Pause(double now);
  void Resume(double now);

  // Seconds left, or a negative value while too little is known.
  double FileSecondsLeft(int task, double now) const;
  double BatchSecondsLeft(double now) const;
  // The task's output size when it ends, at the bytes-per-media-second so far; -1 unknown.
  int64_t ProjectedBytes(int task) const;

private:
  struct TTask {
    int64_t LengthUs = 0;
    int64_t DoneUs = 0;
    int64_t Bytes = 0;
    bool Ended = false;
    bool Reported = false;
    // Work when a place to run was last free before the task's first report, and the first and
    // the latest report.
    double StartWork = 0;
    double FirstWork = 0;
    int64_t FirstDoneUs = 0;
    double LastWork = 0;
  };
  // Seconds of work (running, not paused) from Begin to now.
  double Work(double now) const;
  // Media microseconds a file converts per second of work, once it has begun; 0 unknown.
  double FileRate() const;
  double OwnRate(const TTask& t) const;
  // The seconds a file takes before its conversion shows, on average; 0 unknown.
  double OpeningSeconds(double rate) const;

  std::vector<TTask> tasks_;
  int filesAtOnce_ = 1;
  double begin_ = 0;
  double pausedSeconds_ = 0;
  bool paused_ = false;
  double pauseBegin_ = 0;
  double lastFreeWork_ = 0;  // when a task last ended (or the batch began)
};

// "1:05" or "1:02:05"; empty for a negative value.
std::string TimeLeftText(double seconds);
// "12.3 MB", "850 kB"; empty for a negative value.
std::string SizeText(int64_t bytes);

}  // namespace quillon
