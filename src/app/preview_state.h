#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// The preview pane's time form: t rounded to whole seconds (halves to the even second, below 0
// as 0) as hours without leading zeros, minutes and seconds in two digits: "1:02:05".
std::string PreviewTimeText(int64_t timeUs);
// What both time labels read while nothing plays.
inline constexpr const char* kPreviewTimeReset = "00:00:00";

// Which of the preview's buttons can be pressed.
struct TPreviewButtons {
  bool Play = true;
  bool Pause = false;
  bool Stop = false;
  bool Snap = false;
  bool operator==(const TPreviewButtons&) const = default;
};

// The preview's two flags, stopped and paused, and the buttons they enable.
class TPreviewState {
public:
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  const TPreviewButtons& Buttons() const { return buttons_; }

  // A file opened and plays.
  void Opened() { Set(false, false, {false, true, true, true}); }
  // Play while paused: playing again; Stop keeps its state.
  void Resumed() { Set(false, false, {false, true, buttons_.Stop, true}); }
  void PausedByUser() { Set(false, true, {true, false, true, true}); }
  // Stop, or the end of the file (which rewinds and holds the player paused).
  void Halted() { Set(true, false, {}); }

private:
  void Set(bool stopped, bool paused, TPreviewButtons buttons) {
    stopped_ = stopped;
    paused_ = paused;
    buttons_ = buttons;
  }
  bool stopped_ = true;
  bool paused_ = false;
  TPreviewButtons buttons_;
};

}  // namespace quillon
