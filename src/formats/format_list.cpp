#include "formats/format_list.h"

#include "platform/text.h"

namespace quillon {

const std::vector<TFormatGroup>& FormatGroups() {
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
  };
  return groups;
}

const TFormatEntry* FindFormatByName(const std::string& displayName) {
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

std::string FormatSectionName(int code) { return "formatInfo" + std::to_string(code); }

}  // namespace quillon
