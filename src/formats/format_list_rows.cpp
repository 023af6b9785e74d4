/*
 * Builds the flat row list of the format picker from the built-in groups, reading each group's
 * collapsed state from the settings file, and keeps that list in step as headers are toggled.
 * Collapsing removes a group's format rows, and expanding puts them back straight after the
 * header. GroupStates and SaveGroupStates write the headers' states back to the settings file.
 */
#include "formats/format_list_rows.h"

#include <algorithm>

#include "formats/format_list.h"
#include "platform/text.h"

namespace quillon {

namespace {

const TFormatGroup* GroupOf(int number) {
  for (const TFormatGroup& group : FormatGroups()) {
    if (group.Number == number) return &group;
  }
  return nullptr;
}

std::vector<TItemInfo> FormatRows(const TFormatGroup& group) {
  std::vector<TItemInfo> rows;
  for (const TFormatEntry& entry : group.Formats) rows.push_back({true, false, false, entry.Code, entry.DisplayName});
  return rows;
}

}  // namespace

void TFormatListRows::Fill(const IniFile& settings) {
  rows_.clear();
  for (const TFormatGroup& group : FormatGroups()) {
    const bool collapsed = ReadGroupCollapsed(settings, group.Number);
    rows_.push_back({false, true, collapsed, group.Number, group.Title});
    if (collapsed) continue;
    const std::vector<TItemInfo> formats = FormatRows(group);
    rows_.insert(rows_.end(), formats.begin(), formats.end());
  }
}

int TFormatListRows::RowOfName(const std::string& name) const {
  const std::string wanted = Trim(name);
  for (int i = 0; i < Count(); ++i) {
    // Both the row text and the name are trimmed, and only format rows can match, so a group title
    // is never found.
    if (rows_[static_cast<size_t>(i)].IsFormat && EqualsNoCase(Trim(rows_[static_cast<size_t>(i)].Text), wanted)) {
      return i;
    }
  }
  return -1;
}

bool TFormatListRows::Toggle(int row) {
  if (row < 0 || row >= Count() || !rows_[static_cast<size_t>(row)].IsGroup) return false;
  TItemInfo& header = rows_[static_cast<size_t>(row)];
  const auto first = rows_.begin() + row + 1;
  if (header.Collapsed) {
    header.Collapsed = false;
    // If no group has the header's number, the header is still marked expanded but no rows are
    // added.
    if (const TFormatGroup* group = GroupOf(header.Code)) {
      const std::vector<TItemInfo> formats = FormatRows(*group);
      rows_.insert(first, formats.begin(), formats.end());
    }
    return true;
  }
  header.Collapsed = true;
  // A group's formats run up to the next non-format row, which is the next header or the end. E.g.
  // with group 0 expanded, collapsing row 0 erases rows 1 to 12.
  const auto end = std::find_if(first, rows_.end(), [](const TItemInfo& item) { return !item.IsFormat; });
  rows_.erase(first, end);
  return true;
}

std::vector<TGroupState> TFormatListRows::GroupStates() const {
  std::vector<TGroupState> states;
  for (const TItemInfo& row : rows_) {
    if (row.IsGroup) states.push_back({row.Code, row.Collapsed});
  }
  return states;
}

void TFormatListRows::SaveGroupStates(IniFile& settings) const {
  for (const TGroupState& state : GroupStates()) WriteGroupCollapsed(settings, state.Group, state.Collapsed);
}

int FormatListHeight(int rowCount, TFormatListPlace place) {
  // Example: 4 rows give 100 pixels; 30 rows give 620, which is capped to 379 in the main window.
  const int wanted = (rowCount + 1) * kFormatRowHeight;
  switch (place) {
    case TFormatListPlace::MainWindow:
      return std::min(wanted, 379);
    case TFormatListPlace::SettingsWindow:
      return std::min(wanted, 247);
  }
  return wanted;
}

}  // namespace quillon
