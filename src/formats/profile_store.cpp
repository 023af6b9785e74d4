/*
 * Saves and reads the per-format sections of the user's settings file, taking defaults from the
 * catalogue file's section of the same name. SaveUserChoices writes what the settings window
 * chose, then marks the format as selected. ReadJobProfile builds the values a conversion uses:
 * unconfigured sections and every format with a code of 100 or more start from the catalogue
 * defaults and take stored keys on top, while configured group-0 formats read stored keys with
 * fixed fallbacks. Loudness, rate-control and deinterlace values are checked as they are read, and
 * values outside what is allowed revert to defaults.
 */
#include "formats/profile_store.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "formats/format_list.h"
#include "platform/text.h"

namespace quillon {

namespace {

void WriteIfKnown(IniFile& settings, const std::string& section, const char* key,
                  const std::optional<std::string>& value) {
  // An absent value writes nothing, so any key already stored under that name is left as it was.
  if (value) settings.WriteString(section, key, *value);
}

// An extra passes its test or is left out; a number that is not one stops the save.
void CopyH264Extras(IniFile& settings, const IniFile& catalogue, const std::string& section) {
  const std::string bitExact = catalogue.ReadString(section, "paraBitExact", "");
  // Only a value equal to "true" in any letter case is copied, and it is written with its original
  // letters.
  if (ToLowerAscii(bitExact) == "true") settings.WriteString(section, "paraBitExact", bitExact);

  struct TExtra {
    const char* Key;
    int Minimum;
  };
  constexpr std::array<TExtra, 6> kCountedExtras = {{
      {"paraMaxBitrate", 1},
      {"paraBufferSize", 1},
      {"paraLevel", 1},
      {"paraQscale", 1},
      {"paraGop", 1},
      {"paraCoder", 0},  // 0 is a real choice here: CAVLC
  }};
  for (const TExtra& extra : kCountedExtras) {
    const std::string value = catalogue.ReadString(section, extra.Key, "");
    if (value.empty()) continue;
    // Each extra is copied as text when StrToInt meets its minimum. E.g. a paraGop of "0" is
    // dropped, while a paraCoder of "0" is kept.
    if (StrToInt(value) >= extra.Minimum) settings.WriteString(section, extra.Key, value);
  }
}

}  // namespace

bool ReadGroupCollapsed(const IniFile& settings, int group) {
  // The key is the group number in decimal, and a missing key reads as collapsed.
  return settings.ReadBool(kGroupStateSection, std::to_string(group), true);
}

void WriteGroupCollapsed(IniFile& settings, int group, bool collapsed) {
  settings.WriteBool(kGroupStateSection, std::to_string(group), collapsed);
}

void SaveUserChoices(IniFile& settings, const IniFile& catalogue, const TUserChoices& choices) {
  const std::string section = FormatSectionName(choices.Code);
  const auto& text = choices.Text;

  settings.WriteString(section, "Description", choices.FormatName);
  for (TChoice choice : kAllChoices) settings.WriteInteger(section, ChoiceIndexKey(choice), choices.Index[choice]);
  // ChoiceValueKey is null for the four choices without typed text, so only choices that have a
  // value key belong in this loop and the audio loop below.
  for (TChoice choice : {TChoice::VideoSize, TChoice::VideoBitRate, TChoice::FrameRate}) {
    settings.WriteString(section, ChoiceValueKey(choice), text[choice]);
  }
  WriteIfKnown(settings, section, "paraZoom", ZoomText(choices.ZoomEntry));

  WriteIfKnown(settings, section, "paraVideoEncoder", VideoEncoderEngineName(text[TChoice::VideoEncoder]));
  // The H.264 extras are copied from the catalogue only when the chosen video encoder is an H.264
  // one.
  if (IsH264Encoder(text[TChoice::VideoEncoder])) CopyH264Extras(settings, catalogue, section);

  for (TChoice choice : {TChoice::SampleRate, TChoice::AudioBitRate}) {
    settings.WriteString(section, ChoiceValueKey(choice), text[choice]);
  }
  WriteIfKnown(settings, section, "paraChannel", ChannelValue(text[TChoice::Channel]));
  // A format without a volume list (the copy formats) has nothing to save there.
  const bool hasVolumeList = SplitChoiceList(catalogue.ReadString(section, "Volume", "null")).has_value();
  // Volume is written for every group-0 format, for any format whose catalogue has a Volume list,
  // and whenever the user's volume text is non-empty.
  if (choices.Code < 100 || hasVolumeList || !text[TChoice::Volume].empty()) WriteIfKnown(settings, section, "paraVolume", VolumeValue(text[TChoice::Volume]));
  WriteIfKnown(settings, section, "paraAudioEncoder", AudioEncoderEngineName(text[TChoice::AudioEncoder]));

  // An explicit rate-control choice is written as given. Otherwise a format whose catalogue offers
  // modes gets its default choice written, and a format without modes gets none.
  if (choices.RateControl) {
    WriteRateControlChoice(settings, choices.Code, *choices.RateControl);
  } else if (!ReadRateControlCatalogue(catalogue, choices.Code).Modes.empty()) {
    WriteRateControlChoice(settings, choices.Code, DefaultRateControlChoice(catalogue, choices.Code));
  }

  if (choices.Loudness) WriteLoudnessChoice(settings, choices.Code, *choices.Loudness);

  for (const TGroupState& group : choices.Groups) WriteGroupCollapsed(settings, group.Group, group.Collapsed);
  // Records this format as the selected one, which the two-argument ReadOutputProfile reads back.
  settings.WriteString(kSelectedFormatSection, kFormatNameKey, choices.FormatName);
  settings.WriteInteger(kSelectedFormatSection, kFormatCodeKey, choices.Code);
}

namespace {

// The entry a catalogue list selects by default, "" where the format has no such list.
std::string DefaultEntry(const TPerChoice<TChoiceList>& lists, const TPerChoice<int>& defaults, TChoice choice) {
  const TChoiceList& list = lists[choice];
  const int index = defaults[choice];
  // A default index that is negative or past the end also gives the empty string.
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return {};
  return (*list)[static_cast<size_t>(index)];
}

// What the settings window's Default button followed by OK would have stored.
TJobProfile DefaultJobProfile(const IniFile& catalogue, int code) {
  const TPerChoice<TChoiceList> lists = ReadChoiceLists(catalogue, code);
  const TPerChoice<int> defaults = ReadDefaultSelections(catalogue, code);
  const auto entry = [&](TChoice choice) { return DefaultEntry(lists, defaults, choice); };
  TJobProfile job;
  job.Format = catalogue.ReadString(FormatSectionName(code), "Format", "null");
  // A missing frame-size list gives the text "null", while a list whose default index is out of
  // range gives the empty string.
  job.VideoSize = lists[TChoice::VideoSize] ? entry(TChoice::VideoSize) : "null";
  job.VideoBitRate = entry(TChoice::VideoBitRate);
  job.FrameRate = entry(TChoice::FrameRate);
  job.VideoEncoder = VideoEncoderEngineName(entry(TChoice::VideoEncoder)).value_or("");
  job.SampleRate = entry(TChoice::SampleRate);
  job.AudioBitRate = entry(TChoice::AudioBitRate);
  job.Channel = ChannelValue(entry(TChoice::Channel)).value_or("2");
  // VolumeValue can throw EConvertError; both that and a missing value fall back to "256".
  try {
    job.Volume = VolumeValue(entry(TChoice::Volume)).value_or("256");
  } catch (const EConvertError&) {
    job.Volume = "256";
  }
  job.AudioEncoder = AudioEncoderEngineName(entry(TChoice::AudioEncoder)).value_or("");
  return job;
}

void ReadModernKeys(const IniFile& catalogue, const IniFile& settings, int code, TJobProfile& job) {
  // Integer division gives the group: code 103 is group 1 and code 5 is group 0, whose jobs keep
  // their rate-control fields as they are.
  job.Group = code / 100;
  if (job.Group < 1) return;
  const TRateControlChoice rate = ReadRateControlChoice(catalogue, settings, code);
  job.RateControl = rate.Mode;
  job.Quality = rate.Quality;
  job.SizeMB = rate.SizeMB;
  job.Speed = rate.Speed;
}

void ReadLoudness(const IniFile& settings, int code, TJobProfile& job) {
  const TLoudnessChoice loudness = ReadLoudnessChoice(settings, code);
  job.Loudness = loudness.On;
  job.LoudnessLufs = loudness.TargetLufs;
}

int ParseIntOr(const std::string& text, int fallback) {
  long long value = 0;
  // Trims the text before parsing; text that IsWholeNumber rejects gives the fallback.
  return IsWholeNumber(Trim(text), &value) ? static_cast<int>(value) : fallback;
}

}  // namespace

bool IsDeinterlaceChoice(const std::string& value) { return value == "auto" || value == "on" || value == "off"; }

namespace {

// A section that holds only what the command line stores (the deinterlace choice, the loudness)
// is still a format the user never configured.
bool Configured(const IniFile& settings, const std::string& section) {
  if (!settings.SectionExists(section)) return false;
  for (const char* key : {"paraVideoSize", "paraVideoBitRate", "paraFrameRate", "paraVideoEncoder", "paraSampleRate",
                          "paraAudioBitRate", "paraChannel", "paraVolume", "paraAudioEncoder", "paraZoom"}) {
    if (settings.ValueExists(section, key)) return true;
  }
  // Any settings-window key above marks the section configured. Failing that, a command-line key
  // marks it unconfigured. A section with neither kind of key, such as an empty one, still counts
  // as configured.
  for (const char* key : {kDeinterlaceKey, kLoudnessKey, kLoudnessTargetKey}) {
    if (settings.ValueExists(section, key)) return false;
  }
  return true;
}

std::string DeinterlaceOf(const IniFile& settings, const std::string& section) {
  const std::string value = ToLowerAscii(Trim(settings.ReadString(section, kDeinterlaceKey, "auto")));
  // Trimmed and lowercased first, so " ON " reads as "on"; any other text becomes "auto".
  return IsDeinterlaceChoice(value) ? value : "auto";
}

}  // namespace

std::string ReadDeinterlaceChoice(const IniFile& settings, int code) { return DeinterlaceOf(settings, FormatSectionName(code)); }

// Gives the window's entries: "on" is 1, "off" is 2, and "auto" or any other text is 0.
int DeinterlaceEntry(const std::string& choice) { return choice == "on" ? 1 : choice == "off" ? 2 : 0; }

TJobProfile ReadJobProfile(const IniFile& catalogue, const IniFile& settings, int code) {
  const std::string section = FormatSectionName(code);
  // A format the user never configured converts as its catalogue entry says by default.
  if (!Configured(settings, section) || code >= 100) {
    // The modern formats take the catalogue's defaults for whatever the user never stored: a
    // section that holds only what the batch command was told must still convert.
    TJobProfile job = DefaultJobProfile(catalogue, code);
    job.Deinterlace = DeinterlaceOf(settings, section);
    // ValueExists tells a missing key from a stored one, so a stored empty value replaces the
    // catalogue default while a missing key keeps it.
    const auto stored = [&](const char* key, std::string& field) {
      if (settings.ValueExists(section, key)) field = settings.ReadString(section, key, field);
    };
    stored("paraVideoSize", job.VideoSize);
    stored("paraVideoBitRate", job.VideoBitRate);
    stored("paraFrameRate", job.FrameRate);
    stored("paraVideoEncoder", job.VideoEncoder);
    stored("paraSampleRate", job.SampleRate);
    stored("paraAudioBitRate", job.AudioBitRate);
    stored("paraChannel", job.Channel);
    stored("paraVolume", job.Volume);
    stored("paraAudioEncoder", job.AudioEncoder);
    long long volume = 0;
    // Only this branch checks the volume: a stored or default volume that is not a whole number
    // becomes "256".
    if (!IsWholeNumber(job.Volume, &volume)) job.Volume = "256";
    ReadModernKeys(catalogue, settings, code, job);
    ReadLoudness(settings, code, job);
    return job;
  }
  // Only a configured group-0 format reaches this path, which reads each stored key with a fixed
  // fallback instead of the catalogue's defaults.
  TJobProfile job;
  job.Deinterlace = DeinterlaceOf(settings, section);
  job.Format = catalogue.ReadString(section, "Format", "null");
  job.VideoSize = settings.ReadString(section, "paraVideoSize", "null");
  job.VideoBitRate = settings.ReadString(section, "paraVideoBitRate", "512");
  job.FrameRate = settings.ReadString(section, "paraFrameRate", "29.97");
  job.VideoEncoder = settings.ReadString(section, "paraVideoEncoder", "");
  job.SampleRate = settings.ReadString(section, "paraSampleRate", "44100");
  job.AudioBitRate = settings.ReadString(section, "paraAudioBitRate", "128");
  job.Channel = settings.ReadString(section, "paraChannel", "2");
  // A missing volume is the source's level, not silence.
  job.Volume = settings.ReadString(section, "paraVolume", "256");
  const bool hasVideo = !Trim(job.VideoEncoder).empty();
  // The audio encoder's fallback depends on the video encoder: it is empty for a format with a
  // non-blank video encoder and "libfaac" for one without.
  job.AudioEncoder = settings.ReadString(section, "paraAudioEncoder", hasVideo ? "" : "libfaac");
  ReadModernKeys(catalogue, settings, code, job);
  ReadLoudness(settings, code, job);
  return job;
}

double DefaultLoudnessTarget(int code) {
  // Codes 1 to 6, 8, 10 and 11 target -23 LUFS; all others, e.g. 0 or 7, target -16.
  switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6:  // DVD, SVCD, VCD
    case 8:                                          // MPEG-2
    case 10: case 11:                                // DV
      return -23;
    default: return -16;
  }
}

TLoudnessChoice ReadLoudnessChoice(const IniFile& settings, int code) {
  const std::string section = FormatSectionName(code);
  TLoudnessChoice choice;
  // Only the trimmed text "1" turns loudness on.
  choice.On = Trim(settings.ReadString(section, kLoudnessKey, "0")) == "1";
  choice.TargetLufs = DefaultLoudnessTarget(code);
  double stored = 0;
  // A stored target counts only when it parses and lies within the minimum and maximum bounds;
  // otherwise the format's default stays.
  if (IsNumber(Trim(settings.ReadString(section, kLoudnessTargetKey, "")), &stored) && stored >= kLoudnessTargetMin &&
      stored <= kLoudnessTargetMax) {
    choice.TargetLufs = stored;
  }
  return choice;
}

void WriteLoudnessChoice(IniFile& settings, int code, const TLoudnessChoice& choice) {
  const std::string section = FormatSectionName(code);
  settings.WriteString(section, kLoudnessKey, choice.On ? "1" : "0");
  settings.WriteString(section, kLoudnessTargetKey, LoudnessText(choice.TargetLufs));
}

// Rounds to one decimal before printing with %g: -16.25 becomes "-16.3" and -23.04 becomes "-23".
std::string LoudnessText(double lufs) { return Format("%g", std::round(lufs * 10) / 10); }

TRateControlCatalogue ReadRateControlCatalogue(const IniFile& catalogue, int code) {
  const std::string section = FormatSectionName(code);
  TRateControlCatalogue rate;
  // A missing or "null" list leaves Modes empty, which ReadRateControlChoice treats as a format
  // without rate control.
  if (const TChoiceList modes = SplitChoiceList(catalogue.ReadString(section, "RateControl", "null"))) rate.Modes = *modes;
  rate.DefaultMode = catalogue.ReadInteger(section, "iRateControl", 0);
  const std::string range = catalogue.ReadString(section, "QualityRange", "");
  // The range is split at its first dash, e.g. "18-28" gives 18 and 28, so neither bound can carry
  // a minus sign. Without a dash, both bounds keep their initial values.
  const size_t dash = range.find('-');
  if (dash != std::string::npos) {
    rate.QualityMin = ParseIntOr(range.substr(0, dash), 0);
    rate.QualityMax = ParseIntOr(range.substr(dash + 1), 0);
  }
  // The default quality falls back to the range's minimum.
  rate.QualityDefault = catalogue.ReadInteger(section, "QualityDefault", rate.QualityMin);
  if (const TChoiceList speeds = SplitChoiceList(catalogue.ReadString(section, "Speed", "null"))) rate.Speeds = *speeds;
  rate.DefaultSpeed = catalogue.ReadInteger(section, "iSpeed", 0);
  return rate;
}

std::string RateControlValue(const std::string& displayName) {
  // Maps a trimmed display name in any letter case to its stored value. RateControlDisplay maps
  // back but matches exactly. Unknown text gives an empty string both ways.
  const std::string lower = ToLowerAscii(Trim(displayName));
  if (lower == "quality") return "quality";
  if (lower == "bit rate") return "bitrate";
  if (lower == "size") return "size";
  return {};
}

std::string RateControlDisplay(const std::string& value) {
  if (value == "quality") return "Quality";
  if (value == "bitrate") return "Bit rate";
  if (value == "size") return "Size";
  return {};
}

TRateControlChoice DefaultRateControlChoice(const IniFile& catalogue, int code) {
  // Reuses ReadRateControlChoice, so its checks and fallbacks also shape the defaults given here.
  return ReadRateControlChoice(catalogue, IniFile(std::string()), code);
}

TRateControlChoice ReadRateControlChoice(const IniFile& catalogue, const IniFile& settings, int code) {
  const TRateControlCatalogue rate = ReadRateControlCatalogue(catalogue, code);
  TRateControlChoice choice;
  // Without offered modes, every field stays at its initial value.
  if (rate.Modes.empty()) return choice;
  const std::string section = FormatSectionName(code);
  const auto at = [](const std::vector<std::string>& list, int index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : std::string();
  };
  // Stored values are read with the catalogue's defaults as fallbacks, and each one is then
  // checked against what the catalogue offers.
  choice.Mode = settings.ReadString(section, "paraRateControl", RateControlValue(at(rate.Modes, rate.DefaultMode)));
  choice.Quality = settings.ReadString(section, "paraQuality", std::to_string(rate.QualityDefault));
  choice.SizeMB = settings.ReadString(section, "paraSize", kDefaultSizeMB);
  choice.Speed = settings.ReadString(section, "paraSpeed", at(rate.Speeds, rate.DefaultSpeed));
  // A hand-edited value outside what the format offers converts as the format's default.
  const bool modeOffered = std::any_of(rate.Modes.begin(), rate.Modes.end(),
                                       [&](const std::string& m) { return RateControlValue(m) == choice.Mode; });
  // Stored modes must be the lowercase values that RateControlValue returns; stored text such as
  // "Quality" fails this check and reverts to the default.
  if (!modeOffered) choice.Mode = RateControlValue(at(rate.Modes, rate.DefaultMode));
  // The fallback QualityMin - 1 makes text that does not parse land out of range: with a range of
  // 18-28, both "35" and "abc" revert to QualityDefault.
  const int quality = ParseIntOr(choice.Quality, rate.QualityMin - 1);
  if (quality < rate.QualityMin || quality > rate.QualityMax) choice.Quality = std::to_string(rate.QualityDefault);
  double size = 0;
  // A size that is not a positive number becomes kDefaultSizeMB.
  if (!IsNumber(Trim(choice.SizeMB), &size) || size <= 0) choice.SizeMB = kDefaultSizeMB;
  if (std::find(rate.Speeds.begin(), rate.Speeds.end(), choice.Speed) == rate.Speeds.end()) {
    // A speed must match an entry exactly; for a format without speeds, this gives the empty
    // string.
    choice.Speed = at(rate.Speeds, rate.DefaultSpeed);
  }
  return choice;
}

void WriteRateControlChoice(IniFile& settings, int code, const TRateControlChoice& choice) {
  const std::string section = FormatSectionName(code);
  settings.WriteString(section, "paraRateControl", choice.Mode);
  settings.WriteString(section, "paraQuality", choice.Quality);
  settings.WriteString(section, "paraSize", choice.SizeMB);
  // An empty speed is not written, which leaves the key absent for formats without speeds.
  if (!choice.Speed.empty()) settings.WriteString(section, "paraSpeed", choice.Speed);
}

TOutputProfile ReadOutputProfile(const IniFile& catalogue, const IniFile& settings) {
  // The code comes from the selected-format section, which SaveUserChoices writes last.
  return ReadOutputProfile(catalogue, settings,
                           settings.ReadInteger(kSelectedFormatSection, kFormatCodeKey, kFormatCodeDefault));
}

TOutputProfile ReadOutputProfile(const IniFile& catalogue, const IniFile& settings, int code) {
  TOutputProfile output;
  output.Code = code;
  const std::string section = FormatSectionName(output.Code);
  output.FileExt = catalogue.ReadString(section, "FileExt", "mp4");
  // The zoom is kept as stored text, "lbox" when missing, and the extension defaults to "mp4".
  output.Zoom = settings.ReadString(section, "parazoom", "lbox");
  return output;
}

}  // namespace quillon
