/*
 * Reads and edits INI text line by line, keeping each line's text and ending so that a rewrite
 * changes only the lines it sets. Readers locate a section and key with Locate, over lines loaded
 * fresh from the file or taken from a snapshot's shared TFrozen. A process-wide map, keyed by path
 * and guarded by PendingLock, holds values whose writes have not yet succeeded; readers of the
 * live file see them first. WriteString records the value there, updates any snapshot, reloads the
 * file, applies every pending value with SetLine and replaces the file. The pending values for
 * that path are dropped only after the write succeeds.
 */
#include "platform/ini_file.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/text.h"

namespace quillon {

namespace {

struct Line {
  std::string text;  // without its line ending
  std::string eol;   // "\n", "\r\n" or "" for a last line without one
};

// Splits on '\n' and strips a '\r' just before it, recording the ending: "a\r\nb" gives
// {"a","\r\n"} and {"b",""}. A final "\n" adds no empty line, and empty content gives no lines.
std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t nl = content.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back({content.substr(pos), ""});
      break;
    }
    const bool cr = nl > pos && content[nl - 1] == '\r';
    lines.push_back({content.substr(pos, nl - pos - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
    pos = nl + 1;
  }
  return lines;
}

// "[name]" gives the trimmed name; anything else is not a section header.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  // "[ Main ] x" gives "Main", since anything after the first ']' is ignored; "[]" gives an empty
  // name.
  return Trim(std::string_view(trimmed).substr(1, close - 1));
}

struct KeyValue {
  std::string key;
  std::string value;
};

std::optional<KeyValue> ParseKeyLine(const std::string& line) {
  const std::string trimmed = Trim(line);
  // A line starting with '[' is never a key, even without a closing ']'.
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#' || trimmed[0] == '[') return std::nullopt;
  const size_t eq = trimmed.find('=');
  // An empty key is refused: "=v" is no key line, while " k = v " gives key "k" and value "v".
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return KeyValue{Trim(std::string_view(trimmed).substr(0, eq)), Trim(std::string_view(trimmed).substr(eq + 1))};
}

// Where a section and a key stand among the lines.
struct Location {
  std::optional<size_t> sectionLine;
  std::optional<size_t> keyLine;
  size_t lastContentLine = 0;  // last non-blank line of the section, for inserting a key
};

// Only the first section with a matching name counts, because the scan stops at the next header
// after it. Within it, the first matching key and the last non-blank line are recorded. An empty
// key never matches, since ParseKeyLine gives no empty keys; SectionExists relies on that.
Location Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location loc;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (inSection) break;  // the first section of that name is the one that counts
      inSection = EqualsNoCase(*name, section);
      if (inSection) {
        loc.sectionLine = i;
        loc.lastContentLine = i;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i].text).empty()) loc.lastContentLine = i;
    if (loc.keyLine) continue;
    if (auto kv = ParseKeyLine(lines[i].text); kv && EqualsNoCase(kv->key, key)) loc.keyLine = i;
  }
  return loc;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Content {
  bool byteOrderMark = false;
  std::vector<Line> lines;
};

Content ParseContent(std::string text) {
  Content content;
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
    content.byteOrderMark = true;
    text.erase(0, kByteOrderMark.size());
  }
  content.lines = SplitLines(text);
  return content;
}

Content LoadContent(const std::string& path, std::string* problem = nullptr) {
  std::string text, why;
  // Missing also lands here, with an empty why, so a missing file reads as an empty one and
  // Problem() reports nothing.
  if (ReadTextFile(path, kTextFileLimitBytes, text, why) != TReadResult::Read) {
    if (problem) *problem = why;
    return {};
  }
  return ParseContent(std::move(text));
}

// Values whose write failed, by file; they stand in for the file's own until a write succeeds.
struct PendingValue {
  std::string section, key, value;
};
using PendingValues = std::vector<PendingValue>;

std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, PendingValues>& Pending() {
  // Allocated once and never deleted, so the map has no destructor to run at program exit.
  static auto* pending = new std::map<std::string, PendingValues>;
  return *pending;
}

std::optional<std::string> FindPending(const std::string& path, std::string_view section, std::string_view key) {
  std::lock_guard lock(PendingLock());
  const auto it = Pending().find(path);
  if (it == Pending().end()) return std::nullopt;
  for (const PendingValue& pending : it->second) {
    if (EqualsNoCase(pending.section, section) && EqualsNoCase(pending.key, key)) return pending.value;
  }
  return std::nullopt;
}

}  // namespace

struct IniFile::TFrozen {
  Content content;
  std::string problem;
  std::mutex lock;  // writes through a copy shared between threads
};

namespace {

// The lines a reader sees: the snapshot's, or the file's as it stands.
std::vector<Line> LinesOf(const std::string& path, const std::shared_ptr<IniFile::TFrozen>& frozen) {
  // The lines are returned by copy, so a snapshot's lock is held only while copying.
  if (!frozen) return LoadContent(path).lines;
  std::lock_guard lock(frozen->lock);
  return frozen->content.lines;
}

std::optional<std::string> FindValue(const std::string& path, const std::shared_ptr<IniFile::TFrozen>& frozen,
                                     std::string_view section, std::string_view key) {
  if (!frozen) {
    // A snapshot skips the pending map: its pending values were applied when it was made, and
    // writes through it update it directly.
    if (auto pending = FindPending(path, section, key)) return pending;
  }
  const std::vector<Line> lines = LinesOf(path, frozen);
  const Location loc = Locate(lines, section, key);
  if (!loc.keyLine) return std::nullopt;
  // Locate found this line through ParseKeyLine, so parsing it again always yields a value.
  return ParseKeyLine(lines[*loc.keyLine].text)->value;
}

// A line break inside a value would start a line of its own in the file.
std::string OneLine(std::string_view value) {
  std::string result(value);
  for (char& c : result) {
    // "a\r\nb" becomes "a  b".
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

namespace {
void SetLine(std::vector<Line>& lines, std::string_view section, std::string_view key, const std::string& value);
}

IniFile IniFile::Snapshot() const {
  // A snapshot of a snapshot shares the same TFrozen, so a write through either shows in both.
  if (frozen_) return *this;
  IniFile copy(path_);
  copy.frozen_ = std::make_shared<TFrozen>();
  copy.frozen_->content = LoadContent(path_, &copy.frozen_->problem);
  // Values this process could not store are part of what it reads.
  std::lock_guard lock(PendingLock());
  if (const auto it = Pending().find(path_); it != Pending().end()) {
    for (const PendingValue& p : it->second) SetLine(copy.frozen_->content.lines, p.section, p.key, p.value);
  }
  return copy;
}

std::string IniFile::Problem() const {
  if (frozen_) return frozen_->problem;
  std::string problem;
  // Loads the file again on each call, so the answer follows the file as it now stands.
  LoadContent(path_, &problem);
  return problem;
}

int IniFile::FirstStrayLine(std::string* text) const {
  const std::vector<Line> lines = LinesOf(path_, frozen_);
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = Trim(lines[i].text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (SectionName(lines[i].text)) {
      inSection = true;
      continue;
    }
    // A key line before the first header counts as stray. Lines are counted after the byte-order
    // mark is removed, so "x=1\n[A]" gives 1.
    if (inSection && ParseKeyLine(lines[i].text)) continue;
    if (text) *text = trimmed;
    return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  if (auto value = FindValue(path_, frozen_, section, key)) return *value;
  return std::string(defaultValue);
}

bool ParseIniInteger(std::string_view text, int& value) {
  const std::string trimmed = Trim(text);
  long long parsed = 0;
  // At most 8 hexadecimal digits, wrapped through unsigned: "0xFFFFFFFF" gives -1, "0x80000000"
  // gives INT32_MIN. "0x" alone falls through to the decimal check.
  if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
    const std::string digits = trimmed.substr(2);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    if (digits.size() > 8) return false;
    parsed = static_cast<long long>(std::stoull(digits, nullptr, 16));
    value = static_cast<int>(static_cast<unsigned int>(parsed));
    return true;
  }
  if (!IsWholeNumber(trimmed, &parsed)) return false;
  // "2147483648" does not fit 32 bits and is refused, so the reader returns its default.
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const auto text = FindValue(path_, frozen_, section, key);
  int value = 0;
  if (!text || !ParseIniInteger(*text, value)) return defaultValue;
  return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // Text that is no whole number, such as "yes", gives the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const {
  if (!frozen_) {
    std::lock_guard lock(PendingLock());
    // A section that only a pending value holds counts as existing.
    if (const auto it = Pending().find(path_); it != Pending().end()) {
      for (const PendingValue& pending : it->second) {
        if (EqualsNoCase(pending.section, section)) return true;
      }
    }
  }
  return Locate(LinesOf(path_, frozen_), section, {}).sectionLine.has_value();
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindValue(path_, frozen_, section, key).has_value();
}

namespace {

void SetLine(std::vector<Line>& lines, std::string_view section, std::string_view key, const std::string& value) {
  // New lines take the ending of the first line, so a CRLF file stays CRLF.
  const std::string eol = (!lines.empty() && lines.front().eol == "\r\n") ? "\r\n" : "\n";
  const Location loc = Locate(lines, section, key);
  if (loc.keyLine) {
    // Keep the key as it is spelt in the file.
    Line& line = lines[*loc.keyLine];
    line.text = ParseKeyLine(line.text)->key + "=" + value;
    return;
  }
  // Without this, a last line with no ending would run into the added line.
  if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
  Line keyLine{std::string(key) + "=" + value, eol};
  if (loc.sectionLine) {
    // Inserting after the last non-blank line leaves the blank lines that part sections after the
    // new key: for "[A]","x=1","","[B]" it goes in at index 2.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(loc.lastContentLine) + 1, keyLine);
  } else {
    lines.push_back({"[" + std::string(section) + "]", eol});
    lines.push_back(keyLine);
  }
}

}  // namespace

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // One writer at a time in this process, so that no pending value is lost between two writes.
  std::lock_guard lock(PendingLock());
  PendingValues& pending = Pending()[path_];
  std::erase_if(pending, [&](const PendingValue& p) { return EqualsNoCase(p.section, section) && EqualsNoCase(p.key, key); });
  // Recorded before any file work, so a failed write keeps the value for readers and later writes.
  // PendingLock is always taken before a snapshot's lock, the only order in which both are held.
  pending.push_back({std::string(section), std::string(key), OneLine(value)});

  if (frozen_) {
    std::lock_guard frozenLock(frozen_->lock);
    SetLine(frozen_->content.lines, section, key, OneLine(value));
  }
  std::string problem;
  Content content = LoadContent(path_, &problem);
  // Writing would replace whatever stands there (a device, a FIFO, a huge file) with a few lines.
  if (!problem.empty()) throw IniWriteError(problem);
  // Earlier values whose writes failed are applied too, so one success stores them all.
  for (const PendingValue& p : pending) SetLine(content.lines, p.section, p.key, p.value);
  std::string text = content.byteOrderMark ? std::string(kByteOrderMark) : std::string();
  for (const Line& line : content.lines) text += line.text + line.eol;
  try {
    WriteFileAtomically(path_, text);
  } catch (const FileError& e) {
    throw IniWriteError(e.what());
  }
  Pending().erase(path_);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace quillon
