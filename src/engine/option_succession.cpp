/*
 * Maps option names, flag constants, filter text and encoder names of the older library generation
 * onto what has the same effect now. TranslateOldOption and SplitMovedFlags run while options are
 * dispatched and record successors in TOptionContexts: per media type for encoders, and in a
 * single list for the muxer. ApplyCodecSuccessors and ApplyFormatSuccessors then set the
 * successors that the chosen encoder or muxer has among its private options, once the generic
 * options are on its context. A successor the target lacks is skipped, unless it is Required, in
 * which case an FFmpegException is thrown.
 */
#include "engine/option_succession.h"

#include <algorithm>
#include <functional>

#include "engine/ffmpeg_exception.h"
#include "engine/logger.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Video and Audio choose that media type's CodecSuccessors; Format chooses FormatSuccessors.
enum class TScope { Video, Audio, Format };

using TValueMap = std::string (*)(const std::string&);

// For renames whose value carries over unchanged.
std::string Same(const std::string& value) { return value; }

// The native encoders know three motion searches; the older full, log, phods, hex ... are epzs.
std::string NativeMotionSearch(const std::string& value) {
  // Blanks and case do not matter: " X1 " gives "xone". Every value that is not zero or x1,
  // including "" and "full", gives "epzs".
  const std::string v = ToLowerAscii(Trim(value));
  if (v == "zero" || v == "0") return "zero";
  if (v == "x1" || v == "xone") return "xone";
  return "epzs";
}

// "+parti8x8+parti4x4-partp8x8" becomes "i8x8,i4x4"; a value in the new syntax passes as it is.
std::string NewPartitions(const std::string& value) {
  // A value without "part" anywhere is already in the new syntax. Otherwise
  // "+parti8x8+parti4x4-partp8x8" splits into signed tokens, and "parti8x8" and "parti4x4" lose
  // their "part" prefix, giving "i8x8,i4x4".
  if (value.find("part") == std::string::npos) return value;
  std::string result;
  size_t pos = 0;
  while (pos < value.size()) {
    // A token with no sign in front of it counts as turned on.
    const char sign = (value[pos] == '+' || value[pos] == '-') ? value[pos++] : '+';
    size_t end = value.find_first_of("+-", pos);
    if (end == std::string::npos) end = value.size();
    const std::string token = value.substr(pos, end - pos);
    pos = end;
    // The new syntax lists only enabled partitions, so turned-off tokens and tokens not starting
    // with "part" are left out.
    if (sign == '-' || token.rfind("part", 0) != 0) continue;
    if (!result.empty()) result += ",";
    result += token.substr(4);
  }
  // "-parti8x8" alone leaves nothing enabled, which is written as "none".
  return result.empty() ? "none" : result;
}

// An old option name, the scope its successor goes to, the successor's name, and the map that
// converts its value.
struct TRenamedOption {
  const char* OldName;
  TScope Scope;
  const char* NewName;
  TValueMap Map;
};

// Options no generic context knows any more, and the private options that took their place.
// One old name may have several successors, one per family of encoders.
constexpr TRenamedOption kRenamed[] = {
    {"coder", TScope::Video, "coder", Same},
    {"me_method", TScope::Video, "me_method", Same},  // libx264, same constant names
    {"me_method", TScope::Video, "motion_est", NativeMotionSearch},
    {"partitions", TScope::Video, "partitions", NewPartitions},
    {"sc_threshold", TScope::Video, "sc_threshold", Same},
    {"b_strategy", TScope::Video, "b_strategy", Same},
    {"directpred", TScope::Video, "direct-pred", Same},
    {"wpredp", TScope::Video, "wpredp", Same},
    {"cqp", TScope::Video, "qp", Same},
    {"mpeg_quant", TScope::Video, "mpeg_quant", Same},
    {"rc_eq", TScope::Video, "rc_eq", Same},
    {"muxrate", TScope::Format, "muxrate", Same},
    {"preload", TScope::Format, "preload", Same},
};

// Private options of today's encoders and muxers that are asked for by name: the chosen encoder
// (or container) must have them, or it cannot do what was asked.
constexpr TRenamedOption kPrivateOptions[] = {
    {"crf", TScope::Video, "crf", Same},
    {"preset", TScope::Video, "preset", Same},
    {"tune", TScope::Video, "tune", Same},
    {"cpu-used", TScope::Video, "cpu-used", Same},
    {"deadline", TScope::Video, "deadline", Same},
    {"row-mt", TScope::Video, "row-mt", Same},
    {"x265-params", TScope::Video, "x265-params", Same},
    {"svtav1-params", TScope::Video, "svtav1-params", Same},
    {"movflags", TScope::Format, "movflags", Same},
};

// Options of the older generation whose effect no longer exists anywhere.
constexpr const char* kDropped[] = {"rc_qsquish", "rc_qmod_amp", "rc_qmod_freq", "rc_buf_aggressivity",
                                    "border_mask", "antialias", "me_penalty_compensation"};

// A constant inside a flags value, the private option it became, and the values written for "+"
// and "-".
struct TMovedFlag {
  const char* Token;
  TScope Scope;
  const char* Name;
  const char* On;
  const char* Off;
};

// Flag constants of "flags" and "flags2" that became private options of some encoders.
constexpr TMovedFlag kMovedFlags[] = {
    {"mixed_refs", TScope::Video, "mixed-refs", "1", "0"},
    {"wpred", TScope::Video, "weightb", "1", "0"},
    {"dct8x8", TScope::Video, "8x8dct", "1", "0"},
    {"fastpskip", TScope::Video, "fast-pskip", "1", "0"},
    {"bpyramid", TScope::Video, "b-pyramid", "normal", "none"},
    {"mbtree", TScope::Video, "mbtree", "1", "0"},
    {"aud", TScope::Video, "aud", "1", "0"},
    {"psy", TScope::Video, "psy", "1", "0"},
    {"ssim", TScope::Video, "ssim", "1", "0"},
    {"intra_refresh", TScope::Video, "intra-refresh", "1", "0"},
    {"scan_offset", TScope::Video, "scan_offset", "1", "0"},
    {"alt", TScope::Video, "alternate_scan", "1", "0"},
    {"ivlc", TScope::Video, "intra_vlc", "1", "0"},
    {"non_linear_q", TScope::Video, "non_linear_quant", "1", "0"},
    {"part", TScope::Video, "data_partitioning", "1", "0"},
    {"umv", TScope::Video, "umv", "1", "0"},
    {"aiv", TScope::Video, "aiv", "1", "0"},
    {"slice", TScope::Video, "structured_slices", "1", "0"},
    {"obmc", TScope::Video, "obmc", "1", "0"},
    {"gmc", TScope::Video, "gmc", "1", "0"},
    {"drop_frame_timecode", TScope::Video, "drop_frame_timecode", "1", "0"},
    {"naq", TScope::Video, "mpv_flags", "+naq", "-naq"},
    {"mv0", TScope::Video, "mpv_flags", "+mv0", "-mv0"},
    {"cbp", TScope::Video, "mpv_flags", "+cbp_rd", "-cbp_rd"},
    {"qprd", TScope::Video, "mpv_flags", "+qp_rd", "-qp_rd"},
    {"sgop", TScope::Video, "mpv_flags", "+strict_gop", "-strict_gop"},
    {"skiprd", TScope::Video, "mpv_flags", "+skip_rd", "-skip_rd"},
    {"reservoir", TScope::Audio, "reservoir", "1", "0"},
};

// Appends without removing duplicates. Only the kPrivateOptions path removes an earlier entry of
// the same name before calling this.
void Record(TOptionContexts& contexts, TScope scope, std::string name, std::string value, bool required = false) {
  TSuccessorOption option{std::move(name), std::move(value), required};
  switch (scope) {
    case TScope::Video: contexts.CodecSuccessors[miVideo].push_back(std::move(option)); return;
    case TScope::Audio: contexts.CodecSuccessors[miAudio].push_back(std::move(option)); return;
    case TScope::Format: contexts.FormatSuccessors.push_back(std::move(option)); return;
  }
}

// Characters of a flag constant name. Any other character ends a token.
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// x264's own parameter string collects what has no option of its own in the library.
constexpr const char* kX264Params = "x264-params";

// False when the encoder or muxer has no private data at all, so a Required successor then throws.
bool HasPrivateOption(void* privateData, const char* name) {
  return privateData && ff.av_opt_find(privateData, name, nullptr, 0, 0) != nullptr;
}

}  // namespace

// Every kRenamed row matching the name is recorded. "me_method" therefore yields both a
// "me_method" successor and a "motion_est" successor, and each encoder takes only the one it
// knows. Names are compared exactly.
TSuccession TranslateOldOption(const std::string& name, const std::string& value, TOptionContexts& contexts) {
  bool translated = false;
  for (const TRenamedOption& renamed : kRenamed) {
    if (name != renamed.OldName) continue;
    Record(contexts, renamed.Scope, renamed.NewName, renamed.Map(value));
    translated = true;
  }
  if (translated) return TSuccession::Translated;
  for (const TRenamedOption& option : kPrivateOptions) {
    if (name != option.OldName) continue;
    // The last value asked wins, as for every other option.
    auto& list = option.Scope == TScope::Format ? contexts.FormatSuccessors : contexts.CodecSuccessors[miVideo];
    // The latest value replaces any earlier one. After "crf=23" and then "crf=18", only crf=18 is
    // recorded.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TSuccessorOption& o) { return o.Name == option.NewName; }),
               list.end());
    Record(contexts, option.Scope, option.NewName, option.Map(value), true);
    return TSuccession::Translated;
  }
  if (std::find_if(std::begin(kDropped), std::end(kDropped), [&](const char* n) { return name == n; }) ==
      std::end(kDropped)) {
    return TSuccession::NotOld;
  }
  // A dropped option is only logged and never reaches any context.
  TFFLogger::Instance().LogFormat(nullptr, llWarning, "Option %s no longer exists; skipped", name.c_str());
  return TSuccession::Dropped;
}

// Works only on an option that the generic video context knows as a flags option with a unit of
// named constants. For anything else, the value comes back as it is.
std::string SplitMovedFlags(const std::string& name, const std::string& value, TOptionContexts& contexts) {
  AVCodecContext* generic = contexts.Codec(miVideo);
  const AVOption* option = ff.av_opt_find(generic, name.c_str(), nullptr, 0, 0);
  if (!option || option->type != AV_OPT_TYPE_FLAGS || !option->unit) return value;

  std::string kept;
  size_t pos = 0;
  while (pos < value.size()) {
    // The sign belongs to piece, so a kept constant keeps it; token is the bare name used for
    // lookups.
    const bool signed_ = value[pos] == '+' || value[pos] == '-';
    const char sign = signed_ ? value[pos] : '+';
    size_t end = signed_ ? pos + 1 : pos;
    while (end < value.size() && IsNameChar(value[end])) ++end;
    // A character that is neither a sign nor a name character, such as a space or "|", means the
    // value is not a plain list of constants.
    if (end == pos) return value;  // not a list of constant names: leave it to the library
    const std::string token = value.substr(signed_ ? pos + 1 : pos, end - (signed_ ? pos + 1 : pos));
    const std::string piece = value.substr(pos, end - pos);
    pos = end;
    // "-loop" also turns deblocking off through x264's parameter string, on top of the usual
    // handling below.
    if (token == "loop" && sign == '-') Record(contexts, TScope::Video, kX264Params, "no-deblock=1");
    // A constant the generic unit still knows stays in the returned value with its sign.
    if (ff.av_opt_find(generic, token.c_str(), option->unit, 0, 0)) {
      kept += piece;
      continue;
    }
    const auto moved = std::find_if(std::begin(kMovedFlags), std::end(kMovedFlags),
                                    [&](const TMovedFlag& m) { return token == m.Token; });
    if (moved == std::end(kMovedFlags)) {
      kept += piece;  // unknown to both: the library reports the bad value
      continue;
    }
    // "+" or no sign selects On, and "-" selects Off. For example, "-bpyramid" records
    // b-pyramid=none and "naq" records mpv_flags=+naq.
    Record(contexts, moved->Scope, moved->Name, sign == '+' ? moved->On : moved->Off);
  }
  return kept;
}

// Successors are applied in the order they were recorded, so a later one for the same name
// overrides an earlier one. A value the encoder rejects throws when Required and is only logged
// otherwise.
void ApplyCodecSuccessors(AVCodecContext& encoder, const std::vector<TSuccessorOption>& successors,
                          const std::vector<std::string>& namesSet) {
  void* priv = encoder.priv_data;
  std::string x264Params;
  for (const TSuccessorOption& option : successors) {
    if (option.Name == kX264Params) {
      // Values for x264-params are joined with ":", for example "no-deblock=1:ratetol=0.25", and
      // set once at the end.
      x264Params += (x264Params.empty() ? "" : ":") + option.Value;
      continue;
    }
    if (!HasPrivateOption(priv, option.Name.c_str())) {
      if (!option.Required) continue;  // meant for another encoder
      throw FFmpegException(Format("The encoder %s has no option \"%s\": it cannot do what -%s %s asks",
                                   encoder.codec ? encoder.codec->name : "(none)", option.Name.c_str(),
                                   option.Name.c_str(), option.Value.c_str()));
    }
    if (ff.av_opt_set(priv, option.Name.c_str(), option.Value.c_str(), 0) < 0) {
      if (option.Required) {
        throw FFmpegException(Format("The encoder %s does not take \"%s\" for option \"%s\"",
                                     encoder.codec ? encoder.codec->name : "(none)", option.Value.c_str(),
                                     option.Name.c_str()));
      }
      TFFLogger::Instance().LogFormat(nullptr, llWarning, "Invalid value \"%s\" for option \"%s\"",
                                      option.Value.c_str(), option.Name.c_str());
    }
  }
  // An encoder without x264-params ignores the collected x264 values.
  if (!HasPrivateOption(priv, kX264Params)) return;
  // x264 ignores the generic rate tolerance; its own is relative to the bit rate.
  const bool toleranceSet = std::find(namesSet.begin(), namesSet.end(), "bt") != namesSet.end();
  if (toleranceSet && encoder.bit_rate > 0) {
    x264Params += (x264Params.empty() ? "" : ":") +
                  Format("ratetol=%g", static_cast<double>(encoder.bit_rate_tolerance) / encoder.bit_rate);
  }
  // The joined string is set in one call so that it carries every collected value.
  if (!x264Params.empty()) ff.av_opt_set(priv, kX264Params, x264Params.c_str(), 0);
}

// Follows the same rules as for encoders, applied to the muxer's private options and without any
// parameter string to merge.
void ApplyFormatSuccessors(AVFormatContext& output, const std::vector<TSuccessorOption>& successors) {
  for (const TSuccessorOption& option : successors) {
    if (!HasPrivateOption(output.priv_data, option.Name.c_str())) {
      if (!option.Required) continue;
      throw FFmpegException(Format("The %s container has no option \"%s\"", output.oformat->name, option.Name.c_str()));
    }
    if (ff.av_opt_set(output.priv_data, option.Name.c_str(), option.Value.c_str(), 0) < 0) {
      if (option.Required) {
        throw FFmpegException(Format("The %s container does not take \"%s\" for option \"%s\"", output.oformat->name,
                                     option.Value.c_str(), option.Name.c_str()));
      }
      TFFLogger::Instance().LogFormat(nullptr, llWarning, "Invalid value \"%s\" for option \"%s\"",
                                      option.Value.c_str(), option.Name.c_str());
    }
  }
}

// Only a "crop=" filter with exactly four whole-number arguments is reordered.
// "crop=10:20:640:360,scale=320:240" becomes "crop=640:360:10:20,scale=320:240", while a crop with
// expressions or fewer arguments passes unchanged.
std::string SuccessorFilterText(const std::string& text) {
  std::string result;
  size_t pos = 0;
  // "<=" also handles the piece after the last comma. An empty text gives one empty piece and
  // returns "", and a trailing comma is kept.
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string filter = text.substr(pos, end - pos);
    if (filter.rfind("crop=", 0) == 0) {
      std::vector<std::string> parts;
      size_t start = 5;
      for (size_t colon; (colon = filter.find(':', start)) != std::string::npos; start = colon + 1) {
        parts.push_back(filter.substr(start, colon - start));
      }
      parts.push_back(filter.substr(start));
      const bool numeric = parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
                             return IsWholeNumber(p);
                           });
      if (numeric) filter = "crop=" + parts[2] + ":" + parts[3] + ":" + parts[0] + ":" + parts[1];
    }
    // Every piece but the first is preceded by a comma, so ",a" stays ",a" even when the first
    // piece is empty.
    result += (result.empty() && pos == 0 ? "" : ",") + filter;
    pos = end + 1;
  }
  return result;
}

// The successor is used only when the libraries have an encoder of that name. Otherwise the old
// name, compared exactly, is returned as it is.
std::string SuccessorEncoderName(const std::string& name) {
  static const struct {
    const char* Old;
    const char* New;
  } kEncoders[] = {
      {"libfaac", "aac"},
      {"libflac", "flac"},
      {"vorbis", "libvorbis"},  // the native one is experimental here
      {"flv1", "flv"},
      {"msmpeg4v3", "msmpeg4"},
  };
  for (const auto& e : kEncoders) {
    if (name == e.Old && ff.avcodec_find_encoder_by_name(e.New)) return e.New;
  }
  return name;
}

}  // namespace quillon
