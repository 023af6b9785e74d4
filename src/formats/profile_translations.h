#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"  // EConvertError

namespace quillon {

// The settings window lists display names; the user section stores what the job builder needs.
// Every translation gives no value for a display text it does not know, and the stored key then
// keeps what it held.

// "mpeg-4" -> "mpeg4", "xvid" -> "libxvid", "h264" -> "libx264", others as they are; any letter case.
std::optional<std::string> VideoEncoderEngineName(std::string_view displayName);
// True for the display name that selects H.264, whose catalogue extras go along with it.
bool IsH264Encoder(std::string_view displayName);
// "mp3" -> "libmp3lame", "aac" -> "libfaac", ...; any letter case, blanks kept ("pcm_mulaw " has one).
std::optional<std::string> AudioEncoderEngineName(std::string_view displayName);
// "as source", "mono 1 channel", "stereo 2 channels", in exactly that case.
std::optional<std::string> ChannelValue(std::string_view displayText);
// A percentage entry such as "150%" gives the volume factor in 256ths ("384") when it is one of the
// twelve known percentages. Throws EConvertError when the entry without its last character is not a
// whole number.
std::optional<std::string> VolumeValue(std::string_view entry);

// Nothing selected in a list or in the zoom control.
inline constexpr int kNoEntry = -1;

// The zoom control's entries 0 "Full screen", 1 "Letterbox", 2 "Pan and Scan" are stored as "full",
// "lbox", "pan"; kNoEntry stores nothing.
std::optional<std::string> ZoomText(int entry);
// The way back: "full", "lbox", "pan" give 0 to 2, "center" gives kNoEntry, and any other text no
// value (the control stays as it was).
std::optional<int> ZoomEntryFromText(std::string_view zoom);

}  // namespace quillon
