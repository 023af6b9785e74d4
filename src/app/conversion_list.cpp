/*
 * Keeps the rows of the conversion list, their records, checks and selection, and the fixed tables
 * the list window draws with. Files enter in one of two ways: probed one at a time through the
 * engine (AddFiles), or already probed (AddProbed). Both skip a file that is already listed under
 * any name, build its row through AppendRow, and then call RefreshDestinations, which gives every
 * row its output name. The removal methods keep the selection at -1 or at a valid row, which the
 * single-row commands rely on when they call Row.
 */
#include "app/conversion_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "app/output_naming.h"
#include "app/run_settings.h"
#include "engine/component.h"
#include "formats/profile_store.h"
#include "platform/file_system.h"

namespace quillon {

namespace {

// Equal strings match without touching the disk. Otherwise both paths must stat, and their device
// and inode must agree. Because stat follows links, a symbolic link to a listed file also matches
// it. A path that cannot be looked at matches only itself, written the same way.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Reads fresh settings into a local run and sets StoreFallbackFolder on it. Whatever the naming
// changes in that run is dropped on return.
int TConversionList::AddFiles(const std::vector<std::string>& picked, TZAvuzuZAR& engine,
                              const std::string& libraryFolder, const IniFile& settings, const IniFile& catalogue,
                              TUserPrompt& prompt, std::vector<std::string>* rejected) {
  TRunSettings run = ReadRunSettings(settings, catalogue);
  run.StoreFallbackFolder = true;
  return AddFiles(picked, engine, libraryFolder, run, prompt, rejected);
}

int TConversionList::AddFiles(const std::vector<std::string>& picked, TZAvuzuZAR& engine,
                              const std::string& libraryFolder, TRunSettings& run, TUserPrompt& prompt,
                              std::vector<std::string>* rejected) {
  // On a failed load the list is left as it was, and the engine's error is the only item rejected.
  if (!engine.LoadLibraries(libraryFolder)) {
    if (rejected) rejected->push_back(engine.LastError());
    return 0;
  }
  // The engine is emptied before the loop and again after every probe, so no task is left in it
  // once the loop ends.
  engine.ClearTasks();
  const TOutputProfile& profile = run.Output;

  int added = 0;
  // position counts every picked entry, skipped ones included. In {folder, "a.mp4"}, "a.mp4" gets
  // PickIndex 1.
  for (size_t position = 0; position < picked.size(); ++position) {
    const std::string& path = picked[position];
    if (!FileExists(path)) {  // folders, and whatever cannot be looked at
      if (rejected)
        rejected->push_back(path + ": " + NotAFileText(path));
      continue;
    }
    // "a/x.mp4", "./a/x.mp4" and a hard link to it are one file, converted once.
    if (std::any_of(rows_.begin(), rows_.end(), [&](const TListRow& row) { return SameFile(row.Caption, path); })) {
      continue;
    }
    TInputOptions options;
    options.FileName = path;
    const int task = engine.AddTask(path, &options);
    // A negative task number means the engine could not open the file; its reason goes into
    // rejected.
    if (task < 0) {
      if (rejected) rejected->push_back(engine.LastError());
      continue;
    }

    // The facts are read out of the probe before the task is removed.
    AppendRow(path, static_cast<int>(position), ReadMediaFacts(*engine.InputProbe(task, 0)), profile.Zoom);
    ++added;
    engine.RemoveTask(task);
    engine.ClearTasks();
  }
  // An add that appends at least one row moves the selection to row 0 and renames every row; an
  // add that appends nothing leaves both untouched.
  if (added > 0) {
    selected_ = 0;
    RefreshDestinations(run, prompt);
  }
  return added;
}

void TConversionList::AppendRow(const std::string& path, int position, const TMediaFacts& facts,
                                const std::string& zoom) {
  TListRow row;
  row.Facts = facts;
  const int64_t durationUs = row.Facts.DurationUs;
  // The length is truncated to whole seconds: 90,999,999 µs gives 90, and a missing or
  // non-positive duration gives 0. The trimmed length starts out equal to it.
  const int seconds = durationUs > 0 ? static_cast<int>(durationUs / 1000000) : 0;
  row.Caption = path;
  row.Texts[lcLength] = std::to_string(seconds);
  row.Texts[lcTrimmedLength] = row.Texts[lcLength];
  row.Record = std::make_unique<TlvFilesRecord>();
  row.Record->PickIndex = static_cast<int32_t>(position);
  row.Record->SourceFile = path;
  row.Record->LengthSec = seconds;
  row.Record->ZoomMode = zoom;
  rows_.push_back(std::move(row));
}

// Unlike AddFiles, this keeps an existing selection and only selects row 0 when nothing was
// selected.
int TConversionList::AddProbed(const std::vector<TProbedFile>& files, TRunSettings& run, TUserPrompt& prompt,
                               std::vector<std::string>* rejected) {
  // One look at each listed file, not one per file and row: a drop may bring thousands.
  std::set<std::pair<dev_t, ino_t>> listed;
  std::set<std::string> captions;
  const auto id = [](const std::string& path, std::pair<dev_t, ino_t>& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    key = {st.st_dev, st.st_ino};
    return true;
  };
  for (const TListRow& row : rows_) {
    captions.insert(row.Caption);
    // A row whose source cannot be stat'd is known here only by its caption.
    if (std::pair<dev_t, ino_t> key; id(row.Caption, key)) listed.insert(key);
  }
  int added = 0;
  for (size_t position = 0; position < files.size(); ++position) {
    const TProbedFile& file = files[position];
    if (!file.Media) {
      if (rejected) rejected->push_back(file.Problem);
      continue;
    }
    std::pair<dev_t, ino_t> key;
    // The insert both tests for the file's identity and records it, so a second name for the same
    // file later in files is skipped. A file that cannot be stat'd is compared by path alone.
    if (captions.count(file.Path) || (id(file.Path, key) && !listed.insert(key).second)) continue;
    captions.insert(file.Path);
    AppendRow(file.Path, static_cast<int>(position), file.Facts, run.Output.Zoom);
    ++added;
  }
  if (added > 0) {
    if (selected_ < 0) selected_ = 0;
    RefreshDestinations(run, prompt);
  }
  return added;
}

// As the batch start names them: the checked rows in order, each taking the first name that
// neither the folder nor an earlier row holds. An unchecked row shows the name it would get alone.
void TConversionList::RefreshDestinations(const IniFile& settings, const IniFile& catalogue, TUserPrompt& prompt) {
  if (rows_.empty()) return;
  TRunSettings run = ReadRunSettings(settings, catalogue);
  run.StoreFallbackFolder = true;
  RefreshDestinations(run, prompt);
}

void TConversionList::RefreshDestinations(TRunSettings& run, TUserPrompt& prompt) {
  if (rows_.empty()) return;
  // A FileExt of "mp4" gives the suffix ".mp4".
  const std::string suffix = "." + run.Output.FileExt;
  std::set<std::string> batchNames;
  for (TListRow& row : rows_) {
    const std::string destination =
        MakeOutputName(run, prompt, row.Caption, suffix, row.Checked ? &batchNames : nullptr);
    row.Texts[lcDestination] = ExtractFileName(row.ShowWritten ? row.Written : destination);
    // DestFile always gets the next name, even while the column shows what was last written.
    row.Record->DestFile = destination;
  }
}

void TConversionList::ShowNextNames() {
  for (TListRow& row : rows_) row.ShowWritten = false;
}

void TConversionList::AppendRows(std::vector<TListRow>&& rows) {
  const bool wasEmpty = rows_.empty();
  for (TListRow& row : rows) rows_.push_back(std::move(row));
  // The selection changes only when the list goes from empty to non-empty.
  if (wasEmpty && !rows_.empty()) selected_ = 0;
}

void TConversionList::CommitRecord(int index, const TlvFilesRecord& record, std::optional<int64_t> trimmedLengthUs) {
  // Row uses at(), so an index out of range throws std::out_of_range.
  TListRow& row = Row(index);
  *row.Record = record;
  // The trimmed length is truncated to whole seconds: 61,500,000 µs shows "61".
  if (trimmedLengthUs) row.Texts[lcTrimmedLength] = std::to_string(*trimmedLengthUs / 1000000);
}

void TConversionList::RemoveSelected() {
  if (selected_ < 0 || selected_ >= Count()) return;
  // The selection keeps its index, so the next row takes its place. Removing the last row moves it
  // back one; an empty list gives -1.
  rows_.erase(rows_.begin() + selected_);
  if (rows_.empty()) {
    selected_ = -1;
  } else if (selected_ >= Count()) {
    selected_ = Count() - 1;
  }
}

void TConversionList::RemoveRows(std::vector<int> rows) {
  // For example, {5, 2, 2, 9} with 6 rows becomes {2, 5}: sorted, duplicates dropped, out-of-range
  // indexes removed.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [this](int row) { return row < 0 || row >= Count(); });
  if (rows.empty()) return;
  // From the back, so the indexes still to go stay valid.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) rows_.erase(rows_.begin() + *row);
  // rows.front() is the smallest removed index, so the selection lands on the row that now holds
  // that place, or on the last row.
  selected_ = rows_.empty() ? -1 : std::min(rows.front(), Count() - 1);
}

void TConversionList::SetChecked(const std::vector<int>& rows, bool checked) {
  for (int row : rows) {
    // Rows out of range are passed over without a word.
    if (row >= 0 && row < Count()) Row(row).Checked = checked;
  }
}

void TConversionList::ClearAll(TZAvuzuZAR& engine) {
  // The engine is cleared only when there were rows to clear.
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
  // selected_ is either -1 or a valid row, so Row cannot throw here.
  if (selected_ >= 0) Row(selected_).Checked = true;
}

void TConversionList::UncheckSelected() {
  if (selected_ >= 0) Row(selected_).Checked = false;
}

const std::vector<TFileFilter>& AddDialogFilters() {
  // The first, the one the dialog opens with, takes sound files too.
  static const std::vector<TFileFilter> filters = {
      {"All Supported Media Formats",
       "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*."
       "RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;*.MTS;*.M2TS;*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*."
       "MP2;*.MPA;*.MPC;*.APE;*.OFR;*.RA;*.WV;*.TTA;*.AC3;*.DTS;"},
      {"All Supported Video Formats",
       "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*."
       "RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;"},
      {"All Supported Audio Formats",
       "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*."
       "TTA;*.AC3;*.DTS;"},
      {"AVI files (*.avi)", "*.avi"},
      {"MPEG4 files (*.mp4)", "*.mp4"},
      {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
      {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
      {"Itunes Video files (*.m4v)", "*.m4v"},
      {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
      {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
      {"Video CD files (*.dat)", "*.dat"},
      {"Quick Time files (*.mov)", "*.mov"},
      {"Flash Video files (*.flv)", "*.flv"},
      {"Matroska Video files (*.mkv)", "*.mkv"},
      {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
      {"Animated GIF files (*.gif)", "*.gif"},
      {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
      {"DVD video object files (*.vob)", "*.vob"},
      {"MPEG-1 Video files (*.mpv)", "*.mpv"},
      {"Video Transport Stream files (*.ts)", "*.ts"},
      {"TP Video files (*.tp)", "*.tp"},
      {"Maceomeida Flash files (*.swf)", "*.swf"},
      {"MP3 Audio files (*.mp3)", "*.mp3"},
      {"Advanced Audio Coding files (*.aac)", "*.aac"},
      {"Monkey's Audio files (*.ape)", "*.ape"},
      {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
      {"Windows Media Audio files (*.wma)", "*.wma"},
      {"MusePack Audio files (*.mpc)", "*.mpc"},
      {"MPEG Audio files (*.mpa)", "*.mpa"},
      {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
      {"Matroska Audio files (*.mka)", "*.mka"},
      {"DTS Audio files (*.dts)", "*.dts"},
      {"Audio Codec 3 files (*.ac3)", "*.ac3"},
      {"Speex Audio files (*.spx)", "*.spx"},
      {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
      {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
      // Every file, those without an extension too.
      {"All files (*.*)", "*"},
  };
  return filters;
}

TColor OddRowTint(int skinIndex) {
  static constexpr TColor kTints[] = {RgbColor(226, 230, 246), RgbColor(236, 236, 236), RgbColor(248, 242, 224),
                                      RgbColor(246, 230, 241), RgbColor(247, 225, 225), RgbColor(226, 247, 225),
                                      RgbColor(225, 240, 247)};
  // Any index outside 0 to 6 falls back to kTints[5].
  return skinIndex >= 0 && skinIndex <= 6 ? kTints[skinIndex] : kTints[5];
}

const std::array<TColumnSpec, 5>& ListColumns() {
  // The widths are listed in the same order as the captions.
  static const std::array<TColumnSpec, 5> columns = {
      {{"Source", 140}, {"Length", 65}, {"Trimmed Length", 90}, {"Destination File", 120}, {"Progress", 60}}};
  return columns;
}

}  // namespace quillon
