/*
 * Holds the built-in list of output formats in a single static list of numbered groups, and looks
 * entries up by display name or by code; FormatSectionName gives the INI section name that the
 * other readers and writers use for a code.
 */
#include "formats/format_list.h"

#include "platform/text.h"

namespace quillon {

const std::vector<TFormatGroup>& FormatGroups() {
  // Built once on the first call and kept for the program's life, so the entry pointers that the
  // Find functions return stay valid.
  static const std::vector<TFormatGroup> groups = {
      {0,
       "General Video formates",
       {{0, "Flash Video Format (*.flv)"},
        {1, "DVD - NTSC MPEG-2 Moive (*.mpg)"},
        {2, "DVD - PAL MPEG-2 Moive (*.mpg)"},
        {3, "SVCD - NTSC MPEG-2 Moive (*.mpg)"},
        {4, "SVCD - PAL MPEG-2 Moive (*.mpg)"},
        {5, "VCD - NTSC MPEG-1 Moive (*.mpg)"},
        {6, "VCD - PAL MPEG-1 Moive (*.mpg)"},
        {7, "MPEG-1 Video (*.mpg)"},
        {8, "MPEG-2 Video (*.mpg)"},
        {9, "AVI Video (*.avi)"},
        {10, "DV - NTSC -Digital Video Format (*.dv)"},
        {11, "DV - PAL -Digital Video Format (*.dv)"}}},
      {1,
       "Modern Video formats",
       {{100, "MP4 - H.264 Video (*.mp4)"},
        {101, "MP4 - H.265 HEVC Video (*.mp4)"},
        {102, "MKV - H.265 HEVC Video (*.mkv)"},
        {103, "WebM - VP9 Video (*.webm)"},
        {104, "WebM - AV1 Video (*.webm)"},
        {105, "MOV - ProRes 422 Video for editing (*.mov)"}}},
      {2,
       "Audio formats",
       {{200, "MP3 - MPEG Layer-3 Audio (*.mp3)"},
        {201, "M4A - AAC Audio (*.m4a)"},
        {202, "FLAC - Lossless Audio (*.flac)"},
        {203, "Opus Audio (*.opus)"},
        {204, "Ogg Vorbis Audio (*.ogg)"},
        {205, "WAV - PCM Audio (*.wav)"}}},
      {3,
       "Copy formats",
       {{300, "MKV - Same as source (*.mkv)"}, {301, "MP4 - Same as source (*.mp4)"}}},
  };
  return groups;
}

const TFormatEntry* FindFormatByName(const std::string& displayName) {
  // Only the wanted name is trimmed; entry names are compared as written, without regard to case,
  // and the first match in group order wins. Editing a display string changes which stored names
  // this finds.
  const std::string wanted = Trim(displayName);
  for (const TFormatGroup& group : FormatGroups()) {
    for (const TFormatEntry& entry : group.Formats) {
      if (EqualsNoCase(entry.DisplayName, wanted)) return &entry;
    }
  }
  return nullptr;
}

const TFormatEntry* FindFormatByCode(int code) {
  for (const TFormatGroup& group : FormatGroups()) {
    for (const TFormatEntry& entry : group.Formats) {
      if (entry.Code == code) return &entry;
    }
  }
  return nullptr;
}

// For example, code 101 gives the section "formatInfo101".
std::string FormatSectionName(int code) { return "formatInfo" + std::to_string(code); }

}  // namespace quillon
