#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/choice_lists.h"
#include "formats/profile_translations.h"
#include "platform/ini_file.h"

namespace quillon {

// What the format settings window shows in one of its nine choice controls.
struct TChoiceControl {
  std::vector<std::string> Entries;
  bool Enabled = true;
  int Selected = kNoEntry;
  // Text the user typed earlier, shown instead of an entry; a stored value the control keeps.
  std::optional<std::string> Text;
};

struct TFormatSettingsView {
  TPerChoice<TChoiceControl> Controls;
  // The zoom entry, or no value when the stored text leaves the control as it was.
  std::optional<int> ZoomEntry;
  bool VideoEnabled = true;  // frame size, both video lists and zoom
  bool AudioEnabled = true;  // sample rate, channel, volume, audio encoder and audio bit rate
};

// The frame size, both bit rates and the sample rate take typed values.
bool IsEditableChoice(TChoice choice);
bool IsVideoChoice(TChoice choice);

// A format's lists from the catalogue and the user's selections from the settings file; for a
// format without a section there, the catalogue's default selections and "Letterbox", as the
// batch converts it. The video
// group is enabled while the format lists a video encoder, the audio group while it lists an audio
// encoder; within a group, a list the catalogue marks "null" (and, but for frame size, video bit
// rate and frame rate, an empty one) stays disabled.
TFormatSettingsView LoadFormatSettings(const IniFile& catalogue, const IniFile& settings, int code);

// The entry a control's text stands for: the current entry when its text is that, else the first
// entry with exactly that text, else kNoEntry (typed text).
int EntryForText(const std::vector<std::string>& entries, int current, std::string_view text);

// Typed keys. Only printable characters are judged; editing keys always pass.
// The frame size accepts digits, and one "x" while the text that stays has none; any character
// while the field is empty.
bool FrameSizeKeyAccepted(std::string_view remainingText, char32_t key);
// Bit rates and the sample rate take digits only; anything else is answered with this message.
bool NumericKeyAccepted(char32_t key);
inline constexpr const char* kNumericalMessage = "Please enter numerical.";

// What leaving a value control finds.
struct TLeaveCheck {
  bool Valid = true;
  std::string Message;
  // The frame size with both numbers made even: shown in a box captioned "Input Error!" and put
  // into the control in place of what was typed.
  std::optional<std::string> Corrected;
};
inline constexpr const char* kInputErrorCaption = "Input Error!";

// "as source" anywhere in the text, or width "x" height in whole positive numbers; odd or zero
// numbers are cut to even ones (0 becomes 2).
TLeaveCheck CheckFrameSize(std::string_view text);
// "as source" or a whole number.
TLeaveCheck CheckVideoBitRate(std::string_view text);
// "as source" or a whole or decimal number.
TLeaveCheck CheckAudioBitRate(std::string_view text);
// "as source" or a whole number.
TLeaveCheck CheckSampleRate(std::string_view text);

}  // namespace quillon
