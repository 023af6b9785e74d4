#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"  // FileError

namespace quillon {

// A value that could not be stored: the file is read-only or cannot be written. The message
// names the file and the reason.
class IniWriteError : public FileError {
public:
  using FileError::FileError;
};

// A Windows-style INI file. Every call opens the file, does its work and closes it again:
// nothing is cached, so what one writer stores is what the next reader sees.
// Section and key names match without regard to ASCII letter case. A UTF-8 byte-order mark
// before the first line is read past and kept.
// A write keeps every other line as it stood (comments, unknown sections, order, lines that do
// not parse) and replaces the file atomically; a failed write throws IniWriteError and leaves
// the old file whole. The value is then kept in the process's memory: every reader of that file
// sees it, and the next write that succeeds stores it too.
// Only a regular file of at most kTextFileLimitBytes is read; anything else (a device, a FIFO, a
// folder, a dangling link, a huge file) reads as an empty file, Problem() says why, and a write
// to it is refused rather than replacing it.
class IniFile {
public:
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }

  // A copy that reads the file as it stands now, once, and never again: what a run reads stays
  // what it was at the run's start, whatever other writers store meanwhile. A write through the
  // copy goes to the file as usual and into the copy too.
  IniFile Snapshot() const;
  bool IsSnapshot() const { return frozen_ != nullptr; }

  // Why the file cannot be read as settings, naming it; empty when it can, or does not exist.
  std::string Problem() const;
  // The first line (counted from 1, with its text) that is neither blank, a comment, a section
  // header nor a key=value line inside a section; 0 when there is none.
  int FirstStrayLine(std::string* text = nullptr) const;

  // A missing file, section or key gives the default.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // A value that is not a whole number (decimal, or hexadecimal after "0x") gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // Any non-zero integer is true.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // Written as "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);

  struct TFrozen;

private:
  std::string path_;
  std::shared_ptr<TFrozen> frozen_;  // set in a snapshot
};

// Parses a whole number the way the INI readers do; false when the text is not one.
bool ParseIniInteger(std::string_view text, int& value);

}  // namespace quillon
