#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/file_record.h"

namespace quillon {

// The trim window's rules, without a display. Times are microseconds.

// "%.2d:%.2d:%.2d.%.3d": hours (not limited to two digits), minutes, seconds, milliseconds, each
// by truncating division.
std::string TrimTimeText(int64_t timeUs);

// What OK stores, and the whole seconds the Trimmed Length column then shows (none when the
// range was empty).
struct TTrimCommit {
  int64_t TrimStart = 0;
  int64_t TrimLength = 0;
  std::optional<int64_t> ShownLengthUs;
};

// The chosen range of one file. Start and End stay as set; OK decides what of them is valid.
class TTrimRange {
public:
  // The player opened the file: its duration (-1 when unknown), and an empty range.
  void Opened(int64_t durationUs);
  // The record's range, once the file opened: Start from TrimStart when it is not negative, End
  // from TrimStart + TrimLength when the length is above 0, else the duration.
  void Load(const TlvFilesRecord& record);
  // The player's position; at 0 or before nothing changes (false).
  bool SetStart(int64_t positionUs);
  bool SetEnd(int64_t positionUs);
  void Reset();

  int64_t DurationUs() const { return durationUs_; }
  int64_t StartUs() const { return startUs_; }
  int64_t EndUs() const { return endUs_; }

  // A range that is not valid falls back to the whole file; a length within a millisecond of
  // nothing or of the whole duration is stored as 0, meaning up to the end.
  TTrimCommit Commit() const;

private:
  int64_t durationUs_ = 0;
  int64_t startUs_ = 0;
  int64_t endUs_ = 0;
};

// A position slider's place for a time: maximum * time div duration (0 without a duration).
int SliderPositionOf(int64_t timeUs, int maximum, int64_t durationUs);
// The time a slider place stands for: position / maximum * duration, truncated.
int64_t TimeAtSlider(int position, int maximum, int64_t durationUs);

}  // namespace quillon
