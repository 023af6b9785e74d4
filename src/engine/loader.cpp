/*
 * Loads the media libraries, the C runtime and SDL at run time and fills the function tables ff,
 * crt and sdl from them. Each row of the table names one library and its entries, whose Store
 * writes a resolved address into a table field. Rows load in ascending index and are released in
 * descending index. A row counts as loaded only when its library is open and every entry resolved,
 * and its AfterLoad runs once those entries are stored.
 */
#include "engine/loader.h"

#include <cassert>

#include "engine/ffmpeg_api.h"
#include "engine/logger.h"
#include "platform/file_system.h"
#include "platform/module.h"
#include "platform/text.h"

namespace quillon {

FFmpegApi ff;
CRuntimeApi crt;
SdlApi sdl;

// Per-row state kept apart from the shared table. Resolved is true only after every entry of the
// row was stored.
struct TFFmpegLoader::RowState {
  std::string FileNameOverride;
  Module Library;
  bool Resolved = false;
};

TFFmpegLoader::TFFmpegLoader(std::vector<TLibraryRow> table) : table_(std::move(table)) {
  assert(table_.size() <= 32);
  // One state per row, indexed like table_.
  for (size_t i = 0; i < table_.size(); ++i) state_.push_back(std::make_unique<RowState>());
}

TFFmpegLoader::~TFFmpegLoader() {
  // Reverse order, as in UnloadSet, so dependents go first.
  for (int row = static_cast<int>(table_.size()) - 1; row >= 0; --row) ReleaseRow(row);
}

void TFFmpegLoader::SetLibraryFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  libraryFolder_ = folder;
}

std::string TFFmpegLoader::LibraryFolder() const {
  std::lock_guard lock(mutex_);
  return libraryFolder_;
}

void TFFmpegLoader::SetLibraryFileName(int row, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  state_.at(static_cast<size_t>(row))->FileNameOverride = fileName;
}

std::string TFFmpegLoader::LibraryFileName(int row) const {
  std::lock_guard lock(mutex_);
  const RowState& state = *state_.at(static_cast<size_t>(row));
  // An override replaces the whole name, folder included when it has one.
  if (!state.FileNameOverride.empty()) return state.FileNameOverride;
  const TLibraryRow& def = table_[static_cast<size_t>(row)];
  std::string name = "lib" + def.BaseName + ".so";
  // Example: base "avcodec" with version 59 gives "libavcodec.so.59"; a negative version gives
  // "libavcodec.so".
  if (def.Version >= 0) name += "." + std::to_string(def.Version);
  return name;
}

bool TFFmpegLoader::LoadSet(TLibrarySet set) {
  assert(!set.Empty());
  std::lock_guard lock(mutex_);
  for (int row = 0; row < static_cast<int>(table_.size()); ++row) {
    // LoadRow returns at once for rows already loaded. The first failure unloads every row of the
    // set, including rows loaded by earlier calls. UnloadSet and LibraryFileName lock mutex_ again
    // while it is held here, so it is taken recursively.
    if (!set.Contains(row) || LoadRow(row)) continue;
    UnloadSet(set);
    return false;
  }
  return true;
}

bool TFFmpegLoader::IsLoaded(int row) const {
  std::lock_guard lock(mutex_);
  const RowState& state = *state_.at(static_cast<size_t>(row));
  return state.Library.IsOpen() && state.Resolved;
}

bool TFFmpegLoader::AllLoaded(TLibrarySet set) const {
  assert(!set.Empty());
  std::lock_guard lock(mutex_);
  for (int row = 0; row < static_cast<int>(table_.size()); ++row) {
    if (set.Contains(row) && !IsLoaded(row)) return false;
  }
  return true;
}

void TFFmpegLoader::UnloadSet(TLibrarySet set) {
  assert(!set.Empty());
  std::lock_guard lock(mutex_);
  // Dependents first, so a library is never closed under one still open.
  for (int row = static_cast<int>(table_.size()) - 1; row >= 0; --row) {
    if (set.Contains(row)) ReleaseRow(row);
  }
}

std::string TFFmpegLoader::LastLoaderError() const {
  std::lock_guard lock(mutex_);
  return loaderError_;
}

bool TFFmpegLoader::LoadRow(int row) {
  RowState& state = *state_[static_cast<size_t>(row)];
  if (!state.Library.IsOpen()) {
    const std::string fileName = LibraryFileName(row);
    std::string folder = ExtractFilePath(fileName);
    const std::string filePart = ExtractFileName(fileName);
    // A bare file name is looked for in the library folder.
    if (folder.empty() && !libraryFolder_.empty()) folder = IncludeTrailingSlash(libraryFolder_);
    const std::string fullPath = folder + filePart;
    std::string error;
    const bool inFolder = !folder.empty() && FileExists(fullPath);
    // Example: folder "/opt/ff" and "libavutil.so.57" try "/opt/ff/libavutil.so.57" when that file
    // exists, else the bare name is passed to Open.
    if (!state.Library.Open(inFolder ? fullPath : filePart, error)) {
      loaderError_ = Format("Load library %s error: %s", fullPath.c_str(), error.c_str());
      return false;
    }
  }
  if (!state.Resolved && !ResolveRow(row)) {
    // A library that opened but lacks a symbol is closed again, and any entries already stored are
    // cleared.
    ReleaseRow(row);
    return false;
  }
  return true;
}

bool TFFmpegLoader::ResolveRow(int row) {
  const TLibraryRow& def = table_[static_cast<size_t>(row)];
  RowState& state = *state_[static_cast<size_t>(row)];
  const std::string fileName = ExtractFileName(LibraryFileName(row));
  for (const TLibraryEntry& entry : def.Entries) {
    std::string error;
    void* address = state.Library.Symbol(entry.Name, error);
    // The first missing symbol ends the row; its name, the file and the loader's text go to
    // loaderError_.
    if (!address) {
      loaderError_ = entry.EntryKind == TLibraryEntry::Kind::Function
                         ? Format("Load function %s@%s error: %s", entry.Name, fileName.c_str(), error.c_str())
                         : Format("Load variable %s@%s error: %s", entry.Name, fileName.c_str(), error.c_str());
      return false;
    }
    entry.Store(address);
  }
  state.Resolved = true;
  // This runs only after every entry is stored, so it may call through the table: avutil installs
  // the logger callback and avdevice registers its devices.
  if (def.AfterLoad) def.AfterLoad();
  return true;
}

void TFFmpegLoader::ReleaseRow(int row) {
  const TLibraryRow& def = table_[static_cast<size_t>(row)];
  RowState& state = *state_[static_cast<size_t>(row)];
  // Stored entries are set to null, so calls through the tables after unloading find no address
  // into a closed library.
  if (state.Resolved || state.Library.IsOpen()) {
    for (const TLibraryEntry& entry : def.Entries) entry.Store(nullptr);
  }
  state.Resolved = false;
  state.Library.Close();
}

namespace {

// Each entry pairs the symbol's text name with a setter that casts the address to the exact type
// of the table field. The X-macro lists expand it once per function, with the trailing comma
// separating the items.
#define QUILLON_ENTRY(api, name)                                                     \
  TLibraryEntry{#name, TLibraryEntry::Kind::Function, [](void* address) {           \
                  api.name = reinterpret_cast<decltype(api.name)>(address);          \
                }},
#define QUILLON_FF_ENTRY(name) QUILLON_ENTRY(ff, name)
#define QUILLON_CRT_ENTRY(name) QUILLON_ENTRY(crt, name)
#define QUILLON_SDL_ENTRY(name) QUILLON_ENTRY(sdl, name)

std::vector<TLibraryRow> BuiltInTable() {
  // Rows are placed by their li index, so load order follows those values, not the order of these
  // lines. The numbers are the major versions appended to the file names.
  std::vector<TLibraryRow> table(liCount);
  table[liAVUtil] = {"avutil", 57, {QUILLON_AVUTIL_FUNCTIONS(QUILLON_FF_ENTRY)},
                     [] { TFFLogger::Instance().InstallLibraryCallback(); }};
  table[liSWResample] = {"swresample", 4, {QUILLON_SWRESAMPLE_FUNCTIONS(QUILLON_FF_ENTRY)}, {}};
  table[liSWScale] = {"swscale", 6, {QUILLON_SWSCALE_FUNCTIONS(QUILLON_FF_ENTRY)}, {}};
  table[liAVCodec] = {"avcodec", 59, {QUILLON_AVCODEC_FUNCTIONS(QUILLON_FF_ENTRY)}, {}};
  table[liAVFormat] = {"avformat", 59, {QUILLON_AVFORMAT_FUNCTIONS(QUILLON_FF_ENTRY)}, {}};
  table[liAVFilter] = {"avfilter", 8, {QUILLON_AVFILTER_FUNCTIONS(QUILLON_FF_ENTRY)}, {}};
  table[liAVDevice] = {"avdevice", 59, {QUILLON_AVDEVICE_FUNCTIONS(QUILLON_FF_ENTRY)},
                       [] { ff.avdevice_register_all(); }};
  table[liCRuntime] = {"c", 6, {QUILLON_CRUNTIME_FUNCTIONS(QUILLON_CRT_ENTRY)}, {}};
  table[liSDL] = {"SDL2-2.0", 0, {QUILLON_SDL_FUNCTIONS(QUILLON_SDL_ENTRY)}, {}};
  return table;
}

}  // namespace

TFFmpegLoader& FFmpegLoader() {
  // Never destroyed: unloading the libraries while the process exits gains nothing.
  static TFFmpegLoader* loader = new TFFmpegLoader(BuiltInTable());
  return *loader;
}

std::mutex& CodecLock() {
  // One mutex for the whole process, built on first use.
  static std::mutex lock;
  return lock;
}

}  // namespace quillon
