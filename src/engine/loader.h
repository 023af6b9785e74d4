#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon {

// One entry point (or data symbol) of a library row, and where its address goes.
struct TLibraryEntry {
  enum class Kind { Function, Variable };
  const char* Name;
  Kind EntryKind;
  void (*Store)(void* address);  // called with nullptr when the row is released
};

// A row of the library table. The file name is "lib" + BaseName + ".so." + Version.
struct TLibraryRow {
  std::string BaseName;
  int Version = -1;  // below 0: no version part
  std::vector<TLibraryEntry> Entries;
  std::function<void()> AfterLoad;  // registration calls, run once the entries are resolved
};

// A set of row indices of a loader's table.
class TLibrarySet {
public:
  constexpr TLibrarySet() = default;
  constexpr TLibrarySet(std::initializer_list<int> rows) {
    for (int row : rows) bits_ |= Bit(row);
  }
  constexpr bool Contains(int row) const { return (bits_ & Bit(row)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TLibrarySet operator|(TLibrarySet other) const {
    TLibrarySet result;
    result.bits_ = bits_ | other.bits_;
    return result;
  }

private:
  static constexpr uint32_t Bit(int row) { return uint32_t{1} << row; }
  uint32_t bits_ = 0;
};

// Loads a table of libraries at run time and resolves their entry points by name. The library
// folder is searched first, then the system's normal search. Failures are reported through
// LastLoaderError and a false result, never thrown. Safe to call from any thread.
class TFFmpegLoader {
public:
  explicit TFFmpegLoader(std::vector<TLibraryRow> table);
  ~TFFmpegLoader();
  TFFmpegLoader(const TFFmpegLoader&) = delete;
  TFFmpegLoader& operator=(const TFFmpegLoader&) = delete;

  void SetLibraryFolder(const std::string& folder);
  std::string LibraryFolder() const;
  // A file name (with or without a folder) that replaces the row's default.
  void SetLibraryFileName(int row, const std::string& fileName);
  std::string LibraryFileName(int row) const;

  // Loads every row of the set in index order; on the first failure every row of the set is
  // unloaded again and the result is false.
  bool LoadSet(TLibrarySet set);
  bool IsLoaded(int row) const;
  bool AllLoaded(TLibrarySet set) const;
  void UnloadSet(TLibrarySet set);
  std::string LastLoaderError() const;

private:
  struct RowState;
  bool LoadRow(int row);
  void ReleaseRow(int row);
  bool ResolveRow(int row);

  std::vector<TLibraryRow> table_;
  std::vector<std::unique_ptr<RowState>> state_;
  std::string libraryFolder_;
  std::string loaderError_;
  mutable std::recursive_mutex mutex_;
};

// The rows of the process-wide table, in the order they load: a library's dependencies come
// before it, so that a "LibAV" folder's copies are the ones used.
enum TLibraryIndex : int {
  liAVUtil,
  liSWResample,
  liSWScale,
  liAVCodec,
  liAVFormat,
  liAVFilter,
  liAVDevice,
  liCRuntime,
  liSDL,
  liCount
};

// What the conversion engine and the probe need.
inline constexpr TLibrarySet kEngineSet{liAVUtil, liSWResample, liSWScale, liAVCodec, liAVFormat, liAVFilter,
                                        liCRuntime};
// What the preview player needs besides the engine set.
inline constexpr TLibrarySet kPlayerSet{liAVDevice, liSDL};

// The one loader of the process, with the FFmpeg, C runtime and SDL table.
TFFmpegLoader& FFmpegLoader();

// Opening and closing decoders and encoders and finding stream information are serialised
// across every task and player of the process.
std::mutex& CodecLock();

}  // namespace quillon
