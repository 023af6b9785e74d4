/*
 * Resolves a user-given codec name into a codec of the wanted direction and media type, or into a
 * user-facing error message. Encoder names pass through SuccessorEncoderName first, while decoder
 * names are looked up as given. An experimental codec is refused unless strictness is at or below
 * FF_COMPLIANCE_EXPERIMENTAL, and the message then suggests a non-experimental codec with the same
 * id if one exists.
 */
#include "engine/codec_finder.h"

#include "engine/option_succession.h"
#include "platform/text.h"

namespace quillon {

namespace {

// A codec of the same id that needs no experimental permission.
const AVCodec* NonExperimental(AVCodecID id, TCodecKind kind) {
  void* iterator = nullptr;
  while (const AVCodec* codec = ff.av_codec_iterate(&iterator)) {
    const bool right = kind == TCodecKind::Encoder ? ff.av_codec_is_encoder(codec) : ff.av_codec_is_decoder(codec);
    // The first match in iteration order is returned, so when several qualify only that one is
    // suggested.
    if (right && codec->id == id && !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return codec;
  }
  return nullptr;
}

}  // namespace

bool FindCodecByName(const std::string& name, AVMediaType type, TCodecKind kind, int strictness,
                     const AVCodec*& codec, std::string& error) {
  // Cleared before any return, so an empty name or any failure leaves codec null.
  codec = nullptr;
  if (name.empty()) return true;
  const char* kindName = kind == TCodecKind::Encoder ? "encoder" : "decoder";
  const AVCodec* found = kind == TCodecKind::Encoder
                             ? ff.avcodec_find_encoder_by_name(SuccessorEncoderName(name).c_str())
                             : ff.avcodec_find_decoder_by_name(name.c_str());
  if (!found) {
    error = Format("Unknown %s '%s'", kindName, name.c_str());
    return false;
  }
  if (found->type != type) {
    error = Format("Invalid %s type '%s'", kindName, name.c_str());
    return false;
  }
  if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    error = Format("%s '%s' is experimental and might produce bad results.\r\n"
                   "Add '-strict experimental' if you want to use it.",
                   kindName, found->name);
    if (const AVCodec* other = NonExperimental(found->id, kind)) {
      error += Format("\r\nOr use the non experimental %s '%s'.", kindName, other->name);
    }
    return false;
  }
  codec = found;
  return true;
}

}  // namespace quillon
