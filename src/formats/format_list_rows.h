#pragma once

#include <string>
#include <vector>

#include "formats/profile_store.h"
#include "platform/ini_file.h"

namespace quillon {

// One row of a format list: a group header or a format.
struct TItemInfo {
  bool IsFormat = false;
  bool IsGroup = false;
  bool Collapsed = false;  // a header whose formats are hidden
  int Code = 0;            // a format's code, or a header's group number
  std::string Text;        // the format's display name or the group's title
};

// The rows of the format picker: each group's header, followed by its formats while it is
// expanded.
class TFormatListRows {
public:
  // Every group as the section "lstformat" keeps it (collapsed when nothing is stored).
  void Fill(const IniFile& settings);

  const std::vector<TItemInfo>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  const TItemInfo& Row(int index) const { return rows_.at(static_cast<size_t>(index)); }

  // The format row whose text equals the name, trimmed and in any letter case; -1 when none.
  int RowOfName(const std::string& name) const;
  // A header row expands or collapses its group; other rows are left alone. False for them.
  bool Toggle(int row);

  std::vector<TGroupState> GroupStates() const;
  void SaveGroupStates(IniFile& settings) const;

private:
  std::vector<TItemInfo> rows_;
};

// Every row of a format list is this high.
inline constexpr int kFormatRowHeight = 20;

enum class TFormatListPlace {
  MainWindow,      // opens above the format field, at most 379 pixels
  SettingsWindow,  // drops under the format field, at most 247 pixels
};

// The height of an open format list with rowCount rows: one row more than it holds, up to the
// place's limit.
int FormatListHeight(int rowCount, TFormatListPlace place);

}  // namespace quillon
