/*
 * Turns input and output option records, and free option text made of name=value lines, into
 * Dispatch calls and settings on a TCustomFFmpeg task. ParseOptionText and OptionLinesOf produce
 * lines with lower-case canonical names, and ApplyOptionLines dispatches them while leaving
 * stream-building names to the output path. ApplyOutputOptions gathers codec, preset, size and
 * filter values into a TDefaults list and dispatches the target expansion, defaults, free lines
 * and record fields in a fixed order. It then opens the output and replays each newaudio, newvideo
 * or newsubtitle line together with the values that stream takes.
 */
#include "engine/option_records.h"

#include <cmath>
#include <ctime>
#include <optional>

#include "engine/ffmpeg_exception.h"
#include "engine/task.h"
#include "platform/text.h"

namespace quillon {

namespace {

using TLine = std::pair<std::string, std::string>;

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// %g drops trailing zeros, so 0.5f is written as "0.5".
std::string FloatText(float value) { return Format("%g", static_cast<double>(value)); }

// The defaults list: "def_" entries first, then the per-stream lines of the option text.
class TDefaults {
public:
  // Keeps the first non-empty value per name. The record's fields are added before the option
  // lines, so a record field outranks a line of the same name.
  void AddDefault(const std::string& name, const std::string& value) {
    if (!value.empty() && !Find("def_" + name)) lines_.emplace_back("def_" + name, value);
  }
  void AddLine(const std::string& name, const std::string& value) { lines_.emplace_back(name, value); }
  std::optional<std::string> Find(const std::string& name) const {
    for (const TLine& line : lines_) {
      if (line.first == name) return line.second;
    }
    return std::nullopt;
  }
  // The first per-stream line of that name, removed; else the default's value.
  std::string Take(const std::string& name) {
    // Each call removes the line it returns, so successive stream additions take successive
    // values: with acodec=aac and then acodec=mp3 in the text, the first newaudio gets aac and the
    // second gets mp3. Once the lines are used up, the default applies.
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->first != name) continue;
      std::string value = it->second;
      lines_.erase(it);
      return value;
    }
    return Find("def_" + name).value_or("");
  }

private:
  std::vector<TLine> lines_;
};

void ApplyRecordFields(TCustomFFmpeg& task, const TOutputOptions& o) {
  // Values of 0 or below count as unset; generic sends the value through SetGenericOption instead
  // of Dispatch.
  const auto positive = [&](int value, const char* name, bool generic) {
    if (value <= 0) return;
    if (generic) {
      task.SetGenericOption(name, std::to_string(value));
    } else {
      task.Dispatch(name, std::to_string(value));
    }
  };
  // The format, the languages, the sync methods and isync are dispatched every time, even when
  // empty or at their defaults; the other fields only when set.
  task.Dispatch("f", o.ForceFormat);
  positive(o.PacketSize, "packetsize", true);
  positive(o.MuxRate, "muxrate", true);
  if (o.MuxDelay > 0) task.Dispatch("muxdelay", FloatText(o.MuxDelay));
  if (o.MuxPreload > 0) task.Dispatch("muxpreload", FloatText(o.MuxPreload));
  if (o.DisableAudio) task.Dispatch("an", "1");
  // Any volume from 0 up is sent; a negative one counts as unset.
  if (o.AudioVolume >= 0) task.Dispatch("vol", std::to_string(o.AudioVolume));
  positive(o.AudioChannels, "ac", false);
  positive(o.AudioSampleRate, "ar", false);
  positive(o.AudioBitrate, "ab", true);
  positive(o.AudioBitrateTolerance, "abt", true);
  task.Dispatch("alang", o.AudioLanguage);
  task.Dispatch("async", std::to_string(o.AudioSyncMethod));
  if (!o.AudioTag.empty()) task.Dispatch("atag", o.AudioTag);
  if (o.DisableVideo) task.Dispatch("vn", "1");
  if (!o.FrameRate.empty()) task.Dispatch("r", o.FrameRate);
  if (!o.FrameAspectRatio.empty()) task.Dispatch("aspect", o.FrameAspectRatio);
  positive(o.CropTop, "croptop", false);
  positive(o.CropBottom, "cropbottom", false);
  positive(o.CropLeft, "cropleft", false);
  positive(o.CropRight, "cropright", false);
  positive(o.GOPSize, "g", true);
  positive(o.VideoBitrate, "vb", true);
  positive(o.VideoMaxRate, "maxrate", true);
  positive(o.VideoMinRate, "minrate", true);
  positive(o.VideoBitrateTolerance, "bt", true);
  positive(o.VideoBufSize, "bufsize", true);
  task.Dispatch("vsync", std::to_string(o.VideoSyncMethod));
  if (!o.VideoTag.empty()) task.Dispatch("vtag", o.VideoTag);
  task.Dispatch("vlang", o.VideoLanguage);
  if (o.DisableSubtitle) task.Dispatch("sn", "1");
  task.Dispatch("slang", o.SubtitleLanguage);
  task.Dispatch("isync", o.InputSync ? "1" : "0");
  if (o.CopyTimestamp) task.Dispatch("copyts", "1");
  if (o.StartTime != kNoTime) task.Opt.StartTime = o.StartTime;
  if (o.RecordingTime != kNoTime) {
    task.Opt.RecordingTime = o.RecordingTime;
    // The recording time also becomes the task's total duration.
    task.TotalDuration = o.RecordingTime;
  }
  // Timestamp 0 stands for now, and a positive value is a day count converted by
  // DateTimeToUnixSeconds; a negative one leaves the task's timestamp alone.
  if (o.Timestamp == 0) {
    task.Opt.RecordingTimestamp = static_cast<int64_t>(std::time(nullptr));
  } else if (o.Timestamp > 0) {
    task.Opt.RecordingTimestamp = DateTimeToUnixSeconds(o.Timestamp);
  }
  if (o.Year > 0) task.Opt.Metadata.push_back({"year", std::to_string(o.Year)});
  if (o.Track > 0) task.Opt.Metadata.push_back({"track", std::to_string(o.Track)});
  const std::pair<const char*, const std::string*> texts[] = {{"title", &o.Title},   {"author", &o.Author},
                                                              {"copyright", &o.Copyright}, {"comment", &o.Comment},
                                                              {"album", &o.Album},   {"genre", &o.Genre}};
  // Metadata is appended in this order, and empty texts are left out.
  for (const auto& [key, value] : texts) {
    if (!value->empty()) task.Opt.Metadata.push_back({key, *value});
  }
}

}  // namespace

// Only exact names are mapped, so "b:v" becomes "vb" but "b:v:0" stays as written; the callers
// lower-case the name first.
std::string CanonicalOptionName(const std::string& name) {
  static const std::pair<const char*, const char*> kSpecified[] = {
      {"b:v", "vb"},         {"b:a", "ab"},         {"c:v", "vcodec"},   {"codec:v", "vcodec"}, {"c:a", "acodec"},
      {"codec:a", "acodec"}, {"c:s", "scodec"},     {"codec:s", "scodec"}, {"tag:v", "vtag"},   {"tag:a", "atag"},
      {"q:v", "qscale"},     {"q:a", "aq"},         {"filter:v", "vf"},  {"r:v", "r"},          {"crf:v", "crf"},
      {"preset:v", "preset"}};
  for (const auto& [specified, known] : kSpecified) {
    if (name == specified) return known;
  }
  return name;
}

std::vector<TLine> ParseOptionText(const std::string& text) {
  std::string normalised;
  const std::string trimmed = Trim(text);
  // CR, LF and CRLF each become one line break, so "a\r\nb" gives two lines, not three.
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c == '\r' || c == '\n') {
      normalised += '\n';
      if (c == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
      continue;
    }
    normalised += c;
  }
  // The literal six-character marker <CRLF> also breaks lines, which lets a one-line text carry
  // several options.
  for (size_t at; (at = normalised.find("<CRLF>")) != std::string::npos;) normalised.replace(at, 6, "\n");

  std::vector<TLine> lines;
  if (normalised.empty()) return lines;
  size_t pos = 0;
  // The loop runs while pos <= size, so text that ends in a break yields a last, empty line;
  // ApplyOptionLines skips such empty pairs.
  while (pos <= normalised.size()) {
    size_t end = normalised.find('\n', pos);
    if (end == std::string::npos) end = normalised.size();
    const std::string line = normalised.substr(pos, end - pos);
    // Splits at the first '=' only: "vf=scale=640:-1" gives vf and "scale=640:-1", and a line
    // without '=' gives its name with an empty value. Only the name is lower-cased.
    const size_t eq = line.find('=');
    lines.emplace_back(CanonicalOptionName(ToLowerAscii(line.substr(0, eq))),
                       eq == std::string::npos ? "" : line.substr(eq + 1));
    pos = end + 1;
  }
  return lines;
}

std::vector<TLine> OptionLinesOf(const std::string& text, const std::vector<TLine>& lines) {
  std::vector<TLine> all = ParseOptionText(text);
  // The text's lines come first and the listed lines after them, with their names normalised the
  // same way.
  for (const auto& [name, value] : lines) all.emplace_back(CanonicalOptionName(ToLowerAscii(name)), value);
  return all;
}

void ApplyOptionLines(TCustomFFmpeg& task, const std::vector<TLine>& lines, TOptionTarget target) {
  for (const auto& [name, value] : lines) {
    if (name.empty() && value.empty()) continue;
    // These build or configure an output's streams and are sent by ApplyOutputOptions itself; for
    // an input they are an error.
    if (IsOneOf(name, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"})) {
      if (target == TOptionTarget::Output) continue;
      throw FFmpegException(Format("Option \"%s\" belongs to an output file, not to the input", name.c_str()));
    }
    // On an output, codecs and frame size are sent by ApplyOutputOptions through its defaults and
    // stream additions.
    if (target == TOptionTarget::Output && IsOneOf(name, {"acodec", "vcodec", "scodec", "s"})) continue;
    task.Dispatch(name, value);
  }
}

void ApplyOptionText(TCustomFFmpeg& task, const std::string& text, TOptionTarget target) {
  ApplyOptionLines(task, ParseOptionText(text), target);
}

// The free lines go first, then the record's format, start time and program; a negative ProgramId
// leaves the task's program alone.
void ApplyInputOptions(TCustomFFmpeg& task, TInputOptions& options) {
  ApplyOptionLines(task, OptionLinesOf(options.ExtOptions, options.OptionLines), TOptionTarget::Input);
  task.Dispatch("f", options.ForceFormat);
  if (options.StartTime != kNoTime) task.Opt.StartTime = options.StartTime;
  if (options.ProgramId >= 0) task.Opt.ProgramId = options.ProgramId;
}

bool ApplyOutputOptions(TCustomFFmpeg& task, TOutputOptions* options, const std::string& fileName) {
  // Without a record the output is opened as is, not joined.
  if (!options) return task.OpenOutput(fileName, false) >= 0;
  TOutputOptions& o = *options;
  // The record itself is changed: an empty FileName takes the given name.
  if (o.FileName.empty()) o.FileName = fileName;

  TDefaults defaults;
  defaults.AddDefault("acodec", o.AudioCodec);
  defaults.AddDefault("vcodec", o.VideoCodec);
  defaults.AddDefault("scodec", o.SubtitleCodec);
  defaults.AddDefault("apre", o.AudioPreset);
  defaults.AddDefault("vpre", o.VideoPreset);
  defaults.AddDefault("spre", o.SubtitlePreset);
  defaults.AddDefault("s", o.FrameSize);
  defaults.AddDefault("vf", o.VideoFilters);
  const std::vector<TLine> lines = OptionLinesOf(o.ExtOptions, o.OptionLines);
  // Each line is copied, so renaming vfilters to vf leaves lines unchanged; empty values are
  // skipped and never become defaults.
  for (auto [name, value] : lines) {
    if (value.empty() || !IsOneOf(name, {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"})) {
      continue;
    }
    if (name == "vfilters") name = "vf";
    defaults.AddDefault(name, value);
    defaults.AddLine(name, value);
  }

  // Targets 1 to 3 are vcd, svcd and dvd. NormType 1 is pal, 2 is ntsc and anything else auto;
  // NormDefault 1 passes pal and anything else ntsc.
  if (o.Target >= 1 && o.Target <= 3) {
    static const char* const kTypes[] = {"vcd", "svcd", "dvd"};
    const char* norm = o.NormType == 1 ? "pal" : o.NormType == 2 ? "ntsc" : "auto";
    task.ExpandTarget(kTypes[o.Target - 1], norm, o.NormDefault == 1 ? "pal" : "ntsc");
  }
  // The order is fixed: target expansion, codec and preset defaults, the free lines, the record
  // fields, then frame size and video filters, all before the output is opened.
  for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"}) {
    if (auto value = defaults.Find(std::string("def_") + name)) task.Dispatch(name, *value);
  }
  ApplyOptionLines(task, lines, TOptionTarget::Output);
  ApplyRecordFields(task, o);
  if (auto size = defaults.Find("def_s")) task.Dispatch("s", *size);
  if (auto filters = defaults.Find("def_vf")) task.Dispatch("vf", *filters);
  task.CustomHook = o.Hook;

  if (task.OpenOutput(o.FileName, o.Join) < 0) return false;

  // Once the output exists, each stream addition is replayed in text order. Its codec and preset,
  // plus size and filters for video, are sent first through Take, even when empty, and then the
  // addition itself.
  static const std::pair<const char*, std::vector<const char*>> kAdditions[] = {
      {"newaudio", {"acodec", "apre"}}, {"newvideo", {"vcodec", "vpre", "s", "vf"}}, {"newsubtitle", {"scodec", "spre"}}};
  for (const auto& [name, value] : lines) {
    for (const auto& [addition, taken] : kAdditions) {
      if (name != addition) continue;
      for (const char* option : taken) task.Dispatch(option, defaults.Take(option));
      task.Dispatch(name, value);
    }
  }
  return true;
}

// localDays counts days from 1899-12-30 in local time. gmtime_r only splits the number into
// calendar fields, and mktime reads those fields as local time: 25569.5 gives 43200 s, that is
// 1970-01-01 12:00, which in a zone one hour east of UTC returns 39600.
int64_t DateTimeToUnixSeconds(double localDays) {
  // Broken into the local calendar so that the zone's daylight saving time counts as well.
  const double seconds = std::round((localDays - kUnixEpochDays) * 86400.0);
  const std::time_t asIfUtc = static_cast<std::time_t>(seconds);
  std::tm local{};
  gmtime_r(&asIfUtc, &local);
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

}  // namespace quillon
