#pragma once

#include <cstdint>
#include <limits>
#include <string>

struct AVCodecContext;
struct AVStream;

namespace quillon {

// The most threads a file, or files at once a batch, may ask for: four a core. More only slows a
// run down, and a count far beyond it keeps decoders from opening at all.
int MaxWorkerCount();

// Times are microseconds; this one means "not set".
inline constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// "name: text" for a library result code.
std::string ErrorText(const std::string& name, int code);
// The text of a library result code in words: the system's text for a system error
// ("No space left on device"), the library's own for its codes.
std::string LibraryErrorText(int code);

// "hh:mm:ss.mmm" with hours not wrapped at 24; "N/A" for kNoTime.
std::string FormatTime(int64_t timeUs);

enum class TCodecRole { Encoder, Decoder };
// "name(long name)" of the codec a context uses, looked up as encoder or decoder.
std::string CodecDisplayName(const AVCodecContext& context, TCodecRole role);

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
std::string MediaTypeName(int type);

// File names reach the libraries as UTF-8; protocol addresses pass unchanged.
std::string ToLibraryName(const std::string& name);
// Drops the "unicode:utf8:" marker of an address made for the libraries.
std::string FromLibraryName(const std::string& name);

// A video stream of which probing decoded no picture (no pixel format or no size) although a
// decoder exists: a track that holds no frames, or none that decode.
bool HasNoVideoFrames(const AVStream& stream);

inline constexpr const char* kUnicodePrefix = "unicode:utf8:";

}  // namespace quillon
