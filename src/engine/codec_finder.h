#pragma once

#include <string>

#include "engine/ffmpeg_api.h"

namespace quillon {

enum class TCodecKind { Encoder, Decoder };

// Looks an encoder or decoder up by name for a media type. An empty name finds nothing and
// succeeds. On failure returns false and error holds the message the user sees. An encoder name
// the libraries no longer have is replaced by its successor ("libfaac" is "aac").
bool FindCodecByName(const std::string& name, AVMediaType type, TCodecKind kind, int strictness,
                     const AVCodec*& codec, std::string& error);

}  // namespace quillon
