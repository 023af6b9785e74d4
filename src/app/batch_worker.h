#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace quillon {

// What makes one quillon-batch a worker among many under a scheduler: its share of the files,
// files named in a list, finished outputs found again, and a report a line per file.

// Shard Index of Count (Index from 0).
struct TShard {
  int Index = 0;
  int Count = 1;
};

constexpr int kMaxShards = 1000000;

// "K/N" with 0 <= K < N <= kMaxShards, in decimal digits. Throws std::invalid_argument with the
// fault in words.
TShard ParseShard(const std::string& text);

// The path with "./" parts and doubled slashes taken out, so that one file written two ways is
// one entry of a list.
std::string TidyPath(const std::string& path);

// The whole list as every worker sees it: tidied, sorted by bytes (no locale, so that every machine
// agrees) and without repeats.
std::vector<std::string> SortedUniqueFiles(const std::vector<std::string>& files);

// The files at the positions K, K + N, K + 2N, ... of a sorted, unique list.
std::vector<std::string> ShardOf(const std::vector<std::string>& sortedFiles, const TShard& shard);

// The paths of a list file: one a line; blank lines and lines whose first character other than a
// space or tab is "#" are left out; a "\r" ending and a leading byte order mark are taken off.
std::vector<std::string> ReadFileList(std::istream& in);
// The same from a file, or from the standard input for "-". Throws std::runtime_error naming the
// file when it cannot be read.
std::vector<std::string> ReadFileList(const std::string& path);

// Finished outputs in an output folder. A name is claimed by creating it empty and the finished
// file is renamed over the claim, so a non-empty regular file under an output name
// ("NAME_(new).EXT", "NAME_(new_n).EXT") is a finished conversion; an empty one is a claim, of a
// worker still converting or of one killed. Partial files have names of their own and never count.
class TFinishedOutputs {
public:
  // Looks through the folder once for the outputs of the sources (the whole list, every shard's
  // files) with the suffix ("." + extension).
  TFinishedOutputs(const std::string& folder, const std::string& suffix, const std::vector<std::string>& sources);

  // The finished output of a source, or "" when it has none. Sources whose names differ only in
  // their folder or extension share their output names: a finished output among those names
  // cannot be told to be one's rather than another's, and then "" too unless the source was
  // named with it by known (below).
  std::string Of(const std::string& source) const;
  // Whether the source shares its output names with another source of the list.
  bool Shared(const std::string& source) const;

  // Outputs known to be a source's own (from earlier reports): source to output.
  std::map<std::string, std::string> Known;

private:
  std::string folder_, suffix_;
  std::map<std::string, int> sharers_;                          // output base to sources
  std::map<std::string, std::vector<std::string>> finished_;    // output base to finished outputs
};

// Whether a path is a non-empty regular file (not followed through a link).
bool IsFinishedFile(const std::string& path);

// One line of a report.
struct TReportLine {
  std::string Source;
  std::string Output;  // the finished, partial or existing output; "" when there is none
  std::string Status;  // "converted", "skipped", "failed" or "stopped"
  std::string Reason;
  double Seconds = 0;
  int64_t SourceBytes = -1;  // -1: no such file
  int64_t OutputBytes = -1;
  std::string Shard;  // "K/N", or "" when the run is not a shard
  std::string Host;
};

// Text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
// The line as one JSON object, with its newline.
std::string ReportJson(const TReportLine& line);
// The source and output of the "converted" lines of a report written before, whose output is
// still a finished file; lines that cannot be read are passed over.
std::map<std::string, std::string> ConvertedInReport(const std::string& path);

// A report file, appended to: each line goes in one write of its own to a file opened with
// O_APPEND, so on a local file system the lines of workers sharing the file never mix.
class TReportFile {
public:
  // Throws std::runtime_error naming the file when it cannot be opened for appending.
  explicit TReportFile(const std::string& path);
  ~TReportFile();
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;

  // False, with the reason in Error(), when the line could not be written whole.
  bool Append(const TReportLine& line);
  const std::string& Error() const { return error_; }

private:
  std::string path_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace quillon
