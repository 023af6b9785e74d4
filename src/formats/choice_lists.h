#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace quillon {

// The nine choice lists of a format, in the order of their index keys ("iVideoSize" first).
enum class TChoice {
  VideoSize,
  VideoBitRate,
  FrameRate,
  VideoEncoder,
  SampleRate,
  AudioBitRate,
  Channel,
  Volume,
  AudioEncoder
};

inline constexpr std::size_t kChoiceCount = 9;
inline constexpr std::array<TChoice, kChoiceCount> kAllChoices = {
    TChoice::VideoSize,    TChoice::VideoBitRate, TChoice::FrameRate, TChoice::VideoEncoder, TChoice::SampleRate,
    TChoice::AudioBitRate, TChoice::Channel,      TChoice::Volume,    TChoice::AudioEncoder};

// One value for each of the nine choice lists.
template <typename T>
struct TPerChoice {
  std::array<T, kChoiceCount> Items{};

  T& operator[](TChoice choice) { return Items[static_cast<std::size_t>(choice)]; }
  const T& operator[](TChoice choice) const { return Items[static_cast<std::size_t>(choice)]; }
};

// "VideoSize": the list's key in the catalogue.
const char* ChoiceListKey(TChoice choice);
// "iVideoSize": the selected or default entry, in both files.
const char* ChoiceIndexKey(TChoice choice);
// "paraVideoSize" for the five controls that also take typed text (frame size, both bit rates,
// frame rate, sample rate); null for the others.
const char* ChoiceValueKey(TChoice choice);

// The entries of a choice list; no list at all where the catalogue says "null" (or lacks the key).
using TChoiceList = std::optional<std::vector<std::string>>;

// Entries are cut at every comma, blanks included in them: "a,,b," gives "a", "", "b", "".
// An empty value gives a list without entries.
TChoiceList SplitChoiceList(std::string_view value);

// The nine lists of a format's catalogue section.
TPerChoice<TChoiceList> ReadChoiceLists(const IniFile& catalogue, int code);

// The catalogue's default entry of each list (the Default button); 0 where missing.
TPerChoice<int> ReadDefaultSelections(const IniFile& catalogue, int code);

// What the settings window shows for a format from the user settings file.
struct TUserSelections {
  // The stored entry of each list, 0 where missing; negative means none.
  TPerChoice<int> Index;
  // For an editable control whose index is negative: the text the user typed, or the window's
  // default when the value key is missing. Empty for every other control.
  TPerChoice<std::optional<std::string>> Text;
  // The zoom entry, as ZoomEntryFromText gives it from "paraZoom" (default "full").
  std::optional<int> ZoomEntry;
};

TUserSelections ReadUserSelections(const IniFile& settings, int code);

}  // namespace quillon
