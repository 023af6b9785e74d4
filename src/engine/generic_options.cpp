/*
 * Sets library options that the engine's own option table does not handle on a set of option
 * contexts, and later copies the ones that took onto real codec and container contexts.
 * ApplyGenericOption tries the codec contexts by media mask, then the container, then the scaler,
 * then the name without a leading a, v or s, then the older-generation translation. Each name that
 * took is appended to NamesSet. CopyGenericOptions walks NamesSet to carry the values over, so it
 * sees only options applied before it runs.
 */
#include "engine/generic_options.h"

#include "engine/logger.h"
#include "engine/option_succession.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Indexed by TMediaIndex. A zero mask matches every option, so the entries at those two positions
// take any name the video codec context knows.
constexpr int kMediaMasks[miCount] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                      AV_OPT_FLAG_SUBTITLE_PARAM, 0};

enum class TSetResult { NotFound, Failed, Set };

// NotFound tells the caller to try the next context. A found name whose value the library rejects
// is Failed, which stops the search.
TSetResult SetOn(void* object, const char* name, const char* value) {
  if (!ff.av_opt_find(object, name, nullptr, 0, 0)) return TSetResult::NotFound;
  return ff.av_opt_set(object, name, value, 0) < 0 ? TSetResult::Failed : TSetResult::Set;
}

// Steps 2 and 3 of the setter: the codec contexts by media type, then container, then scaler.
TSetResult SetByName(TOptionContexts& contexts, const std::string& name, const std::string& value) {
  AVCodecContext* video = contexts.Codec(miVideo);
  TSetResult result = TSetResult::NotFound;
  for (int type = 0; type < miCount; ++type) {
    // The lookup always asks the video codec context with the type's mask, so an audio-only option
    // is set on the audio context and skipped for video. The container and scaler are tried only
    // when no codec context took the name.
    if (!ff.av_opt_find(video, name.c_str(), nullptr, kMediaMasks[type], 0)) continue;
    result = SetOn(contexts.Codec(static_cast<TMediaIndex>(type)), name.c_str(), value.c_str());
    if (result == TSetResult::Failed) return result;
  }
  if (result != TSetResult::NotFound) return result;
  result = SetOn(contexts.Format(), name.c_str(), value.c_str());
  if (result != TSetResult::NotFound) return result;
  return SetOn(contexts.Scaler(), name.c_str(), value.c_str());
}

bool DebugOn(void* object) {
  int64_t debug = 0;
  // A failed read counts as off.
  return ff.av_opt_get_int(object, "debug", 0, &debug) >= 0 && debug != 0;
}

}  // namespace

namespace {

bool KnownByName(TOptionContexts& contexts, const std::string& name) {
  if (ff.av_opt_find(contexts.Codec(miVideo), name.c_str(), nullptr, 0, 0) ||
      ff.av_opt_find(contexts.Format(), name.c_str(), nullptr, 0, 0) ||
      ff.av_opt_find(contexts.Scaler(), name.c_str(), nullptr, 0, 0)) {
    return true;
  }
  // This is the same second chance as in the setter: "vb" is known when the video context has "b".
  return name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's') &&
         ff.av_opt_find(contexts.Codec(miVideo), name.c_str() + 1, nullptr, 0, 0);
}

}  // namespace

TGenericOutcome ApplyGenericOption(TOptionState& state, const std::string& name, const std::string& value) {
  TOptionContexts& contexts = *state.OptionContexts;
  if (Trim(name).empty()) return TGenericOutcome::Unknown;
  // A blank value is refused for a known name, so the caller can report a bad value rather than an
  // unknown option.
  if (Trim(value).empty()) return KnownByName(contexts, name) ? TGenericOutcome::Refused : TGenericOutcome::Unknown;

  const std::string genericValue = SplitMovedFlags(name, value, contexts);
  if (genericValue.empty()) return TGenericOutcome::Set;  // every constant went to a successor

  std::string setName = name;
  TSetResult result = SetByName(contexts, name, genericValue);
  // Example: "ab" with value "128k" is found nowhere by its full name, so "b" is set on the audio
  // codec context and "b" is what NamesSet records.
  if (result == TSetResult::NotFound && name.size() > 1 && (name[0] == 'a' || name[0] == 'v' || name[0] == 's')) {
    const TMediaIndex type = name[0] == 'a' ? miAudio : name[0] == 'v' ? miVideo : miSubtitle;
    setName = name.substr(1);
    result = SetOn(contexts.Codec(type), setName.c_str(), genericValue.c_str());
  }
  if (result == TSetResult::NotFound) {
    // Here the raw value goes to the successor, not the value left after splitting.
    return TranslateOldOption(name, value, contexts) == TSuccession::NotOld ? TGenericOutcome::Unknown
                                                                            : TGenericOutcome::Set;
  }
  if (result == TSetResult::Failed) {
    ff.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", value.c_str(), name.c_str());
    return TGenericOutcome::Refused;
  }
  contexts.NamesSet.push_back(setName);
  // The engine logger is raised to debug as soon as either context has a nonzero "debug" option;
  // it is never lowered here.
  if (DebugOn(contexts.Codec(miVideo)) || DebugOn(contexts.Format())) TFFLogger::Instance().SetLogLevel(llDebug);
  return TGenericOutcome::Set;
}

bool SetGenericOption(TOptionState& state, const std::string& name, const std::string& value) {
  return ApplyGenericOption(state, name, value) == TGenericOutcome::Set;
}

void CopyGenericOptions(void* target, void* optionsContext, const std::vector<std::string>& names,
                        int requiredFlags) {
  for (const std::string& name : names) {
    const AVOption* option = ff.av_opt_find(optionsContext, name.c_str(), nullptr, 0, 0);
    // A name the context lacks, or one missing any required flag (for example an encoding-only
    // option when decoding flags are asked), is skipped.
    if (!option || (option->flags & requiredFlags) != requiredFlags) continue;
    if (option->type == AV_OPT_TYPE_FLAGS) {
      // Only the bits the options changed: encoders of this generation bring flags of their own
      // (libx264's closed GOP) that a copy of the whole value would clear.
      int64_t wanted = 0, current = 0;
      if (ff.av_opt_get_int(optionsContext, name.c_str(), 0, &wanted) < 0 ||
          ff.av_opt_get_int(target, name.c_str(), AV_OPT_SEARCH_CHILDREN, &current) < 0) {
        continue;
      }
      // Example: default 0100, wanted 0010 gives changed 0110. A current value of 1100 becomes
      // (1100 & ~0110) | (0010 & 0110) = 1010, so the encoder's own bit 1000 survives.
      const int64_t changed = wanted ^ option->default_val.i64;
      ff.av_opt_set_int(target, name.c_str(), (current & ~changed) | (wanted & changed), AV_OPT_SEARCH_CHILDREN);
      continue;
    }
    uint8_t* text = nullptr;
    // av_opt_get allocates the text, which is freed below. A failed read skips the name.
    if (ff.av_opt_get(optionsContext, name.c_str(), 0, &text) < 0 || !text) continue;
    // A private option of the same name (libx264's "level") takes precedence, as it did.
    ff.av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text), AV_OPT_SEARCH_CHILDREN);
    ff.av_free(text);
  }
}

}  // namespace quillon
