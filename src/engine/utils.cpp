/*
 * Shared helpers: a cap on worker threads, English text for library result codes, a clock-style
 * time format, display names for codecs and media types, the mapping of file names to and from the
 * form the libraries open, and a test for a video track whose probing found no picture. A null
 * av_strerror entry or an unknown code falls back to a numbered message rather than failing.
 */
#include "engine/utils.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine/ffmpeg_api.h"
#include "engine/loader.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

// hardware_concurrency may report 0 when the count is unknown. It is raised to 1, so the result is
// at least 4, and eight cores give 32.
int MaxWorkerCount() { return 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The listed codes get fixed wording. Any other code, system errors included, takes whatever text
// LibraryErrorText finds.
std::string ErrorText(const std::string& name, int code) {
  const char* text = nullptr;
  switch (code) {
    case AVERROR_PATCHWELCOME: text = "Not yet implemented in FFmpeg"; break;
    case AVERROR_PROTOCOL_NOT_FOUND: text = "Unsupported network protocol"; break;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND: text = "Unknown format"; break;
    case AVERROR(EDOM): text = "Number syntax expected in filename"; break;
    case AVERROR_EOF: text = "End of file"; break;
    case AVERROR_INVALIDDATA: text = "Invalid data found when processing input"; break;
    case AVERROR(ENOMEM): text = "Not enough memory"; break;
    case AVERROR(EIO): text = "I/O error"; break;
    case AVERROR(ENOENT): text = "No such file or directory"; break;
    default: break;
  }
  if (text) return name + ": " + text;
  return name + ": " + LibraryErrorText(code);
}

std::string LibraryErrorText(int code) {
  // A system error in the library's range is the system's own text ("Permission denied").
  if (code < 0 && code > -4096) {
    const std::string text = SystemErrorText(-code);
    // A system text beginning "Unknown error" means the number is not one the system knows, so the
    // library's own table is asked instead.
    if (text.compare(0, 13, "Unknown error") != 0) return text;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // When there is no av_strerror entry, or it fails, the number itself is reported, e.g. "Error
  // number 5 occurred".
  if (ff.av_strerror && ff.av_strerror(code, text, sizeof text) == 0) return text;
  return Format("Error number %d occurred", code);
}

std::string FormatTime(int64_t timeUs) {
  if (timeUs == kNoTime) return "N/A";
  const bool negative = timeUs < 0;
  // The magnitude is taken in unsigned arithmetic, so negating cannot overflow. Example:
  // -3723004000 gives 3723 s and 4 ms, printed "-01:02:03.004". Hours above 99 simply take more
  // digits.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(timeUs) : static_cast<uint64_t>(timeUs);
  const uint64_t seconds = magnitude / 1000000;
  const uint64_t millis = (magnitude % 1000000) / 1000;
  return Format("%s%.2llu:%.2llu:%.2llu.%.3llu", negative ? "-" : "", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(millis));
}

namespace {

bool Printable(unsigned byte) { return byte >= 32 && byte <= 126; }

}  // namespace

std::string CodecDisplayName(const AVCodecContext& context, TCodecRole role) {
  const AVCodec* codec = role == TCodecRole::Encoder ? ff.avcodec_find_encoder(context.codec_id)
                                                     : ff.avcodec_find_decoder(context.codec_id);
  if (codec) {
    const std::string longName = codec->long_name ? Trim(codec->long_name) : std::string();
    if (longName.empty()) return codec->name;
    return Format("%s(%s)", codec->name, longName.c_str());
  }
  if (context.codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // A codec the libraries know by name but cannot decode or encode.
  if (const AVCodecDescriptor* desc = ff.avcodec_descriptor_get(context.codec_id); desc && desc->name) {
    const std::string name = Trim(desc->name);
    if (!name.empty()) return name;
  }
  // With neither codec nor descriptor, the container tag is shown. Four printable bytes, lowest
  // first, appear as text plus hex, e.g. 0x64636261 gives "abcd / 0x64636261"; any other tag
  // appears as hex alone.
  const unsigned tag = context.codec_tag;
  const unsigned bytes[4] = {tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, (tag >> 24) & 0xFF};
  if (Printable(bytes[0]) && Printable(bytes[1]) && Printable(bytes[2]) && Printable(bytes[3])) {
    return Format("%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], tag);
  }
  return Format("0x%04x", tag);
}

std::string MediaTypeName(int type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

std::string ToLibraryName(const std::string& name) {
  // Linux file names are bytes and the libraries open UTF-8 names directly, so a plain name
  // needs no marker; protocol addresses ("http:...", "unicode:...") pass unchanged as well.
  return name;
}

std::string FromLibraryName(const std::string& name) {
  const std::string prefix = kUnicodePrefix;
  // Only a name longer than the 13-character marker loses it. The bare marker comes back
  // unchanged.
  if (name.size() >= 14 && name.compare(0, prefix.size(), prefix) == 0) return name.substr(prefix.size());
  return name;
}

bool HasNoVideoFrames(const AVStream& stream) {
  const AVCodecParameters& par = *stream.codecpar;
  // Without a decoder nothing was tried: that is a failure of its own, reported where it is opened.
  return par.codec_type == AVMEDIA_TYPE_VIDEO && (par.format < 0 || par.width <= 0 || par.height <= 0) &&
         ff.avcodec_find_decoder(par.codec_id);
}

}  // namespace quillon
