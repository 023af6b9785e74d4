/*
 * Maps each of the nine choices to its INI key names through a table indexed by the enum's value,
 * and reads a format's choice lists, default indices and saved selections from the section
 * FormatSectionName names for its code. Lists and default indices come from the catalogue file.
 * ReadUserSelections reads the same index keys from the user's settings file, plus typed text for
 * the editable controls.
 */
#include "formats/choice_lists.h"

#include "formats/format_list.h"
#include "formats/profile_translations.h"

namespace quillon {

namespace {

struct TChoiceKeys {
  const char* List;
  const char* Index;
  const char* Value;          // null: the control takes no typed text
  const char* WindowDefault;  // what the window shows when the value key is missing
};

// In TChoice order.
constexpr std::array<TChoiceKeys, kChoiceCount> kChoiceKeys = {{
    {"VideoSize", "iVideoSize", "paraVideoSize", "320x240"},
    {"VideoBitRate", "iVideoBitRate", "paraVideoBitRate", "800"},
    {"FrameRate", "iFrameRate", "paraFrameRate", "25"},
    {"VideoEncoder", "iVideoEncoder", nullptr, nullptr},
    {"SampleRate", "iSampleRate", "paraSampleRate", "44100"},
    {"AudioBitRate", "iAudioBitRate", "paraAudioBitRate", "96"},
    {"Channel", "iChannel", nullptr, nullptr},
    {"Volume", "iVolume", nullptr, nullptr},
    {"AudioEncoder", "iAudioEncoder", nullptr, nullptr},
}};

// Casts the enum to an index into kChoiceKeys, so the table's rows must follow the enum's order
// and count.
const TChoiceKeys& KeysOf(TChoice choice) { return kChoiceKeys[static_cast<std::size_t>(choice)]; }

}  // namespace

const char* ChoiceListKey(TChoice choice) { return KeysOf(choice).List; }
const char* ChoiceIndexKey(TChoice choice) { return KeysOf(choice).Index; }
const char* ChoiceValueKey(TChoice choice) { return KeysOf(choice).Value; }

TChoiceList SplitChoiceList(std::string_view value) {
  // The literal "null" means no list at all, and ReadChoiceLists passes it as the default for a
  // missing key, so a missing key also gives no list.
  if (value == "null") return std::nullopt;
  std::vector<std::string> entries;
  if (value.empty()) return entries;
  std::string current;
  for (char c : value) {
    if (c != ',') {
      current += c;
      continue;
    }
    entries.push_back(current);
    current.clear();
  }
  // The text after the last comma is always kept, so "320x240,640x480" gives two entries and a
  // trailing comma adds an empty one; entries are never trimmed.
  entries.push_back(current);
  return entries;
}

TPerChoice<TChoiceList> ReadChoiceLists(const IniFile& catalogue, int code) {
  const std::string section = FormatSectionName(code);
  TPerChoice<TChoiceList> lists;
  for (TChoice choice : kAllChoices) {
    lists[choice] = SplitChoiceList(catalogue.ReadString(section, ChoiceListKey(choice), "null"));
  }
  return lists;
}

TPerChoice<int> ReadDefaultSelections(const IniFile& catalogue, int code) {
  const std::string section = FormatSectionName(code);
  TPerChoice<int> indices;
  for (TChoice choice : kAllChoices) indices[choice] = catalogue.ReadInteger(section, ChoiceIndexKey(choice), 0);
  return indices;
}

TUserSelections ReadUserSelections(const IniFile& settings, int code) {
  const std::string section = FormatSectionName(code);
  TUserSelections selections;
  for (TChoice choice : kAllChoices) {
    const int index = settings.ReadInteger(section, ChoiceIndexKey(choice), 0);
    selections.Index[choice] = index;
    const TChoiceKeys& keys = KeysOf(choice);
    // Typed text is read only for a negative index on a choice with a value key; a missing value
    // key yields the window's default, e.g. "800" for the video bit rate.
    if (index < 0 && keys.Value) selections.Text[choice] = settings.ReadString(section, keys.Value, keys.WindowDefault);
  }
  selections.ZoomEntry = ZoomEntryFromText(settings.ReadString(section, "paraZoom", "full"));
  return selections;
}

}  // namespace quillon
