#pragma once

#include <string>
#include <vector>

namespace quillon {

// One output format the user can pick; its code is group * 100 + position in the group.
struct TFormatEntry {
  int Code;
  std::string DisplayName;
};

struct TFormatGroup {
  int Number;
  std::string Title;
  std::vector<TFormatEntry> Formats;
};

// The built-in list of formats, by group.
const std::vector<TFormatGroup>& FormatGroups();

// The entry whose display name equals the trimmed name without regard to letter case, or null.
const TFormatEntry* FindFormatByName(const std::string& displayName);
const TFormatEntry* FindFormatByCode(int code);

// "formatInfo" followed by the code in decimal.
std::string FormatSectionName(int code);

}  // namespace quillon
