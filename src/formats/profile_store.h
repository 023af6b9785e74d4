#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/choice_lists.h"
#include "formats/profile_translations.h"
#include "platform/ini_file.h"

namespace quillon {

// The user settings file's sections that name the selected format and keep the format lists' groups.
inline constexpr const char* kSelectedFormatSection = "settings";
inline constexpr const char* kFormatCodeKey = "FormatCode";
inline constexpr const char* kFormatNameKey = "FormatName";
inline constexpr const char* kGroupStateSection = "lstformat";

// What each reader of the selected format takes when nothing is stored; they differ by reader.
inline constexpr int kFormatCodeDefault = 1;                          // the batch start and the adding of files
inline constexpr int kFormatFieldCodeDefault = 0;                     // the main window's format field, when clicked
inline constexpr const char* kSettingsWindowFormatCodeDefault = "1";  // read as text
inline constexpr const char* kSettingsWindowFormatNameDefault = "iPod Video MPEG-4";
inline constexpr const char* kFormatListNameDefault = "Apple iPod Video MPEG-4 Movie (*.mp4)";

// Whether a group of the format lists is collapsed; true when nothing is stored.
bool ReadGroupCollapsed(const IniFile& settings, int group);
void WriteGroupCollapsed(IniFile& settings, int group, bool collapsed);

struct TGroupState {
  int Group = 0;
  bool Collapsed = true;
};

// The user section's rate control keys, written by the settings window and the batch command.
struct TRateControlChoice {
  std::string Mode;  // "quality", "bitrate", "size"
  std::string Quality;
  std::string SizeMB;
  std::string Speed;
};

// A format's loudness normalisation (EBU R128) and its target.
inline constexpr double kLoudnessTargetMin = -70;
inline constexpr double kLoudnessTargetMax = -5;
struct TLoudnessChoice {
  bool On = false;
  double TargetLufs = -16;
};

// What the settings window holds when the user presses OK.
struct TUserChoices {
  int Code = 0;
  // The format's display name: the section's "Description" and the selected "FormatName".
  std::string FormatName;
  // The selected entry of each list, kNoEntry when none.
  TPerChoice<int> Index;
  // The text of each control: what the user typed or picked in the five editable ones, the selected
  // entry's display text (empty when none) in the others.
  TPerChoice<std::string> Text;
  int ZoomEntry = kNoEntry;
  std::vector<TGroupState> Groups;
  // For a format with rate control; the catalogue's defaults are saved when it is not given.
  std::optional<TRateControlChoice> RateControl;
  // Stored only when given: a section saved without it keeps what it held.
  std::optional<TLoudnessChoice> Loudness;
};

// Writes the user's choices into the format's user section, translated for the job builder, then
// the group states, then the selected format; each key reaches the file as it is written.
// A volume entry or an H.264 extra that is not a whole number throws EConvertError: what was
// written before it stays, nothing after it is written.
void SaveUserChoices(IniFile& settings, const IniFile& catalogue, const TUserChoices& choices);

// What the job builder reads for a format, each text as stored or the job builder's default:
// the one place those defaults live. Read once per batch.
struct TJobProfile {
  std::string Format;  // catalogue: a target ("pal-dvd") or a container name; "null" when missing
  std::string VideoSize;
  std::string VideoBitRate;
  std::string FrameRate;
  std::string VideoEncoder;  // empty: the format has no video
  std::string SampleRate;
  std::string AudioBitRate;
  std::string Channel;
  std::string Volume;
  std::string AudioEncoder;  // "libfaac" when missing from a format without video
  std::string Deinterlace = "auto";  // "auto", "on" or "off"

  // The modern formats (groups 1 to 3) only; group 0 leaves these empty.
  int Group = 0;
  std::string RateControl;  // "quality", "bitrate", "size"; empty: the format has no rate control
  std::string Quality;      // on the encoder's own constant-quality scale
  std::string SizeMB;       // the whole output's size goal in megabytes (10^6 bytes)
  std::string Speed;        // one of the catalogue's speeds (the encoder's presets)

  // Loudness normalisation (EBU R128) of the sound, in two passes, to LoudnessLufs.
  bool Loudness = false;
  double LoudnessLufs = -16;
};

// The keys of a format's section that hold its loudness normalisation: "1" or "0", and the
// target in LUFS.
inline constexpr const char* kLoudnessKey = "paraLoudnorm";
inline constexpr const char* kLoudnessTargetKey = "paraLoudnormTarget";
// The target a format has before the user chose one: -23 LUFS (EBU R128's broadcast level) for
// the disc and tape formats made for television sets (DVD, SVCD, VCD, MPEG-2, DV), -16 for others.
double DefaultLoudnessTarget(int code);
// The stored choice; a target that is not a number within the bounds is the format's default.
TLoudnessChoice ReadLoudnessChoice(const IniFile& settings, int code);
void WriteLoudnessChoice(IniFile& settings, int code, const TLoudnessChoice& choice);
// The target as stored and shown: at most one decimal, no trailing zeros ("-16", "-23.5").
std::string LoudnessText(double lufs);

// The key of a format's section in the user settings that says when to deinterlace.
inline constexpr const char* kDeinterlaceKey = "deinterlace";
// "auto" (when the source is interlaced and the format progressive), "on" or "off".
bool IsDeinterlaceChoice(const std::string& value);
inline constexpr const char* kDeinterlaceChoices[] = {"auto", "on", "off"};
// The stored choice of a format ("auto" when none or not one of the three), and its entry.
std::string ReadDeinterlaceChoice(const IniFile& settings, int code);
int DeinterlaceEntry(const std::string& choice);

// A format's rate control as the catalogue describes it; Modes is empty for a format without.
struct TRateControlCatalogue {
  std::vector<std::string> Modes;  // display names: "Quality", "Bit rate", "Size"
  int DefaultMode = 0;
  int QualityMin = 0;
  int QualityMax = 0;
  int QualityDefault = 0;
  std::vector<std::string> Speeds;
  int DefaultSpeed = 0;
};
TRateControlCatalogue ReadRateControlCatalogue(const IniFile& catalogue, int code);

// "Quality" -> "quality", "Bit rate" -> "bitrate", "Size" -> "size"; the way back; empty when unknown.
std::string RateControlValue(const std::string& displayName);
std::string RateControlDisplay(const std::string& value);

inline constexpr const char* kDefaultSizeMB = "100";

// The catalogue's defaults: what a format's rate control is before the user chose.
TRateControlChoice DefaultRateControlChoice(const IniFile& catalogue, int code);
// What the user section holds, each missing key taken from the catalogue's defaults.
TRateControlChoice ReadRateControlChoice(const IniFile& catalogue, const IniFile& settings, int code);
void WriteRateControlChoice(IniFile& settings, int code, const TRateControlChoice& choice);

// A format without a section in the user settings takes the catalogue's default choices, as the
// settings window would store them. A section without a volume leaves the level as it is ("256").
TJobProfile ReadJobProfile(const IniFile& catalogue, const IniFile& settings, int code);

// What the batch start and the adding of files need to name outputs and fit pictures.
struct TOutputProfile {
  int Code = 1;
  std::string FileExt;  // without the dot
  std::string Zoom;     // "full", "lbox", "pan", "center" or whatever is stored
};

// For the format selected in the section "settings".
TOutputProfile ReadOutputProfile(const IniFile& catalogue, const IniFile& settings);
// For the format code given.
TOutputProfile ReadOutputProfile(const IniFile& catalogue, const IniFile& settings, int code);

}  // namespace quillon
