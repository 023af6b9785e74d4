/*
 * Translates the settings window's display texts into the values stored for the job builder, and
 * turns zoom entries into stored text and back. Encoders and channels use fixed tables of display
 * and stored pairs, searched from the top. Encoder names are lowered to ASCII lowercase before the
 * search, while channel texts are compared exactly as given. A volume entry is read as a
 * percentage and accepted only from a fixed list.
 */
#include "formats/profile_translations.h"

#include <array>

#include "platform/text.h"

namespace quillon {

namespace {

struct TTranslation {
  const char* Display;
  const char* Stored;
};

// Searched from the top, so "h264" and "h.264" both give "libx264". Keys are matched against the
// lowered name, so a key holding capitals could never match.
constexpr std::array<TTranslation, 33> kVideoEncoders = {{
    {"mpeg-4", "mpeg4"},
    {"xvid", "libxvid"},
    {"h264", "libx264"},
    {"3gp", "3gp"},
    {"3g2", "3g2"},
    {"mov", "mov"},
    {"wmv1", "wmv1"},
    {"wmv2", "wmv2"},
    {"wmv3", "wmv3"},
    {"flv", "flv"},
    {"swf", "swf"},
    {"msmpeg4", "msmpeg4"},
    {"msmpeg4v1", "msmpeg4v1"},
    {"msmpeg4v2", "msmpeg4v2"},
    {"mpeg1video", "mpeg1video"},
    {"mpeg2video", "mpeg2video"},
    {"h263", "h263"},
    {"h263p", "h263p"},
    {"rawvideo", "rawvideo"},
    {"rv10", "rv10"},
    {"rv20", "rv20"},
    {"dvvideo", "dvvideo"},
    {"huffyuv", "huffyuv"},
    {"ljpeg", "ljpeg"},
    {"mjpeg", "mjpeg"},
    {"svq1", "svq1"},
    {"zlib", "zlib"},
    // The modern formats' names; "h264" above keeps its extras and presets.
    {"h.264", "libx264"},
    {"h.265 hevc", "libx265"},
    {"vp9", "libvpx-vp9"},
    {"av1", "libsvtav1"},
    {"prores 422", "prores_ks"},
    {"same as source", "copy"},
}};

// As with the video table, keys are lowercase and are matched against the lowered name. "ogg" and
// "vorbis" give different stored names.
constexpr std::array<TTranslation, 19> kAudioEncoders = {{
    {"mp3", "libmp3lame"},
    {"ogg", "vorbis"},
    {"mp2", "mp2"},
    {"aac", "libfaac"},
    {"ac-3", "ac3"},
    {"flac", "libflac"},
    {"amr_nb", "libopencore_amrnb"},
    {"pcm_s16", "pcm_s16le"},
    {"pcm_u16", "pcm_u16le"},
    {"pcm_alaw", "pcm_alaw"},
    {"pcm_mulaw ", "pcm_mulaw"},
    {"adpcm_ms", "adpcm_ms"},
    {"adpcm_ima_wav", "adpcm_ima_wav"},
    {"wma1", "wmav1"},
    {"wma2", "wmav2"},
    {"opus", "libopus"},
    {"vorbis", "libvorbis"},
    {"pcm_s24", "pcm_s24le"},
    {"same as source", "copy"},
}};

constexpr std::array<TTranslation, 3> kChannels = {{
    {"as source", "as source"},
    {"mono 1 channel", "1"},
    {"stereo 2 channels", "2"},
}};

// These are the only accepted percentages. Each is a multiple of 25, and 256 * 25 is 6400, so the
// 256ths are exact: 25 gives 64, 150 gives 384 and 400 gives 1024.
constexpr std::array<int, 12> kVolumePercents = {25, 50, 75, 100, 125, 150, 175, 200, 250, 300, 350, 400};

// The position in this array is the zoom control's entry number.
constexpr std::array<const char*, 3> kZoomTexts = {"full", "lbox", "pan"};

// A linear scan that compares the key exactly with each Display. The first matching row wins, and
// no value comes back when none matches.
template <std::size_t N>
std::optional<std::string> Lookup(const std::array<TTranslation, N>& table, std::string_view key) {
  for (const TTranslation& row : table) {
    if (key == row.Display) return std::string(row.Stored);
  }
  return std::nullopt;
}

// The text without its last character, which may take several bytes in UTF-8.
std::string_view WithoutLastCharacter(std::string_view text) {
  // An empty text comes back unchanged, so size() - 1 cannot wrap around.
  if (text.empty()) return text;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a multi-byte last character is cut
  // whole. For "150%", end is 3, which gives "150". The scan stops at 0.
  std::size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string> VideoEncoderEngineName(std::string_view displayName) {
  // Lowering first makes "H264" and "h264" give the same engine name.
  return Lookup(kVideoEncoders, ToLowerAscii(displayName));
}

// Only "h264" counts here. "h.264" maps to the same engine but is not treated as H.264, so it
// takes no extras.
bool IsH264Encoder(std::string_view displayName) { return ToLowerAscii(displayName) == "h264"; }

std::optional<std::string> AudioEncoderEngineName(std::string_view displayName) {
  return Lookup(kAudioEncoders, ToLowerAscii(displayName));
}

// No lowering here: "Mono 1 Channel" gives no value.
std::optional<std::string> ChannelValue(std::string_view displayText) { return Lookup(kChannels, displayText); }

std::optional<std::string> VolumeValue(std::string_view entry) {
  // For "150%" this parses "150" and gives 150. A percentage outside the list then gives no value.
  const int percent = StrToInt(WithoutLastCharacter(entry));
  for (int known : kVolumePercents) {
    if (percent == known) return std::to_string(256 * percent / 100);
  }
  return std::nullopt;
}

std::optional<std::string> ZoomText(int entry) {
  // Negative entries give no value, kNoEntry among them. So do entries past "pan".
  if (entry < 0 || entry >= static_cast<int>(kZoomTexts.size())) return std::nullopt;
  return std::string(kZoomTexts[static_cast<std::size_t>(entry)]);
}

std::optional<int> ZoomEntryFromText(std::string_view zoom) {
  for (std::size_t i = 0; i < kZoomTexts.size(); ++i) {
    if (zoom == kZoomTexts[i]) return static_cast<int>(i);
  }
  // Centring would be entry 3, which the control does not have.
  if (zoom == "center") return kNoEntry;
  // Unlike "center", any other text gives no value, so the control stays as it was.
  return std::nullopt;
}

}  // namespace quillon
