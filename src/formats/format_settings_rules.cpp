/*
 * Turns a format's catalogue lists and the user's stored selections into what the format settings
 * window shows. It also holds the rules for keys typed into the value controls and for checking a
 * value when its control is left. LoadFormatSettings combines ReadChoiceLists with either
 * ReadUserSelections or the catalogue defaults, then enables each control by its group and its
 * list. EntryForText maps typed text back to a list entry.
 */
#include "formats/format_settings_rules.h"

#include <climits>

#include "formats/format_list.h"
#include "platform/text.h"

namespace quillon {

namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Empty text fails, and so does any character that is not an ASCII digit, including a sign or a
// blank.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(static_cast<char32_t>(c))) return false;
  }
  return true;
}

bool IsAsSource(std::string_view text) { return ToLowerAscii(Trim(text)) == "as source"; }

// A whole number of digits that fits an int.
std::optional<int> Count(std::string_view text) {
  long long value = 0;
  // Digits alone mean the value is never negative, and values above INT_MAX are refused.
  if (!IsDigits(text) || !IsWholeNumber(text, &value) || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

TLeaveCheck Invalid(const char* message) { return {false, message, std::nullopt}; }

// Rounds down to even and lifts zero to 2: 721 gives 720, and both 1 and 0 give 2.
int EvenSize(int value) {
  const int even = value - value % 2;
  return even == 0 ? 2 : even;
}

bool EnabledByList(TChoice choice, const TChoiceList& list) {
  if (!list) return false;
  const bool mayBeEmpty =
      choice == TChoice::VideoSize || choice == TChoice::VideoBitRate || choice == TChoice::FrameRate;
  return mayBeEmpty || !list->empty();
}

// A format the user never configured converts with the catalogue's default choices and
// letterboxed; the window shows just that.
TUserSelections UnconfiguredSelections(const IniFile& catalogue, int code) {
  TUserSelections selections;
  selections.Index = ReadDefaultSelections(catalogue, code);
  selections.ZoomEntry = ZoomEntryFromText("lbox");
  return selections;
}

}  // namespace

bool IsEditableChoice(TChoice choice) {
  return choice == TChoice::VideoSize || choice == TChoice::VideoBitRate || choice == TChoice::SampleRate ||
         choice == TChoice::AudioBitRate;
}

bool IsVideoChoice(TChoice choice) {
  return choice == TChoice::VideoSize || choice == TChoice::VideoBitRate || choice == TChoice::FrameRate ||
         choice == TChoice::VideoEncoder;
}

TFormatSettingsView LoadFormatSettings(const IniFile& catalogue, const IniFile& settings, int code) {
  const TPerChoice<TChoiceList> lists = ReadChoiceLists(catalogue, code);
  const TUserSelections selections = settings.SectionExists(FormatSectionName(code))
                                         ? ReadUserSelections(settings, code)
                                         : UnconfiguredSelections(catalogue, code);
  TFormatSettingsView view;
  // The video group depends only on the video encoder list having an entry, and the audio group
  // only on the audio encoder list having one.
  const auto hasEntries = [&](TChoice choice) { return lists[choice] && !lists[choice]->empty(); };
  view.VideoEnabled = hasEntries(TChoice::VideoEncoder);
  view.AudioEnabled = hasEntries(TChoice::AudioEncoder);
  for (TChoice choice : kAllChoices) {
    TChoiceControl& control = view.Controls[choice];
    if (lists[choice]) control.Entries = *lists[choice];
    const bool groupEnabled = IsVideoChoice(choice) ? view.VideoEnabled : view.AudioEnabled;
    control.Enabled = groupEnabled && EnabledByList(choice, lists[choice]);
    control.Text = selections.Text[choice];
    const int index = selections.Index[choice];
    // A stored index outside the entries leaves the control at kNoEntry.
    if (index >= 0 && index < static_cast<int>(control.Entries.size())) control.Selected = index;
    // Text exists only where the stored index was negative, so the text decides the selection:
    // text "800" with entries "512" and "800" selects entry 1, and text with no match stays
    // kNoEntry.
    if (control.Text) control.Selected = EntryForText(control.Entries, kNoEntry, *control.Text);
  }
  view.ZoomEntry = selections.ZoomEntry;
  return view;
}

int EntryForText(const std::vector<std::string>& entries, int current, std::string_view text) {
  // Checking the current entry first keeps it when several entries share the same text; the
  // comparison is exact and case-sensitive.
  if (current >= 0 && current < static_cast<int>(entries.size()) && entries[static_cast<size_t>(current)] == text) {
    return current;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == text) return static_cast<int>(i);
  }
  return kNoEntry;
}

bool FrameSizeKeyAccepted(std::string_view remainingText, char32_t key) {
  if (remainingText.empty() || IsDigit(key)) return true;
  // Only a lowercase "x" is accepted as the separator.
  return key == U'x' && remainingText.find('x') == std::string_view::npos;
}

bool NumericKeyAccepted(char32_t key) { return IsDigit(key); }

TLeaveCheck CheckFrameSize(std::string_view text) {
  // Matched after lowercasing, so text such as "As Source 720" passes too.
  if (ToLowerAscii(text).find("as source") != std::string::npos) return {};
  // The last "x" splits the text, so "1x2x3" leaves "1x2" as the width, which then fails Count.
  const size_t x = text.rfind('x');
  if (x == std::string_view::npos) return Invalid("Frame Size is not a valid value!");
  const std::optional<int> width = Count(text.substr(0, x));
  const std::optional<int> height = Count(text.substr(x + 1));
  if (!width || !height) return Invalid("Frame Size is not a valid value!");
  if (*width % 2 == 0 && *width != 0 && *height % 2 == 0 && *height != 0) return {};
  const std::string corrected = std::to_string(EvenSize(*width)) + "x" + std::to_string(EvenSize(*height));
  // The check fails but carries the correction: "721x480" yields "720x480", and "0x0" yields
  // "2x2".
  return {false, "Frame Size must be a multiple of 2.\nThe correct value:" + corrected, corrected};
}

TLeaveCheck CheckVideoBitRate(std::string_view text) {
  // Count holds 0 for "0", and a held value counts as true here, so a zero bit rate passes.
  if (IsAsSource(text) || Count(text)) return {};
  return Invalid("Video BitRate is not a valid value!");
}

TLeaveCheck CheckAudioBitRate(std::string_view text) {
  double value = 0;
  if (IsAsSource(text) || (IsNumber(text, &value) && value >= 0)) return {};
  return Invalid("Audio BitRate is not a valid value!");
}

TLeaveCheck CheckSampleRate(std::string_view text) {
  if (IsAsSource(text) || Count(text)) return {};
  return Invalid("Audio SampleRate is not a valid value!");
}

}  // namespace quillon
