/*
 * Helpers for a command-line batch worker. They parse a --shard K/N choice, tidy and deduplicate
 * source paths and deal them round-robin among shards, and read a list of files. They also find
 * outputs already finished in the output folder, and write and read back a report of one JSON
 * object per line. TFinishedOutputs scans the folder once when built and then answers per source,
 * with its Known map taking precedence. ConvertedInReport reads the lines ReportJson writes, so
 * that sources a report shows converted can be recognised on a later run.
 */
#include "app/batch_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "app/output_naming.h"
#include "platform/file_system.h"

namespace quillon {

namespace {

bool AllDigits(const std::string& text) {
  // An empty text is refused. Only ASCII digits count, so a sign or a space fails.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits to a number no larger than limit + 1, so that overlong numbers still compare.
long long Bounded(const std::string& digits, long long limit) {
  // Accumulation stops as soon as limit is passed and returns limit + 1, so a number of any length
  // never overflows and still compares as too large.
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > limit) return limit + 1;
  }
  return value;
}

}  // namespace

TShard ParseShard(const std::string& text) {
  // Without a slash both parts are empty and fail the digit check. "0/4" gives {0, 4}, "4/4" is
  // refused because K must be below N, and "1/0" is refused because N is below 1. Leading zeros
  // are accepted.
  const size_t slash = text.find('/');
  const std::string k = slash == std::string::npos ? "" : text.substr(0, slash);
  const std::string n = slash == std::string::npos ? "" : text.substr(slash + 1);
  if (!AllDigits(k) || !AllDigits(n)) {
    throw std::invalid_argument("--shard takes K/N, two whole numbers such as 0/4 (K counts from 0), not '" + text +
                                "'");
  }
  const long long count = Bounded(n, kMaxShards);
  if (count < 1 || count > kMaxShards) {
    throw std::invalid_argument("--shard takes N from 1 to " + std::to_string(kMaxShards) + ", not '" + n + "'");
  }
  const long long index = Bounded(k, kMaxShards);
  if (index >= count) {
    throw std::invalid_argument("--shard " + text + ": K counts from 0 and must be less than N (0 to " +
                                std::to_string(count - 1) + ")");
  }
  return {static_cast<int>(index), static_cast<int>(count)};
}

// Empty and "." parts are dropped while ".." is kept. "a//./b/" gives "a/b" and "/./" gives "/". A
// relative path that tidies to nothing, such as "./", is returned as given.
std::string TidyPath(const std::string& path) {
  std::string tidy;
  size_t pos = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") {
      if (!tidy.empty() || absolute) tidy += '/';
      tidy += part;
    }
    pos = end + 1;
  }
  if (tidy.empty()) return absolute ? "/" : path;
  return tidy;
}

std::vector<std::string> SortedUniqueFiles(const std::vector<std::string>& files) {
  std::vector<std::string> sorted;
  sorted.reserve(files.size());
  // Tidying first makes "a/./b" and "a/b" one entry. The sort is bytewise, so every worker given
  // the same list sees the same order.
  for (const std::string& file : files) sorted.push_back(TidyPath(file));
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

std::vector<std::string> ShardOf(const std::vector<std::string>& sortedFiles, const TShard& shard) {
  std::vector<std::string> share;
  // Entries K, K+N, K+2N and so on: 5 files with shard 1/2 give indices 1 and 3. Together, the N
  // shards cover each entry exactly once.
  for (size_t i = static_cast<size_t>(shard.Index); i < sortedFiles.size(); i += static_cast<size_t>(shard.Count)) {
    share.push_back(sortedFiles[i]);
  }
  return share;
}

std::vector<std::string> ReadFileList(std::istream& in) {
  std::vector<std::string> files;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A byte-order mark is removed only from the first line, and a trailing CR from every line.
    // Blank lines and lines whose first non-blank character is # are skipped. Other lines are kept
    // whole, leading blanks included.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t text = line.find_first_not_of(" \t");
    if (text == std::string::npos || line[text] == '#') continue;
    files.push_back(line);
  }
  return files;
}

std::vector<std::string> ReadFileList(const std::string& path) {
  if (path == "-") {
    std::vector<std::string> files = ReadFileList(std::cin);
    if (std::cin.bad()) throw std::runtime_error("Cannot read the list of files from the standard input");
    return files;
  }
  // errno is cleared so that a failed open reports its own error. ENOENT stands in when the stream
  // left errno at zero.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw std::runtime_error("Cannot read the list of files " + path + ": " +
                             SystemErrorText(error ? error : ENOENT));
  }
  if (DirectoryExists(path)) throw std::runtime_error("Cannot read the list of files " + path + ": Is a folder");
  std::vector<std::string> files = ReadFileList(in);
  if (in.bad()) throw std::runtime_error("Cannot read the list of files " + path);
  return files;
}

bool IsFinishedFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link never counts. Only a non-empty regular file is
  // finished.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

namespace {

// The base of an output name ("clip" of "clip_(new_3).mp4"), or "" when the name is not one.
std::string BaseOfOutputName(const std::string& name, const std::string& suffix) {
  // "clip_(new).mp4" and "clip_(new_3).mp4" both give "clip". "clip_(new_).mp4" gives "" because
  // the digits are empty. A mark at position 0 is refused so the base is never empty.
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
  std::string stem = name.substr(0, name.size() - suffix.size());
  static const std::string plain = "_(new)";
  if (stem.size() > plain.size() && stem.compare(stem.size() - plain.size(), plain.size(), plain) == 0) {
    return stem.substr(0, stem.size() - plain.size());
  }
  if (stem.empty() || stem.back() != ')') return {};
  const size_t mark = stem.rfind("_(new_");
  if (mark == std::string::npos || mark == 0) return {};
  if (!AllDigits(stem.substr(mark + 6, stem.size() - 1 - (mark + 6)))) return {};
  return stem.substr(0, mark);
}

}  // namespace

TFinishedOutputs::TFinishedOutputs(const std::string& folder, const std::string& suffix,
                                   const std::vector<std::string>& sources)
    : folder_(IncludeTrailingSlash(folder)), suffix_(suffix) {
  // sharers_ counts how many sources map to each output base. The folder is read with an error
  // code, so a missing folder leaves finished_ empty instead of throwing.
  for (const std::string& source : sources) ++sharers_[ExtractFileName(OutputBase(folder_, source, suffix_))];
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string base = BaseOfOutputName(name, suffix_);
    if (base.empty() || sharers_.count(base) == 0) continue;
    if (IsFinishedFile(folder_ + name)) finished_[base].push_back(folder_ + name);
  }
  // Sorted so that Of returns the same file on every run.
  for (auto& [base, names] : finished_) std::sort(names.begin(), names.end());
}

std::string TFinishedOutputs::Of(const std::string& source) const {
  // A Known output counts only while it is still a finished file.
  if (const auto known = Known.find(source); known != Known.end() && IsFinishedFile(known->second)) {
    return known->second;
  }
  // When several sources share a base, the folder's files cannot be told apart, so none is
  // returned.
  if (Shared(source)) return {};
  const auto found = finished_.find(ExtractFileName(OutputBase(folder_, source, suffix_)));
  return found == finished_.end() || found->second.empty() ? std::string() : found->second.front();
}

bool TFinishedOutputs::Shared(const std::string& source) const {
  const auto found = sharers_.find(ExtractFileName(OutputBase(folder_, source, suffix_)));
  return found != sharers_.end() && found->second > 1;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
          } else {
            json += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A whole, shortest UTF-8 sequence of a scalar value is copied; anything else is one U+FFFD a byte.
    size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length != 0 && i + length <= size) {
      bool valid = true;
      for (size_t k = 1; k < length; ++k) valid = valid && (bytes[i + k] & 0xC0) == 0x80;
      if (valid && length == 3) {
        valid = !(c == 0xE0 && bytes[i + 1] < 0xA0) && !(c == 0xED && bytes[i + 1] >= 0xA0);
      }
      if (valid && length == 4) valid = !(c == 0xF0 && bytes[i + 1] < 0x90) && !(c == 0xF4 && bytes[i + 1] >= 0x90);
      if (valid) {
        json.append(text, i, length);
        i += length;
        continue;
      }
    }
    // A lone continuation byte, a bad lead or a sequence cut off by the end gives one replacement
    // per byte. The scan resumes at the next byte.
    json += "\xEF\xBF\xBD";
    ++i;
  }
  return json + "\"";
}

std::string ReportJson(const TReportLine& line) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", line.Seconds);
  std::string json = "{\"source\":" + JsonString(line.Source) + ",\"output\":" + JsonString(line.Output) +
                     ",\"status\":" + JsonString(line.Status) + ",\"reason\":" + JsonString(line.Reason) +
                     ",\"seconds\":" + seconds + ",\"source_bytes\":" + std::to_string(line.SourceBytes) +
                     ",\"output_bytes\":" + std::to_string(line.OutputBytes);
  // Seconds carry three decimals; shard and host appear only when set. The closing newline keeps
  // one object per line.
  if (!line.Shard.empty()) json += ",\"shard\":" + JsonString(line.Shard);
  if (!line.Host.empty()) json += ",\"host\":" + JsonString(line.Host);
  return json + "}\n";
}

namespace {

// The string fields of one flat JSON object as ReportJson writes it; false when the line is not one.
bool ReadJsonStrings(const std::string& line, std::map<std::string, std::string>& fields) {
  size_t i = 0;
  const auto space = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  const auto string = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned code = 0;
          // The four hex digits sit at i+1 to i+4 and must all lie inside the line.
          if (i + 4 >= line.size()) return false;
          const auto [end, error] = std::from_chars(line.data() + i + 1, line.data() + i + 5, code, 16);
          if (error != std::errc() || end != line.data() + i + 5) return false;
          i += 4;
          // Only the escapes ReportJson writes (control characters) are taken back exactly.
          if (code >= 0x80) return false;
          out += static_cast<char>(code);
          break;
        }
        default: out += line[i];
      }
    }
    return false;
  };
  space();
  if (i >= line.size() || line[i++] != '{') return false;
  for (;;) {
    space();
    std::string key, value;
    if (!string(key)) return false;
    space();
    if (i >= line.size() || line[i++] != ':') return false;
    space();
    if (i < line.size() && line[i] == '"') {
      if (!string(value)) return false;
      fields[key] = value;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') ++i;
    }
    space();
    if (i >= line.size()) return false;
    if (line[i] == '}') return true;
    if (line[i++] != ',') return false;
  }
}

}  // namespace

std::map<std::string, std::string> ConvertedInReport(const std::string& path) {
  std::map<std::string, std::string> converted;
  // A missing or unreadable report yields an empty map without an error.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::map<std::string, std::string> fields;
    if (!ReadJsonStrings(line, fields)) continue;
    const std::string& status = fields["status"];
    // Only converted or skipped lines whose output is still a finished file count. A later line
    // for the same source replaces an earlier one, and the key is tidied as SortedUniqueFiles
    // tidies sources.
    if (status != "converted" && status != "skipped") continue;
    if (!fields["source"].empty() && IsFinishedFile(fields["output"])) {
      converted[TidyPath(fields["source"])] = fields["output"];
    }
  }
  return converted;
}

TReportFile::TReportFile(const std::string& path) : path_(path) {
  // O_APPEND places every write at the file's current end, so several workers can append to one
  // report. O_CLOEXEC keeps the descriptor out of child processes.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error("Cannot open the report " + path + ": " + SystemErrorText(errno));
}

TReportFile::~TReportFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TReportFile::Append(const TReportLine& line) {
  const std::string json = ReportJson(line);
  ssize_t written;
  // Interrupted writes are retried; anything short of the whole line counts as a failure and is
  // kept in error_.
  do {
    written = ::write(fd_, json.data(), json.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(json.size())) return true;
  // A line cut short (a full disk) would join the next one: the report ends it so that the lines
  // after it still read.
  error_ = "Cannot write to the report " + path_ + ": " + (written < 0 ? SystemErrorText(errno) : "the disk is full");
  // Only a partial line is ended this way; when nothing was written there is nothing to end.
  if (written > 0) (void)!::write(fd_, "\n", 1);
  return false;
}

}  // namespace quillon
