/*
 * Keeps the trim window's range as plain microsecond values and turns it into what OK stores.
 * Opened sets the duration and clears the range, Load then applies a saved record, and SetStart,
 * SetEnd and Reset change it. Commit checks the range only at the end. Helpers format times and
 * map between times and slider places.
 */
#include "app/trim_rules.h"

#include <algorithm>

#include "platform/text.h"

namespace quillon {

namespace {

constexpr int64_t kOneMillisecondUs = 1000;

}  // namespace

std::string TrimTimeText(int64_t timeUs) {
  const int64_t seconds = timeUs / 1000000;
  // Example: 3723456789 µs is 3723 s, giving 01:02:03.456.
  return Format("%.2lld:%.2d:%.2d.%.3d", static_cast<long long>(seconds / 60 / 60), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), static_cast<int>(timeUs % 1000000 * 1000 / 1000000));
}

void TTrimRange::Opened(int64_t durationUs) {
  durationUs_ = durationUs;
  startUs_ = 0;
  endUs_ = 0;
}

void TTrimRange::Load(const TlvFilesRecord& record) {
  if (record.TrimStart >= 0) startUs_ = record.TrimStart;
  // Load must come after Opened: a record without a length takes its end from the duration Opened
  // stored.
  endUs_ = record.TrimLength > 0 ? record.TrimStart + record.TrimLength : durationUs_;
}

bool TTrimRange::SetStart(int64_t positionUs) {
  if (positionUs <= 0) return false;
  startUs_ = positionUs;
  return true;
}

bool TTrimRange::SetEnd(int64_t positionUs) {
  if (positionUs <= 0) return false;
  endUs_ = positionUs;
  return true;
}

void TTrimRange::Reset() {
  startUs_ = 0;
  endUs_ = durationUs_;
}

TTrimCommit TTrimRange::Commit() const {
  const bool valid = startUs_ >= 0 && endUs_ > 0 && startUs_ < endUs_ && endUs_ <= durationUs_;
  // An invalid range falls back to the whole duration; with an unknown duration of -1 the length
  // is not positive, and the commit stays empty.
  const int64_t length = valid ? endUs_ - startUs_ : durationUs_;
  TTrimCommit commit;
  if (length <= 0) return commit;
  commit.TrimStart = startUs_ > 0 ? startUs_ : 0;
  const bool wholeFile =
      length < kOneMillisecondUs || durationUs_ - length < kOneMillisecondUs || length == durationUs_;
  commit.TrimLength = wholeFile ? 0 : length;
  commit.ShownLengthUs = length;
  return commit;
}

int SliderPositionOf(int64_t timeUs, int maximum, int64_t durationUs) {
  if (durationUs <= 0) return 0;
  // Wider than 64 bits: a long file's microseconds times a slider's width would overflow.
  const long double position = static_cast<long double>(maximum) * static_cast<long double>(timeUs) / durationUs;
  return static_cast<int>(std::clamp<long double>(position, 0, maximum));
}

int64_t TimeAtSlider(int position, int maximum, int64_t durationUs) {
  if (maximum <= 0 || durationUs <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(position) / maximum * static_cast<double>(durationUs));
}

}  // namespace quillon
