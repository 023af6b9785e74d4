#include "app/conversion_list.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/output_naming.h"
#include "engine/component.h"
#include "formats/profile_store.h"
#include "platform/file_system.h"

namespace quillon {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int TConversionList::AddFiles(const std::vector<std::string>& picked, TZAvuzuZAR& engine,
                              const std::string& libraryFolder, const IniFile& settings, const IniFile& catalogue,
                              TUserPrompt& prompt, std::vector<std::string>* rejected) {
  if (!engine.LoadLibraries(libraryFolder)) {
    if (rejected) rejected->push_back(engine.LastError());
    return 0;
  }
  engine.ClearTasks();
  const TOutputProfile profile = ReadOutputProfile(catalogue, settings);

  int added = 0;
  for (size_t position = 0; position < picked.size(); ++position) {
    const std::string& path = picked[position];
    if (!FileExists(path)) {  // folders, and whatever cannot be looked at
      if (rejected) rejected->push_back(path + (DirectoryExists(path) ? ": Is a folder, not a file" : ": No such file"));
      continue;
    }
    // "a/x.mp4", "./a/x.mp4" and a hard link to it are one file, converted once.
    if (std::any_of(rows_.begin(), rows_.end(), [&](const TListRow& row) { return SameFile(row.Caption, path); })) {
      continue;
    }
    const std::string destination = MakeOutputName(settings, prompt, path, "_ipod." + profile.FileExt);
    TInputOptions options;
    options.FileName = path;
    const int task = engine.AddTask(path, &options);
    if (task < 0) {
      if (rejected) rejected->push_back(engine.LastError());
      continue;
    }

    TListRow row;
    row.Facts = ReadMediaFacts(*engine.InputProbe(task, 0));
    const int64_t durationUs = row.Facts.DurationUs;
    const int seconds = durationUs > 0 ? static_cast<int>(durationUs / 1000000) : 0;
    row.Caption = path;
    row.Texts[lcLength] = std::to_string(seconds);
    row.Texts[lcTrimmedLength] = row.Texts[lcLength];
    row.Texts[lcDestination] = ExtractFileName(destination);
    row.Record = std::make_unique<TlvFilesRecord>();
    row.Record->PickIndex = static_cast<int32_t>(position);
    row.Record->SourceFile = path;
    row.Record->DestFile = destination;
    row.Record->LengthSec = seconds;
    row.Record->ZoomMode = profile.Zoom;
    rows_.push_back(std::move(row));
    ++added;
    engine.RemoveTask(task);
    engine.ClearTasks();
  }
  if (added > 0) selected_ = 0;
  return added;
}

void TConversionList::CommitRecord(int index, const TlvFilesRecord& record, std::optional<int64_t> trimmedLengthUs) {
  TListRow& row = Row(index);
  *row.Record = record;
  if (trimmedLengthUs) row.Texts[lcTrimmedLength] = std::to_string(*trimmedLengthUs / 1000000);
}

void TConversionList::RemoveSelected() {
  if (selected_ < 0 || selected_ >= Count()) return;
  rows_.erase(rows_.begin() + selected_);
  if (rows_.empty()) {
    selected_ = -1;
  } else if (selected_ >= Count()) {
    selected_ = Count() - 1;
  }
}

void TConversionList::ClearAll(TZAvuzuZAR& engine) {
  if (rows_.empty()) return;
  engine.ClearTasks();
  rows_.clear();
  selected_ = -1;
}

void TConversionList::CheckAll() {
  for (TListRow& row : rows_) row.Checked = true;
}

void TConversionList::UncheckAll() {
  for (TListRow& row : rows_) row.Checked = false;
}

void TConversionList::ReverseCheck() {
  for (TListRow& row : rows_) row.Checked = !row.Checked;
}

void TConversionList::CheckSelected() {
  if (selected_ >= 0) Row(selected_).Checked = true;
}

void TConversionList::UncheckSelected() {
  if (selected_ >= 0) Row(selected_).Checked = false;
}

TColor OddRowTint(int skinIndex) {
  static constexpr TColor kTints[] = {RgbColor(226, 230, 246), RgbColor(236, 236, 236), RgbColor(248, 242, 224),
                                      RgbColor(246, 230, 241), RgbColor(247, 225, 225), RgbColor(226, 247, 225),
                                      RgbColor(225, 240, 247)};
  return skinIndex >= 0 && skinIndex <= 6 ? kTints[skinIndex] : kTints[5];
}

const std::array<TColumnSpec, 5>& ListColumns() {
  static const std::array<TColumnSpec, 5> columns = {
      {{"Source", 140}, {"Length", 65}, {"Trimmed Length", 90}, {"Destination File", 120}, {"Progress", 60}}};
  return columns;
}

}  // namespace quillon
