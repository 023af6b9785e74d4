/*
 * Provides the built-in encoder presets and applies a preset, built-in or read from a file, to the
 * task's options. The presets are lists of name and value pairs: a default list, variants made
 * from it by replacing values, and lists made by two helpers for the lossless and device kinds;
 * BuildTable names each, and BuiltInPresets joins each into name=value lines once, on the first
 * call. ApplyPreset finds the text by name, by codec name and name, or as a file, and
 * ApplyPresetText parses it line by line into codec choices and generic options. Lines are applied
 * in their order, so a later line for the same name comes after an earlier one.
 */
#include <utility>
#include <vector>

#include "engine/ffmpeg_exception.h"
#include "engine/presets.h"
#include "engine/task.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

using TLines = std::vector<std::pair<std::string, std::string>>;

// The full default list; DefaultWith copies it, and the text of libx264-default is this list in
// this order.
const TLines kDefault = {
    {"coder", "1"}, {"flags", "+loop"}, {"cmp", "+chroma"}, {"partitions", "+parti8x8+parti4x4+partp8x8+partb8x8"},
    {"me_method", "hex"}, {"subq", "7"}, {"me_range", "16"}, {"g", "250"}, {"keyint_min", "25"},
    {"sc_threshold", "40"}, {"i_qfactor", "0.71"}, {"b_strategy", "1"}, {"qcomp", "0.6"}, {"qmin", "10"},
    {"qmax", "51"}, {"qdiff", "4"}, {"bf", "3"}, {"refs", "3"}, {"directpred", "1"}, {"trellis", "1"},
    {"flags2", "+mixed_refs+wpred+dct8x8+fastpskip"}, {"wpredp", "2"}};

// libx264-default with some values replaced; keys it does not have are appended.
TLines DefaultWith(const TLines& changes) {
  // Works on a copy, so kDefault itself never changes and the lines keep its order.
  TLines lines = kDefault;
  for (const auto& [name, value] : changes) {
    bool replaced = false;
    // Every line with the name is replaced, not just the first; a change whose name matches no
    // line goes to the end. For libx264-fast, subq 7 becomes 6 and refs 3 becomes 2 in place.
    for (auto& line : lines) {
      if (line.first != name) continue;
      line.second = value;
      replaced = true;
    }
    if (!replaced) lines.emplace_back(name, value);
  }
  return lines;
}

// The common head of the lossless presets.
TLines Lossless(const char* coder, const char* partitions, const char* meMethod, const char* subq,
                const TLines& middle, const char* flags2, bool withWpredp, const char* wpredp = "") {
  // The same head as the default list, with the coder, partitions, motion search and subq filled
  // in; unlike the default it has no bf or trellis, and refs only when the middle lines add it.
  TLines lines = {{"coder", coder}, {"flags", "+loop"}, {"cmp", "+chroma"}, {"partitions", partitions},
                  {"me_method", meMethod}, {"subq", subq}, {"me_range", "16"}, {"g", "250"}, {"keyint_min", "25"},
                  {"sc_threshold", "40"}, {"i_qfactor", "0.71"}, {"b_strategy", "1"}, {"qcomp", "0.6"},
                  {"qmin", "10"}, {"qmax", "51"}, {"qdiff", "4"}};
  // The extra lines go after qdiff and before directpred: lossless_max gets refs 16 there,
  // lossless_fast nothing.
  lines.insert(lines.end(), middle.begin(), middle.end());
  // Every lossless preset ends its shared part with cqp 0.
  lines.insert(lines.end(), {{"directpred", "1"}, {"flags2", flags2}, {"cqp", "0"}});
  // Only lossless_ultrafast is built without wpredp; the others pass a value, which goes last.
  if (withWpredp) lines.emplace_back("wpredp", wpredp);
  return lines;
}

// The device presets share everything up to the rate settings.
TLines Device(const char* coder, const char* partitions, bool bframes, const TLines& rates) {
  // Unlike the default, the device head sets level 30 and umh motion search, and it has no flags2
  // or wpredp line.
  TLines lines = {{"coder", coder}, {"flags", "+loop"}, {"level", "30"}, {"cmp", "+chroma"},
                  {"partitions", partitions}, {"me_method", "umh"}, {"subq", "7"}, {"me_range", "16"},
                  {"g", "250"}, {"keyint_min", "25"}, {"sc_threshold", "40"}, {"i_qfactor", "0.71"},
                  {"b_strategy", "1"}, {"qcomp", "0.6"}, {"qmin", "10"}, {"qmax", "51"}, {"qdiff", "4"}};
  // Only libx264-ipod is built without B-frames, so its list has no bf line.
  if (bframes) lines.emplace_back("bf", "3");
  lines.insert(lines.end(), {{"refs", "1"}, {"directpred", "1"}, {"trellis", "2"}});
  // The rate lines sit between trellis and bt; ps3 has maxrate and bufsize but no b line.
  lines.insert(lines.end(), rates.begin(), rates.end());
  // sc_threshold is already in the head, so the text names it twice, both times 40.
  lines.insert(lines.end(), {{"bt", "256000"}, {"sc_threshold", "40"}});
  return lines;
}

// Turns off four partition kinds; kAllPartitions turns on five, partp4x4 among them.
const char* kFirstPassPartitions = "-parti8x8-parti4x4-partp8x8-partb8x8";
const char* kAllPartitions = "+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8";

// Lookup ignores case and returns the first match, so a name equal to an earlier one ignoring case
// would never be found.
std::vector<std::pair<std::string, TLines>> BuildTable() {
  // Four entries, baseline, ipod320, ipod640 and main, are short lists used as they are, not
  // merged into the default, so applying one sets only those options. The placebo and
  // placebo_firstpass entries carry the same changes, as do ultrafast and ultrafast_firstpass, and
  // psp and mp4 pass the same arguments, so each pair has identical text.
  return {
      {"libx264-default", kDefault},
      {"libx264-baseline", {{"coder", "0"}, {"bf", "0"}, {"flags2", "-wpred-dct8x8"}, {"wpredp", "0"}}},
      {"libx264-fast", DefaultWith({{"subq", "6"}, {"refs", "2"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}})},
      {"libx264-fast_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}})},
      {"libx264-faster", DefaultWith({{"subq", "4"}, {"refs", "2"},
                                      {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip"}, {"wpredp", "1"}})},
      {"libx264-faster_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}, {"wpredp", "1"}})},
      {"libx264-fastfirstpass",
       DefaultWith({{"partitions", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8"}, {"me_method", "dia"},
                    {"subq", "2"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"},
                    {"flags2", "-bpyramid-wpred-mixed_refs-dct8x8+fastpskip"}, {"wpredp", "2"}})},
      {"libx264-hq", DefaultWith({{"me_method", "umh"}, {"subq", "8"}, {"b_strategy", "2"}, {"refs", "4"},
                                  {"directpred", "3"}, {"flags2", "+wpred+mixed_refs+dct8x8+fastpskip"}})},
      {"libx264-ipod320", {{"coder", "0"}, {"bf", "0"}, {"flags2", "-wpred-dct8x8"}, {"level", "13"},
                           {"maxrate", "768000"}, {"bufsize", "3000000"}, {"wpredp", "0"}}},
      {"libx264-ipod640", {{"coder", "0"}, {"bf", "0"}, {"refs", "1"}, {"flags2", "-wpred-dct8x8"}, {"level", "30"},
                           {"maxrate", "10000000"}, {"bufsize", "10000000"}, {"wpredp", "0"}}},
      {"libx264-lossless_fast",
       Lossless("0", "-parti8x8+parti4x4+partp8x8-partp4x4-partb8x8", "hex", "3", {}, "+fastpskip", true, "0")},
      {"libx264-lossless_max", Lossless("1", "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "esa", "8",
                                        {{"refs", "16"}}, "+mixed_refs+dct8x8+fastpskip", true, "2")},
      {"libx264-lossless_medium",
       Lossless("1", "-parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "hex", "5", {}, "+fastpskip", true, "2")},
      {"libx264-lossless_slow", Lossless("1", "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "umh", "6",
                                         {{"refs", "2"}}, "+dct8x8+fastpskip", true, "2")},
      {"libx264-lossless_slower", Lossless("1", "+parti8x8+parti4x4+partp8x8+partp4x4-partb8x8", "umh", "8",
                                           {{"refs", "4"}}, "+mixed_refs+dct8x8+fastpskip", true, "2")},
      {"libx264-lossless_ultrafast",
       Lossless("0", "-parti8x8-parti4x4-partp8x8-partp4x4-partb8x8", "dia", "0", {}, "+fastpskip", false)},
      {"libx264-main", {{"flags2", "-dct8x8"}}},
      {"libx264-max", DefaultWith({{"partitions", kAllPartitions}, {"me_method", "tesa"}, {"subq", "10"},
                                   {"me_range", "24"}, {"b_strategy", "2"}, {"refs", "16"}, {"directpred", "3"},
                                   {"trellis", "2"}, {"flags2", "+wpred+mixed_refs+dct8x8-fastpskip"}})},
      {"libx264-medium", DefaultWith({{"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}})},
      {"libx264-medium_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}})},
      {"libx264-normal", DefaultWith({{"subq", "6"}, {"refs", "2"}, {"directpred", "3"}, {"trellis", "0"},
                                      {"flags2", "+wpred+dct8x8+fastpskip"}})},
      {"libx264-placebo",
       DefaultWith({{"partitions", kAllPartitions}, {"me_method", "tesa"}, {"subq", "10"}, {"me_range", "24"},
                    {"b_strategy", "2"}, {"bf", "16"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"},
                    {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8-fastpskip"}})},
      {"libx264-placebo_firstpass",
       DefaultWith({{"partitions", kAllPartitions}, {"me_method", "tesa"}, {"subq", "10"}, {"me_range", "24"},
                    {"b_strategy", "2"}, {"bf", "16"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"},
                    {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8-fastpskip"}})},
      {"libx264-slow", DefaultWith({{"me_method", "umh"}, {"subq", "8"}, {"b_strategy", "2"}, {"refs", "5"},
                                    {"directpred", "3"}, {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}})},
      {"libx264-slow_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"b_strategy", "2"},
                    {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"},
                    {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}})},
      {"libx264-slower",
       DefaultWith({{"partitions", kAllPartitions}, {"me_method", "umh"}, {"subq", "9"}, {"b_strategy", "2"},
                    {"refs", "8"}, {"directpred", "3"}, {"trellis", "2"},
                    {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}})},
      {"libx264-slower_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"b_strategy", "2"},
                    {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"},
                    {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}})},
      {"libx264-slowfirstpass", DefaultWith({{"subq", "6"}, {"b_strategy", "2"}, {"refs", "1"}, {"directpred", "3"},
                                             {"trellis", "0"}, {"flags2", "+wpred+dct8x8+fastpskip"}})},
      {"libx264-superfast",
       DefaultWith({{"partitions", "+parti8x8+parti4x4-partp8x8-partb8x8"}, {"me_method", "dia"}, {"subq", "1"},
                    {"refs", "1"}, {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree"},
                    {"wpredp", "0"}})},
      {"libx264-superfast_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "1"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree"},
                    {"wpredp", "0"}})},
      {"libx264-ultrafast",
       DefaultWith({{"coder", "0"}, {"flags", "-loop"}, {"partitions", kFirstPassPartitions}, {"me_method", "dia"},
                    {"subq", "0"}, {"sc_threshold", "0"}, {"b_strategy", "0"}, {"bf", "0"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree"},
                    {"wpredp", "0"}})},
      {"libx264-ultrafast_firstpass",
       DefaultWith({{"coder", "0"}, {"flags", "-loop"}, {"partitions", kFirstPassPartitions}, {"me_method", "dia"},
                    {"subq", "0"}, {"sc_threshold", "0"}, {"b_strategy", "0"}, {"bf", "0"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "-bpyramid-mixed_refs-wpred-dct8x8+fastpskip-mbtree"},
                    {"wpredp", "0"}})},
      {"libx264-veryfast", DefaultWith({{"subq", "2"}, {"refs", "1"}, {"trellis", "0"},
                                        {"flags2", "+bpyramid-mixed_refs+wpred+dct8x8+fastpskip-mbtree"},
                                        {"wpredp", "0"}})},
      {"libx264-veryfast_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"refs", "1"},
                    {"trellis", "0"}, {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree"},
                    {"wpredp", "0"}})},
      {"libx264-veryslow",
       DefaultWith({{"partitions", kAllPartitions}, {"me_method", "umh"}, {"subq", "10"}, {"me_range", "24"},
                    {"b_strategy", "2"}, {"bf", "8"}, {"refs", "16"}, {"directpred", "3"}, {"trellis", "2"},
                    {"flags2", "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip"}})},
      {"libx264-veryslow_firstpass",
       DefaultWith({{"partitions", kFirstPassPartitions}, {"me_method", "dia"}, {"subq", "2"}, {"me_range", "24"},
                    {"b_strategy", "2"}, {"bf", "8"}, {"refs", "1"}, {"directpred", "3"}, {"trellis", "0"},
                    {"flags2", "+bpyramid-mixed_refs+wpred-dct8x8+fastpskip"}})},
      {"libx264-psp", Device("1", "+parti4x4+parti8x8+partp8x8+partb8x8", true,
                             {{"b", "1250000"}, {"maxrate", "1500000"}, {"bufsize", "4000000"}})},
      {"libx264-ps3", Device("1", "+parti4x4+parti8x8+partp8x8+partb8x8", true,
                             {{"maxrate", "3500000"}, {"bufsize", "4000000"}})},
      {"libx264-ipod", Device("0", "+parti4x4+parti8x8+partp8x8", false,
                              {{"b", "1000000"}, {"maxrate", "1250000"}, {"bufsize", "4000000"}})},
      {"libx264-mp4", Device("1", "+parti4x4+parti8x8+partp8x8+partb8x8", true,
                             {{"b", "1250000"}, {"maxrate", "1500000"}, {"bufsize", "4000000"}})},
  };
}

// Each pair becomes one line ending in a newline: coder 1 and bf 3 give coder=1 and bf=3 on two
// lines.
std::string Join(const TLines& lines) {
  std::string text;
  for (const auto& [name, value] : lines) text += name + "=" + value + "\n";
  return text;
}

}  // namespace

const std::vector<TBuiltInPreset>& BuiltInPresets() {
  // The table is built and joined on the first call only; a function-local static is initialised
  // once even with several threads, and the list is never freed, so the returned reference and
  // pointers into it stay valid to the end of the program.
  static const auto* presets = [] {
    auto* list = new std::vector<TBuiltInPreset>;
    for (const auto& [name, lines] : BuildTable()) list->push_back({name, Join(lines)});
    return list;
  }();
  return *presets;
}

// Compares ignoring case, so LIBX264-HQ finds libx264-hq; null when nothing matches.
const TBuiltInPreset* FindBuiltInPreset(const std::string& name) {
  for (const TBuiltInPreset& preset : BuiltInPresets()) {
    if (EqualsNoCase(preset.Name, name)) return &preset;
  }
  return nullptr;
}

void TCustomFFmpeg::ApplyPreset(const std::string& kind, const std::string& value) {
  // An empty kind or value applies nothing.
  if (kind.empty() || value.empty()) return;
  std::string presetName = value;
  std::string text;
  bool found = false;
  // fpre always names a file; the other kinds try the built-in table first.
  if (kind != "fpre") {
    if (const TBuiltInPreset* preset = FindBuiltInPreset(value)) {
      text = preset->Text;
      found = true;
    } else {
      // vpre uses the video codec name and apre the audio one when set; any other case, including
      // vpre or apre without its codec, falls to the subtitle codec name.
      const std::optional<std::string>& codec = (kind == "vpre" && Opt.VideoCodecName)   ? Opt.VideoCodecName
                                                : (kind == "apre" && Opt.AudioCodecName) ? Opt.AudioCodecName
                                                                                          : Opt.SubtitleCodecName;
      if (codec) {
        // The codec name prefixes the value: vpre slow with video codec libx264 looks up
        // libx264-slow, and that name is used in error messages.
        presetName = *codec + "-" + value;
        if (const TBuiltInPreset* byCodec = FindBuiltInPreset(presetName)) {
          text = byCodec->Text;
          found = true;
        }
      }
    }
  }
  // Failing both lookups, the value is a file path, and the path itself names the preset in
  // messages.
  if (!found) {
    presetName = value;
    // A missing or unreadable file throws before anything has been applied.
    if (!FileExists(value) || !ReadWholeFile(value, text)) throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
  }
  ApplyPresetText(presetName, text);
}

void TCustomFFmpeg::ApplyPresetText(const std::string& presetName, const std::string& text) {
  std::string normalised;
  // Outer whitespace is trimmed first, then CR and CRLF both become LF: a=1, CR LF, b=2, CR, c=3
  // gives three lines.
  const std::string trimmed = Trim(text);
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '\r') {
      normalised += '\n';
      // The LF of a CRLF pair is skipped, so the pair yields one line break, not two.
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
      continue;
    }
    normalised += trimmed[i];
  }
  size_t pos = 0;
  // Compared with <= so that text not ending in a newline still has its last line read; after it
  // pos passes the end and the loop stops.
  while (pos <= normalised.size()) {
    size_t end = normalised.find('\n', pos);
    if (end == std::string::npos) end = normalised.size();
    // Each line is trimmed, and blank ones are skipped.
    const std::string line = Trim(std::string_view(normalised).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    // Split at the first =, so x=a=b sets x to a=b; a line with no = has an empty value.
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string optionValue = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // A line with no name or no value, such as bf or =3, stops the whole preset with an error
    // naming the preset and the line; lines before it have already been applied.
    if (name.empty() || optionValue.empty()) {
      throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", presetName.c_str(), line.c_str()));
    }
    const std::string lower = ToLowerAscii(name);
    // Codec choices, matched ignoring case, go through Dispatch with the lower-case name; every
    // other name goes to SetGenericOption as written.
    if (lower == "acodec" || lower == "vcodec" || lower == "scodec") {
      Dispatch(lower, optionValue);
      continue;
    }
    // An option SetGenericOption refuses also stops the preset, with the split name and value
    // shown.
    if (!SetGenericOption(name, optionValue)) {
      throw FFmpegException(Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                   presetName.c_str(), line.c_str(), name.c_str(), optionValue.c_str()));
    }
  }
}

}  // namespace quillon
