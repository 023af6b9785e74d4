#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_record.h"
#include "app/media_facts.h"
#include "app/media_scan.h"
#include "app/user_prompt.h"
#include "platform/bitmap.h"
#include "platform/ini_file.h"

namespace quillon {

class TZAvuzuZAR;
struct TRunSettings;

// Column texts after the first: Length, Trimmed Length, Destination File, Progress.
enum TListColumn { lcLength, lcTrimmedLength, lcDestination, lcProgress, lcCount };

struct TListRow {
  std::string Caption;  // the source path
  bool Checked = true;
  std::array<std::string, lcCount> Texts;
  std::unique_ptr<TlvFilesRecord> Record;
  TMediaFacts Facts;       // probed once, when the row was added
  bool Failed = false;     // the last batch could not convert it
  std::string FailReason;  // why, while Failed
  std::string Losses;      // the last batch converted it with losses: why
  // What the last batch wrote for the row: its output, or the partial file of a stopped one.
  // While ShowWritten holds, the Destination File column names it (empty: nothing written)
  // instead of the name the next batch would write.
  bool Stopped = false;
  std::string Written;
  bool ShowWritten = false;
  bool Missing = false;  // restored from the saved list, its source no longer there
};

// The conversion list without its drawing: rows, their records, the selection and the checks.
class TConversionList {
public:
  // Adds the picked files (as an open dialog returns them) that are not folders and not listed
  // yet (one file under two names counts as listed), probing each once through a throw-away task
  // of the engine, which holds no task afterwards; the probe's facts stay on the row. Returns the
  // number of rows added; false from the engine's library load adds nothing. Files that are
  // missing, folders and files that cannot be opened are named with the reason in rejected when it
  // is given. Row 0 is selected when a row was appended; otherwise the selection stays.
  int AddFiles(const std::vector<std::string>& picked, TZAvuzuZAR& engine, const std::string& libraryFolder,
               const IniFile& settings, const IniFile& catalogue, TUserPrompt& prompt,
               std::vector<std::string>* rejected = nullptr);
  // The same with a run's settings: names are made in its folder, for its format.
  int AddFiles(const std::vector<std::string>& picked, TZAvuzuZAR& engine, const std::string& libraryFolder,
               TRunSettings& run, TUserPrompt& prompt, std::vector<std::string>* rejected = nullptr);
  // Files probed already (a drop's, probed off the user-interface thread): each file that is
  // media and not listed yet gets a row, as AddFiles makes it; the others are named in rejected.
  int AddProbed(const std::vector<TProbedFile>& files, TRunSettings& run, TUserPrompt& prompt,
                std::vector<std::string>* rejected = nullptr);
  // The Destination File column and each record's DestFile: the names the batch would write now,
  // with the selected format and the output folder (made when missing). Called after an add, a
  // batch and any change of the format, the folder or the checks. A row that shows what the last
  // batch wrote keeps showing it in the column; ShowNextNames ends that for every row.
  void RefreshDestinations(const IniFile& settings, const IniFile& catalogue, TUserPrompt& prompt);
  // The same for a run's settings (the window's: what its controls show).
  void RefreshDestinations(TRunSettings& run, TUserPrompt& prompt);
  void ShowNextNames();
  // Rows made elsewhere (the saved list), appended as they are; the first is selected when the
  // list was empty.
  void AppendRows(std::vector<TListRow>&& rows);
  void RemoveSelected();
  void ClearAll(TZAvuzuZAR& engine);

  void CheckAll();
  void UncheckAll();
  void ReverseCheck();
  void CheckSelected();
  void UncheckSelected();
  // The same on several rows at once (the rows picked in the window); rows out of range are
  // skipped. After a removal the selected row is the one that took the first removed row's place.
  void RemoveRows(std::vector<int> rows);
  void SetChecked(const std::vector<int>& rows, bool checked);

  int Count() const { return static_cast<int>(rows_.size()); }
  TListRow& Row(int index) { return rows_.at(static_cast<size_t>(index)); }
  const TListRow& Row(int index) const { return rows_.at(static_cast<size_t>(index)); }
  // The editing windows work on a copy of a row's record and commit it whole on OK; Cancel
  // drops the copy. A commit may set the Trimmed Length column (whole seconds of the length).
  TlvFilesRecord RecordCopy(int index) const { return *Row(index).Record; }
  void CommitRecord(int index, const TlvFilesRecord& record, std::optional<int64_t> trimmedLengthUs = std::nullopt);

  int Selected() const { return selected_; }
  void Select(int index) { selected_ = (index >= 0 && index < Count()) ? index : -1; }
  // The list shows columns only while it has rows.
  bool HasColumns() const { return !rows_.empty(); }
  // The commands on one row (crop, trim, effects, checks, information) need a selected row.
  bool RowCommandsEnabled() const { return selected_ >= 0 && selected_ < Count(); }

private:
  void AppendRow(const std::string& path, int position, const TMediaFacts& facts, const std::string& zoom);

  std::vector<TListRow> rows_;
  int selected_ = -1;
};

// The tint of odd rows for a skin (0 to 6); even rows are white. Other skins take the designed
// "Green" tint.
TColor OddRowTint(int skinIndex);

// The Add dialog's filters, in their order: a description and patterns separated by ";".
struct TFileFilter {
  const char* Description;
  const char* Patterns;
};
const std::vector<TFileFilter>& AddDialogFilters();

struct TColumnSpec {
  const char* Caption;
  int Width;
};
// Source, Length, Trimmed Length, Destination File, Progress.
const std::array<TColumnSpec, 5>& ListColumns();

}  // namespace quillon
