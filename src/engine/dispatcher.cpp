/*
 * Turns one command option, a name and its text value, into settings on a task.
 * TCustomFFmpeg::Dispatch puts the name in canonical form and looks up its handler in a table that
 * is indexed once into a hash map. The handler parses and checks the value, raises FFmpegException
 * on anything it refuses, and then writes into task.Opt or calls into the task. Names the table
 * lacks fall through to the generic option layer, where an unknown name or a refused value also
 * raises. Some handlers read what earlier options left behind: crop needs the frame size, the
 * new-stream options need an output file, and itsscale counts the inputs opened so far.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "engine/ffmpeg_exception.h"
#include "engine/generic_options.h"
#include "engine/logger.h"
#include "engine/loudness.h"
#include "engine/option_records.h"
#include "engine/task.h"
#include "engine/utils.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {

namespace {

using THandler = void (*)(TCustomFFmpeg& task, const std::string& name, const std::string& value);

// Every refusal in this file ends here, so callers of Dispatch catch one exception type for all
// option errors; [[noreturn]] lets a handler fall through after the call without a value to
// return.
[[noreturn]] void Raise(const std::string& msg) { throw FFmpegException(msg); }

// Any text but exactly "0" counts as on, so "1", "yes" and "false" all set the flag.
bool Flag(const std::string& value) { return value != "0"; }

// Logged at info level without a context object, like the other notices this file writes.
void LogInfo(const char* text) { TFFLogger::Instance().Log(nullptr, llInfo, text); }

// Reads an integer literal the way C does (0x hexadecimal, leading 0 octal) and skips one
// separator character after it when there is one.
int ReadNumber(const char*& p) {
  // strtol with base 0 takes "0x10" as 16 and "010" as 8. On "0:1" the first call returns 0 and
  // steps over the ':', and the second returns 1 and stops at the end. Where no digits are read,
  // the value is 0 and p does not move before the separator skip, so the next character is still
  // consumed. The long result is narrowed to int.
  char* end = nullptr;
  const long value = std::strtol(p, &end, 0);
  p = end;
  if (*p) ++p;
  return static_cast<int>(value);
}

// av_parse_time reads the value as a duration when isDuration is set and as a date otherwise,
// always giving microseconds. For example, the duration "1:30" gives 90000000. A text it cannot
// read raises with the option name, so the message points at the option that was typed.
int64_t ParseTime(const std::string& name, const std::string& value, bool isDuration) {
  int64_t time = 0;
  if (ff.av_parse_time(&time, value.c_str(), isDuration ? 1 : 0) < 0) {
    Raise(Format("Invalid %s value for %s: %s", isDuration ? "duration" : "date", name.c_str(), value.c_str()));
  }
  return time;
}

void StartTimeOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  // A duration may carry a minus sign, so a negative start parses and is refused only here.
  const int64_t start = ParseTime(name, value, true);
  if (start < 0) Raise(Format("Invalid start time %s: a start cannot lie before 0", value.c_str()));
  task.Opt.StartTime = start;
}

// The note is appended after "0 or more" in the message; the volume option uses it to say what 256
// means.
int NotNegative(const std::string& value, const char* what, const char* note = "") {
  const int number = StrToInt(value);
  if (number < 0) Raise(Format("Invalid %s %s: 0 or more%s", what, value.c_str(), note));
  return number;
}

// These names are accepted so that a command carrying them still runs; each one is only logged, so
// the user can see it had no effect.
void DoNothing(TCustomFFmpeg&, const std::string& name, const std::string&) {
  TFFLogger::Instance().Log(nullptr, llInfo, "Do nothing: option - " + name);
}

// A name SetLogLevelByName refuses goes to StrToInt, whose result is dropped; for a value that is
// not a number, this only raises StrToInt's conversion error.
void LogLevelOption(TCustomFFmpeg&, const std::string&, const std::string& value) {
  if (!TFFLogger::Instance().SetLogLevelByName(value)) StrToInt(value);  // raises the conversion error
}

// An empty value keeps whatever format an earlier -f asked for. "pgmyuv" is stored as "image2"
// with PgmyuvHack set, so the task can treat those images specially.
void FormatOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value.empty()) return;
  std::string format = value;
  if (format == "pgmyuv") {
    format = "image2";
    task.Opt.PgmyuvHack = true;
    LogInfo("pgmyuv format is deprecated, use image2");
  }
  task.Opt.LastAskedFormat = format;
}

// The value is "file:stream" or "file:stream:syncfile:syncstream". "0:1" maps stream 1 of file 0
// and syncs it to itself, while "0:1:1:0" syncs it to stream 0 of file 1. The count check comes
// before parsing, so the map one over kMaxStreamMaps is refused whatever its text.
void StreamMapOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (static_cast<int>(task.Opt.StreamMaps.size()) >= kMaxStreamMaps) Raise("Too many stream maps");
  const char* p = value.c_str();
  TStreamMap map{};
  map.FileIndex = ReadNumber(p);
  map.StreamIndex = ReadNumber(p);
  if (*p) {
    map.SyncFileIndex = ReadNumber(p);
    map.SyncStreamIndex = ReadNumber(p);
  } else {
    map.SyncFileIndex = map.FileIndex;
    map.SyncStreamIndex = map.StreamIndex;
  }
  task.Opt.StreamMaps.push_back(map);
}

// The value is "out:in", both read by ReadNumber, so "0:1" takes file 1's metadata for output 0.
// The number of maps is capped at kMaxFiles.
void MetaDataMapOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (static_cast<int>(task.Opt.MetaDataMaps.size()) >= kMaxFiles) Raise("Too many metadata maps");
  const char* p = value.c_str();
  TMetaDataMap map{};
  map.OutFile = ReadNumber(p);
  map.InFile = ReadNumber(p);
  task.Opt.MetaDataMaps.push_back(map);
}

// TotalDuration follows the asked length, so a task limited with -t measures its whole length by
// that limit rather than by the input's length.
void RecordingTimeOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  task.Opt.RecordingTime = ParseTime(name, value, true);
  task.TotalDuration = task.Opt.RecordingTime;
}

// The value is "stream:scale", and it applies to the input file the next -i opens, whose index is
// the count of inputs opened so far. With one input already open, "1:0.5" sets InputTsScale[1][1]
// to 0.5. Both indexes are checked against kMaxFiles before the table is written.
void TsScaleOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const char* p = value.c_str();
  const int stream = ReadNumber(p);
  // A negative index is as far outside the table as a large one.
  if (stream < 0 || stream >= kMaxFiles) Raise(Format("stream index over MAX_STREAMS(%d)", kMaxFiles));
  const size_t file = task.InputFiles.size();
  if (file >= static_cast<size_t>(kMaxFiles)) Raise(Format("stream index over MAX_STREAMS(%d)", kMaxFiles));
  task.Opt.InputTsScale[file][static_cast<size_t>(stream)] = std::strtod(p, nullptr);
}

// The value is split at its first '=', so "title=a=b" stores the key "title" with the value "a=b";
// without any '=' it raises.
void MetadataOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const size_t eq = value.find('=');
  if (eq == std::string::npos) Raise("Missing =");
  task.Opt.Metadata.push_back({value.substr(0, eq), value.substr(eq + 1)});
}

[[noreturn]] void RaiseInvalidValue(const std::string& name, const std::string& value) {
  Raise(Format("Invalid value \"%s\" for option \"%s\"", value.c_str(), name.c_str()));
}

// The value is stored through the generic option layer first, and then "b" is read back from the
// codec context it lands in. Names starting with 'a' read the audio context, and "b" and "vb" read
// the video one. A stored bit rate from 1 to 999, such as "-b 800", is most likely kbit/s typed
// where bit/s is meant, so it draws a warning but is kept.
void BitrateOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  if (!SetGenericOption(task.Opt, name, value)) RaiseInvalidValue(name, value);
  AVCodecContext* context = task.Opt.OptionContexts->Codec(name[0] == 'a' ? miAudio : miVideo);
  int64_t bitrate = 0;
  // 0 is no slip: it asks constant-quality encoders for no bit-rate cap.
  if (ff.av_opt_get_int(context, "b", 0, &bitrate) >= 0 && bitrate > 0 && bitrate < 1000) {
    TFFLogger::Instance().Log(nullptr, llWarning,
                              "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  }
}

// Only the exact words "auto", "on" and "off" are accepted, with no trimming or change of case.
void DeinterlaceModeOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  if (value == "auto") {
    task.Opt.DeinterlaceMode = kDeinterlaceAuto;
  } else if (value == "on") {
    task.Opt.DeinterlaceMode = kDeinterlaceOn;
  } else if (value == "off") {
    task.Opt.DeinterlaceMode = kDeinterlaceOff;
  } else {
    Raise(Format("Invalid value \"%s\" for option \"%s\": auto, on or off", value.c_str(), name.c_str()));
  }
}

// IsNumber must read the whole value, and the target must lie within the loudness bounds from
// loudness.h, ends included.
void LoudnessOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  double target = 0;
  if (!IsNumber(value, &target) || target < kLoudnessMinLufs || target > kLoudnessMaxLufs) {
    Raise(Format("Invalid value \"%s\" for option \"%s\": a loudness target in LUFS from %g to %g", value.c_str(),
                 name.c_str(), kLoudnessMinLufs, kLoudnessMaxLufs));
  }
  task.Opt.AudioLoudness = target;
}

// An empty value leaves the rate as it was. av_parse_video_rate reads forms such as "25" or
// "30000/1001" into a rational, and FrameRateAsked records that the user chose it.
void FrameRateOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value.empty()) return;
  if (ff.av_parse_video_rate(&task.Opt.FrameRate, value.c_str()) < 0) Raise("Incorrect frame rate");
  task.Opt.FrameRateAsked = true;
}

// av_parse_video_size reads "640x480" or a size abbreviation. Width, height and FrameSizeAsked are
// written only after the parse succeeds, so a bad value leaves the old size.
void FrameSizeOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value.empty()) return;
  int width = 0, height = 0;
  if (ff.av_parse_video_size(&width, &height, value.c_str()) < 0) Raise("Incorrect frame size");
  task.Opt.FrameWidth = width;
  task.Opt.FrameHeight = height;
  task.Opt.FrameSizeAsked = true;
}

// Conversion errors become 0, so an unreadable side of "x:y" is refused by the aspect check below
// rather than by StrToInt's own message.
int IntOrZero(std::string_view text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

// "16:9" gives 16/9, about 1.778; "1.5" is taken as the ratio itself. "4:0", "a:b" and "abc" all
// leave ratio at 0, and the test !(ratio > 0) also refuses a NaN, so each of these raises
// "Incorrect aspect ratio value.".
void AspectOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value.empty()) return;
  double ratio = 0;
  if (const size_t colon = value.find(':'); colon != std::string::npos) {
    const int x = IntOrZero(std::string_view(value).substr(0, colon));
    const int y = IntOrZero(std::string_view(value).substr(colon + 1));
    if (y > 0) ratio = static_cast<double>(x) / y;
  } else {
    try {
      ratio = StrToFloat(value);
    } catch (const EConvertError&) {
      ratio = 0;
    }
  }
  if (!(ratio > 0)) Raise("Incorrect aspect ratio value.");
  task.Opt.FrameAspectRatio = static_cast<float>(ratio);
}

// "list" logs one line for each pixel format the library knows, with its component count and bits
// per pixel, and sets nothing. Any other name must be known, or the option raises.
void PixelFormatOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value == "list") {
    for (const AVPixFmtDescriptor* d = ff.av_pix_fmt_desc_next(nullptr); d; d = ff.av_pix_fmt_desc_next(d)) {
      LogInfo(Trim(Format("%-16s %d components, %d bits per pixel", d->name, d->nb_components,
                          ff.av_get_bits_per_pixel(d)))
                  .c_str());
    }
    return;
  }
  const AVPixelFormat format = ff.av_get_pix_fmt(value.c_str());
  if (format == AV_PIX_FMT_NONE) Raise(Format("Unknown pixel format requested: %s", value.c_str()));
  task.Opt.FramePixFmt = format;
}

// "list" logs each sample format's name with its bits per sample, which is bytes per sample times
// 8, and sets nothing.
void SampleFormatOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value == "list") {
    for (int i = 0; i < AV_SAMPLE_FMT_NB; ++i) {
      const auto format = static_cast<AVSampleFormat>(i);
      LogInfo(Format("%-9s %2d", ff.av_get_sample_fmt_name(format), ff.av_get_bytes_per_sample(format) * 8).c_str());
    }
    return;
  }
  task.Opt.AudioSampleFmt = ff.av_get_sample_fmt(value.c_str());
}

// The value is in pixels, and 0 changes nothing. The crop must be smaller than the frame size as
// it stands now, so -s and any earlier crops must come first. Each crop shrinks that size: with
// FrameHeight 480, "croptop 16" stores CropTop 16 and leaves 464, and a following "cropbottom 16"
// leaves 448.
void CropOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  const int n = StrToInt(value);
  if (n < 0) RaiseInvalidValue(name, value);
  if (n == 0) return;
  TOptionState& opt = task.Opt;
  const bool vertical = name == "croptop" || name == "cropbottom";
  if (vertical && n >= opt.FrameHeight) {
    Raise("Vertical crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.");
  }
  if (!vertical && n >= opt.FrameWidth) {
    Raise("Horizontal crop dimensions are outside the range of the original image.\nRemember to crop first and scale second.");
  }
  struct Target {
    const char* Name;
    const char* Variable;
    int TOptionValues::*Field;
  };
  static constexpr Target kTargets[] = {{"croptop", "CropTop", &TOptionValues::CropTop},
                                        {"cropbottom", "CropBottom", &TOptionValues::CropBottom},
                                        {"cropleft", "CropLeft", &TOptionValues::CropLeft},
                                        {"cropright", "CropRight", &TOptionValues::CropRight}};
  // Only the row whose name matches writes its field, through the member pointer, and logs that
  // its own option is deprecated.
  for (const Target& t : kTargets) {
    if (name != t.Name) continue;
    TFFLogger::Instance().LogFormat(nullptr, llWarning, "%s is deprecated in favor of the crop avfilter", t.Variable);
    opt.*t.Field = n;
  }
  (vertical ? opt.FrameHeight : opt.FrameWidth) -= n;
}

// Padding is not done by these options at all; each one raises and points to the pad filter.
void PadOption(TCustomFFmpeg&, const std::string&, const std::string&) { Raise("Please use vfilters=pad"); }

// The range is (0, 255]; a NaN fails the test as well, because every comparison with it is false.
void QScaleOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const double q = StrToFloat(value);
  if (!(q > 0 && q <= 255)) Raise("qscale must be > 0.0 and <= 255");
  task.Opt.VideoQScale = static_cast<float>(q);
}

// vcodec, acodec and scodec share this handler, with the option name picking the name and copy
// fields. The stored name is cleared first. "copy" then sets the stream-copy flag and leaves the
// name unset, and any other value becomes the codec name. An empty value changes nothing.
void CodecNameOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  if (value.empty()) return;
  TOptionState& opt = task.Opt;
  std::optional<std::string>& codecName =
      name == "vcodec" ? opt.VideoCodecName : name == "acodec" ? opt.AudioCodecName : opt.SubtitleCodecName;
  bool& copy = name == "vcodec" ? opt.VideoStreamCopy : name == "acodec" ? opt.AudioStreamCopy : opt.SubtitleStreamCopy;
  codecName.reset();
  if (value == "copy") {
    copy = true;
    return;
  }
  codecName = value;
}

// Only 1 and 2 are accepted; the number is stored as DoPass.
void PassOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  const int pass = StrToInt(value);
  if (pass != 1 && pass != 2) Raise("pass number can be only 1 or 2");
  task.Opt.DoPass = pass;
}

// The option's value is ignored. The file name is built from the local time, so a run started at
// 14:05:09 writes "vstats_140509.log".
void VstatsOption(TCustomFFmpeg& task, const std::string&, const std::string&) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char hhnnss[16];
  std::strftime(hhnnss, sizeof hhnnss, "%H%M%S", &local);
  // The current folder, as for every other file a command names without a folder.
  task.Opt.VstatsFileName = Format("vstats_%s.log", hhnnss);
}

// The value is split into hook tokens before it is added, and a hook the list refuses raises with
// the whole value. UseHooks is set only after the hook is added.
void VhookOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (!task.Opt.VideoHooks.Add(SplitHookTokens(value))) Raise("Failed to add video hook function: " + value);
  task.Opt.UseHooks = true;
}

// A fresh 64-entry matrix is made and zeroed each time. Each coefficient is read by strtol with
// base 0 and narrowed to uint16_t. A value with fewer than 64 comma-separated numbers raises,
// naming the index of the last one read: "16,16" stops at coefficient 1. Anything after the 64th
// number is ignored.
void MatrixOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  auto& matrix = name == "intra_matrix" ? task.Opt.IntraMatrix : task.Opt.InterMatrix;
  matrix.emplace();
  matrix->fill(0);
  const char* p = value.c_str();
  for (int i = 0; i < 64; ++i) {
    (*matrix)[static_cast<size_t>(i)] = static_cast<uint16_t>(std::strtol(p, nullptr, 0));
    p = std::strchr(p, ',');
    if (!p) {
      if (i < 63) Raise(Format("Syntax error in matrix \"%s\" at coeff %d", value.c_str(), i));
      break;
    }
    ++p;
  }
}

// The tag must be exactly four characters, packed with the first character in the lowest byte and
// the fourth in the highest. The option name picks the video, audio or subtitle field. An empty
// value changes nothing.
void CodecTagOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  if (value.empty()) return;
  const char* kind = name == "vtag" ? "video" : name == "atag" ? "audio" : "subtitle";
  if (value.size() != 4) Raise(Format("%s tag parameter must be 4 chars", kind));
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(value[i])); };
  const uint32_t tag = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  (name == "vtag" ? task.Opt.VideoCodecTag : name == "atag" ? task.Opt.AudioCodecTag : task.Opt.SubtitleCodecTag) = tag;
}

// The new stream goes to the output file named last, so the option must follow at least one output
// file.
void NewStreamOption(TCustomFFmpeg& task, const std::string& name, const std::string&) {
  if (task.OutputFiles.empty()) Raise("At least one output file must be specified");
  TOutputFile& output = *task.OutputFiles.back();
  if (name == "newvideo") return task.NewVideoStream(output);
  if (name == "newaudio") return task.NewAudioStream(output);
  task.NewSubtitleStream(output);
}

// Both sides of "index:value" must be present and readable as integers, and the index must lie in
// [0, kMaxFiles). For example, "0:256" sets StreamIdMap[0] to 256.
void StreamIdOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  const size_t colon = value.find(':');
  const auto invalid = [&] {
    Raise(Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", value.c_str(),
                 name.c_str()));
  };
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) invalid();
  const int index = StrToInt(value.substr(0, colon));
  const int id = StrToInt(value.substr(colon + 1));
  if (index < 0 || index >= kMaxFiles) invalid();
  task.Opt.StreamIdMap[static_cast<size_t>(index)] = id;
}

// "ar" sets the sample rate and "ac" the channel count; either must be at least 1.
void ChannelsOrRateOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  const int n = StrToInt(value);
  if (n <= 0) RaiseInvalidValue(name, value);
  (name == "ar" ? task.Opt.AudioSampleRate : task.Opt.AudioChannels) = n;
}

// The value is "name" or "name=args". The name must be a bitstream filter the library knows, and
// only that name is pushed onto the chain. An empty value, or one starting with '=', is skipped.
// The error message quotes the whole trimmed value.
void BitstreamFilterOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  if (value.empty() || value[0] == '=') return;
  const std::string filter = value.substr(0, value.find('='));
  if (!ff.av_bsf_get_by_name(filter.c_str())) Raise(Format("Unknown bitstream filter %s", Trim(value).c_str()));
  auto& chain = name == "vbsf"   ? task.Opt.VideoBitstreamFilters
                : name == "absf" ? task.Opt.AudioBitstreamFilters
                                 : task.Opt.SubtitleBitstreamFilters;
  chain.push_back(filter);
}

// A "pal-", "ntsc-" or "film-" prefix is cut off and becomes the norm, so "pal-dvd" gives type
// "dvd" with norm "pal". Without a prefix, the norm stays "auto". The first prefix that matches
// ends the search.
void TargetOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  std::string type = Trim(value);
  std::string norm = "auto";
  for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
    const std::string p = prefix;
    if (type.compare(0, p.size(), p) == 0) {
      norm = p.substr(0, p.size() - 1);
      type = type.substr(p.size());
      break;
    }
  }
  task.ExpandTarget(type, norm, "ntsc");
}

// 0 or "auto": one thread per core, as each codec and filter can use them.
void ThreadsOption(TCustomFFmpeg& task, const std::string&, const std::string& value) {
  if (value == "auto") {
    task.Opt.ThreadCount = 0;
    return;
  }
  const int count = StrToInt(value);
  if (count < 0 || count > MaxWorkerCount()) {
    Raise(Format("Invalid thread count %s: 0 (one a core) to %d (4 a core)", value.c_str(), MaxWorkerCount()));
  }
  task.Opt.ThreadCount = count;
}

// The option name goes along with the value, so apre, vpre, spre and fpre all reach ApplyPreset,
// which tells them apart.
void PresetOption(TCustomFFmpeg& task, const std::string& name, const std::string& value) {
  task.ApplyPreset(name, value);
}

// Handlers that store one converted value into one variable.
#define QUILLON_SET(var, conversion) \
  [](TCustomFFmpeg& task, const std::string&, [[maybe_unused]] const std::string& value) { \
    task.Opt.var = conversion;                                                             \
  }
// The SET macro makes a capture-less lambda, so it converts to THandler. Its value parameter is
// marked maybe_unused for rows such as copyts, whose conversion is a constant.
#define QUILLON_FLAG(var) QUILLON_SET(var, Flag(value))

// One name with its handler; the table below holds only these rows, and HandlerIndex turns them
// into a lookup.
struct TOptionRow {
  const char* Name;
  THandler Handler;
};

// The option table, in the order names are matched.
const TOptionRow kOptionTable[] = {
    {"L", DoNothing}, {"h", DoNothing}, {"version", DoNothing}, {"formats", DoNothing}, {"codecs", DoNothing},
    {"bsfs", DoNothing}, {"protocols", DoNothing}, {"filters", DoNothing},
    {"loglevel", LogLevelOption},
    {"f", FormatOption},
    {"i", DoNothing}, {"y", DoNothing},
    {"map", StreamMapOption},
    {"map_meta_data", MetaDataMapOption},
    {"t", RecordingTimeOption},
    {"fs", QUILLON_SET(LimitFileSize, StrToInt64(value))},
    {"ss", StartTimeOption},
    {"itsoffset", [](TCustomFFmpeg& task, const std::string& n, const std::string& v) { task.Opt.InputTsOffset = ParseTime(n, v, true); }},
    {"itsscale", TsScaleOption},
    {"timestamp", [](TCustomFFmpeg& task, const std::string& n, const std::string& v) {
       // The date is parsed in microseconds and rounded to whole seconds, halves away from zero,
       // so 1500000 µs is stored as 2.
       task.Opt.RecordingTimestamp = std::llround(static_cast<double>(ParseTime(n, v, false)) / 1000000.0);
     }},
    {"metadata", MetadataOption},
    {"dframes", QUILLON_SET(MaxFrames[2], StrToInt(value))},
    {"benchmark", DoNothing},
    {"timelimit", [](TCustomFFmpeg&, const std::string&, const std::string&) {
       // The option is accepted, and its only effect is this warning.
       TFFLogger::Instance().Log(nullptr, llWarning, "Warning: -timelimit not implemented on Windows");
     }},
    {"dump", QUILLON_FLAG(PacketDump)}, {"hex", QUILLON_FLAG(HexDump)}, {"re", QUILLON_FLAG(RateEmulation)},
    {"loop_input", QUILLON_FLAG(LoopInput)},
    {"loop_output", QUILLON_SET(LoopOutput, StrToInt(value))},
    {"v", QUILLON_SET(Verbose, StrToInt(value))},
    {"target", TargetOption},
    {"threads", ThreadsOption},
    {"vsync", QUILLON_SET(VideoSyncMethod, StrToInt(value))}, {"async", QUILLON_SET(AudioSyncMethod, StrToInt(value))},
    {"adrift_threshold", QUILLON_SET(AudioDriftThreshold, static_cast<float>(StrToFloat(value)))},
    {"vglobal", QUILLON_SET(VideoGlobalHeader, StrToInt(value))},
    {"copyts", QUILLON_SET(CopyTs, true)},
    {"shortest", QUILLON_FLAG(Shortest)},
    {"dts_delta_threshold", QUILLON_SET(DtsDeltaThreshold, static_cast<float>(StrToFloat(value)))},
    {"programid", QUILLON_SET(ProgramId, NotNegative(value, "program number"))},
    {"xerror", QUILLON_SET(ExitOnError, true)},
    {"copyinkf", QUILLON_SET(CopyInitialNonKeyframes, StrToInt(value))},
    {"b", BitrateOption}, {"vb", BitrateOption},
    {"vframes", QUILLON_SET(MaxFrames[0], StrToInt(value))},
    {"r", FrameRateOption},
    {"s", FrameSizeOption},
    {"aspect", AspectOption},
    {"pix_fmt", PixelFormatOption},
    {"croptop", CropOption}, {"cropbottom", CropOption}, {"cropleft", CropOption}, {"cropright", CropOption},
    {"padtop", PadOption}, {"padbottom", PadOption}, {"padleft", PadOption}, {"padright", PadOption},
    {"padcolor", PadOption},
    {"intra", QUILLON_FLAG(IntraOnly)},
    {"vn", QUILLON_FLAG(VideoDisable)},
    {"vdt", QUILLON_SET(VideoDiscard, StrToInt(value))},
    {"qscale", QScaleOption},
    {"rc_override", QUILLON_SET(VideoRcOverride, value)},
    {"vcodec", CodecNameOption},
    {"me_threshold", QUILLON_SET(MeThreshold, StrToInt(value))},
    {"sameq", QUILLON_FLAG(SameQuality)},
    {"pass", PassOption},
    {"passlogfile", QUILLON_SET(PassLogFilePrefix, value)},
    {"deinterlace", QUILLON_FLAG(Deinterlace)},
    {"deint", DeinterlaceModeOption},
    {"keep_dates", [](TCustomFFmpeg& task, const std::string& name, const std::string& v) {
       // Unlike the flag options, only "0" and "1" are accepted here; any other text raises.
       if (v != "0" && v != "1") RaiseInvalidValue(name, v);
       task.Opt.KeepDates = v == "1";
     }},
    {"psnr", QUILLON_FLAG(DoPsnr)},
    {"vstats", VstatsOption},
    {"vstats_file", QUILLON_SET(VstatsFileName, value)},
    {"vhook", VhookOption},
    {"vfilters", [](TCustomFFmpeg& task, const std::string&, const std::string& v) { if (!v.empty()) task.Opt.VideoFilters = v; }},
    {"vf", [](TCustomFFmpeg& task, const std::string&, const std::string& v) { if (!v.empty()) task.Opt.VideoFilters = v; }},
    {"intra_matrix", MatrixOption}, {"inter_matrix", MatrixOption},
    {"top", QUILLON_SET(TopFieldFirst, StrToInt(value))},
    {"dc", QUILLON_SET(IntraDcPrecision, StrToInt(value))},
    {"vtag", CodecTagOption},
    {"newvideo", NewStreamOption},
    {"vlang", QUILLON_SET(VideoLanguage, value)},
    {"qphist", QUILLON_FLAG(QpHist)}, {"force_fps", QUILLON_FLAG(ForceFps)},
    {"streamid", StreamIdOption},
    {"ab", BitrateOption},
    {"aframes", QUILLON_SET(MaxFrames[1], StrToInt(value))},
    {"aq", QUILLON_SET(AudioQScale, static_cast<float>(StrToFloat(value)))},
    {"ar", ChannelsOrRateOption}, {"ac", ChannelsOrRateOption},
    {"an", QUILLON_FLAG(AudioDisable)},
    {"acodec", CodecNameOption},
    {"atag", CodecTagOption},
    {"loudnorm", LoudnessOption},
    {"vol", QUILLON_SET(AudioVolume, NotNegative(value, "volume", ", 256 leaves the level as it is"))},
    {"newaudio", NewStreamOption},
    {"alang", QUILLON_SET(AudioLanguage, value)},
    {"sample_fmt", SampleFormatOption},
    {"sn", QUILLON_FLAG(SubtitleDisable)},
    {"scodec", CodecNameOption},
    {"newsubtitle", NewStreamOption},
    {"slang", QUILLON_SET(SubtitleLanguage, value)},
    {"stag", CodecTagOption},
    {"vc", QUILLON_SET(VideoChannel, StrToInt(value))},
    {"tvstd", QUILLON_SET(VideoStandard, value)},
    {"isync", QUILLON_FLAG(InputSync)},
    {"muxdelay", QUILLON_SET(MuxMaxDelay, static_cast<float>(StrToFloat(value)))},
    {"muxpreload", QUILLON_SET(MuxPreload, static_cast<float>(StrToFloat(value)))},
    {"absf", BitstreamFilterOption}, {"vbsf", BitstreamFilterOption}, {"sbsf", BitstreamFilterOption},
    {"apre", PresetOption}, {"vpre", PresetOption}, {"spre", PresetOption}, {"fpre", PresetOption},
};

#undef QUILLON_FLAG
#undef QUILLON_SET

// The map is built once, on the first call, through a function-local static, whose start-up C++
// makes thread-safe. It is allocated with new and never freed, so it stays valid during static
// destruction. Its keys are string_views into the table's string literals, which last for the
// whole program. For a name listed twice, emplace keeps the first row.
const std::unordered_map<std::string_view, THandler>& HandlerIndex() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, THandler>;
    for (const TOptionRow& row : kOptionTable) map->emplace(row.Name, row.Handler);  // the first row wins
    return map;
  }();
  return *index;
}

}  // namespace

// Handlers receive the canonical name rather than the one typed, since several of them compare it
// with names such as "vcodec" or "croptop". A name the table lacks goes to the generic layer, and
// there Set returns, Unknown raises "Unknown option", and Refused raises the invalid-value
// message.
void TCustomFFmpeg::Dispatch(const std::string& givenName, const std::string& value) {
  const std::string name = CanonicalOptionName(givenName);
  const auto& index = HandlerIndex();
  if (auto it = index.find(name); it != index.end()) return it->second(*this, name, value);
  // An option that changes nothing would let a typing error pass as a conversion done as asked.
  switch (ApplyGenericOption(Opt, name, value)) {
    case TGenericOutcome::Set: return;
    case TGenericOutcome::Unknown: Raise(Format("Unknown option \"%s\"", name.c_str()));
    case TGenericOutcome::Refused: RaiseInvalidValue(name, value);
  }
}

// Forwards to the free function with this task's own option state; it reports failure by returning
// false, where Dispatch raises instead.
bool TCustomFFmpeg::SetGenericOption(const std::string& name, const std::string& value) {
  return quillon::SetGenericOption(Opt, name, value);
}

}  // namespace quillon
