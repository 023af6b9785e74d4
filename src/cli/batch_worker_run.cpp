/*
 * Runs quillon-batch as one of several workers sharing a job. ParseOption gathers the worker
 * options, Files merges the given and listed paths and picks this shard, and WithoutFinished drops
 * files whose output already exists. Once the list is filled, FilesAdded reports the files that
 * did not become rows, TaskEnded reports each row once, and BatchEnded reports the rows still
 * without a line; reportedRows_ keeps these apart. Every line goes through Report, which stamps
 * host and shard and keeps the first write error.
 */
#include "cli/batch_worker_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/file_system.h"

namespace quillon {

const char* const TWorkerRun::kUsage =
    "  --files-from LIST      convert the files named in LIST too, one a line (- for standard input;\n"
    "                         blank lines and lines starting with # are left out)\n"
    "  --shard K/N            convert only the files at positions K, K+N, K+2N, ... (K from 0, N up to\n"
    "                         1000000) of the whole list sorted by bytes without repeats, so that N\n"
    "                         workers with K = 0 to N-1 convert every file once\n"
    "  --skip-existing        leave out the files that have a finished output in the output folder\n"
    "  --report FILE          append a JSON line for each file to FILE: source, output, status\n"
    "                         (converted, skipped, failed, stopped), reason, seconds, sizes\n";

namespace {

std::string HostName() {
  char name[256] = {};
  // One byte is held back so the name stays NUL-terminated even when gethostname truncates it; on
  // failure the host is empty.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Two paths are the same file when device and inode match, which catches links and other
// spellings; a path that cannot be stat'ed matches nothing.
bool SameInode(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A line about a source, with its size.
TReportLine LineFor(const std::string& source, const std::string& status, const std::string& reason) {
  TReportLine line;
  line.Source = TidyPath(source);
  line.Status = status;
  line.Reason = reason;
  line.SourceBytes = FileSize(source);
  return line;
}

}  // namespace

bool TWorkerRun::ParseOption(const std::string& option, const std::function<std::string()>& value) {
  if (option == "--shard") {
    shard_ = ParseShard(value());
  } else if (option == "--files-from") {
    const std::string list = value();
    if (list.empty()) throw std::invalid_argument("--files-from takes a file, or - for the standard input");
    // Only a second "-" is refused; the same list file named twice is accepted and read twice.
    if (list == "-" && std::count(lists_.begin(), lists_.end(), "-") > 0) {
      throw std::invalid_argument("--files-from - can be given once: there is one standard input");
    }
    lists_.push_back(list);
  } else if (option == "--skip-existing") {
    skipExisting_ = true;
  } else if (option == "--report") {
    reportPath_ = value();
    if (reportPath_.empty()) throw std::invalid_argument("--report takes a file");
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> TWorkerRun::Files(const std::vector<std::string>& given) {
  std::vector<std::string> files = given;
  for (const std::string& list : lists_) {
    for (std::string& listed : ReadFileList(list)) {
      // No path holds a NUL byte; the system would read only the part before it.
      if (listed.find('\0') != std::string::npos) {
        unreadable_.push_back(std::move(listed));
      } else {
        files.push_back(std::move(listed));
      }
    }
  }
  // The shard is cut from the whole sorted unique list, so workers given the same files and lists
  // see the same positions; without a shard the files keep their order and repeats.
  all_ = SortedUniqueFiles(files);
  if (!shard_) return files;
  return ShardOf(all_, *shard_);
}

void TWorkerRun::OpenReport() {
  if (reportPath_.empty()) return;
  report_ = std::make_unique<TReportFile>(reportPath_);
}

std::vector<std::string> TWorkerRun::WithoutFinished(const std::vector<std::string>& files,
                                                     const std::string& outputFolder, const std::string& suffix) {
  if (!skipExisting_) return files;
  // The whole list, not only this shard, is handed over for matching outputs; with --report, the
  // converted lines of earlier runs are given too.
  TFinishedOutputs finished(outputFolder, suffix, all_);
  if (!reportPath_.empty()) finished.Known = ConvertedInReport(reportPath_);
  std::vector<std::string> left;
  for (const std::string& file : files) {
    const std::string source = TidyPath(file);
    const std::string output = finished.Of(source);
    if (output.empty()) {
      // An output that cannot be tied to this one source is not taken as finished, so the file is
      // converted again with a note.
      if (finished.Shared(source)) {
        std::fprintf(stderr,
                     "%s: converted again: other files of the list have the same name, and which finished output "
                     "is whose only a report of the run that wrote it says\n",
                     file.c_str());
      }
      left.push_back(file);
      continue;
    }
    std::fprintf(stderr, "%s: skipped, its finished output is %s\n", file.c_str(), output.c_str());
    TReportLine line = LineFor(file, "skipped", "a finished output exists");
    line.Output = output;
    line.OutputBytes = FileSize(output);
    Report(line);
  }
  return left;
}

void TWorkerRun::FilesAdded(const std::vector<std::string>& files, const TConversionList& list,
                            const std::vector<std::string>& rejected) {
  for (const std::string& entry : unreadable_) {
    const std::string reason = "a line of the list holds a NUL byte, which no file name has (is the list separated "
                               "by NUL bytes? one path a line is read)";
    std::fprintf(stderr, "%s: %s\n", JsonString(entry).c_str(), reason.c_str());
    TReportLine line = LineFor(entry, "failed", reason);
    line.SourceBytes = -1;
    Report(line);
  }
  std::set<std::string> captions;
  for (int row = 0; row < list.Count(); ++row) captions.insert(list.Row(row).Caption);
  size_t nextReason = 0;
  for (const std::string& file : files) {
    // A file whose path became a row's caption was added; the others were duplicates or rejected.
    if (captions.count(file)) continue;
    std::string sameAs;
    for (const std::string& caption : captions) {
      if (SameInode(caption, file)) {
        sameAs = caption;
        break;
      }
    }
    if (!sameAs.empty()) {
      Report(LineFor(file, "skipped", "the same file as " + sameAs));
      continue;
    }
    // Reasons are matched by order: the n-th file neither added nor a duplicate takes the n-th
    // reason, so rejected must follow the order of files.
    std::string reason = nextReason < rejected.size() ? rejected[nextReason++] : "not added to the list";
    // The line names the file already.
    if (reason.rfind(file + ": ", 0) == 0) reason.erase(0, file.size() + 2);
    Report(LineFor(file, "failed", reason));
  }
}

void TWorkerRun::TaskEnded(int taskIndex, int row, double seconds, const TConversionList& list,
                           const TBatchOutcome& outcome) {
  // A false second from insert means the row already has a line, so a row whose task ends twice is
  // reported once.
  if (!report_ || !reportedRows_.insert(row).second) return;
  const TListRow& item = list.Row(row);
  TReportLine line = LineFor(item.Caption, "converted", "");
  line.Seconds = seconds;
  const TBatchFailure* failure = nullptr;
  for (const TBatchFailure& f : outcome.Failures) {
    if (f.Row == row) failure = &f;
  }
  if (!failure) {
    // Outputs is indexed by task, not by row.
    if (static_cast<size_t>(taskIndex) < outcome.Outputs.size()) line.Output = outcome.Outputs[taskIndex];
    // Still converted (a run again would give no more), but shorter than asked: said why.
    if (!item.Losses.empty()) line.Reason = "converted with losses: " + item.Losses;
  } else {
    // A row with a failure that is not marked Failed is reported as stopped.
    line.Status = item.Failed ? "failed" : "stopped";
    line.Reason = failure->Reason;
    if (!failure->PartialFiles.empty()) line.Output = failure->PartialFiles.front();
  }
  if (!line.Output.empty()) line.OutputBytes = FileSize(line.Output);
  Report(line);
}

void TWorkerRun::BatchEnded(const TConversionList& list, const TBatchOutcome& outcome) {
  if (!report_) return;
  for (int row = 0; row < list.Count(); ++row) {
    if (reportedRows_.count(row)) continue;
    const TListRow& item = list.Row(row);
    // Each row still unreported gets "not started", or the row's failure reason from the outcome
    // when there is one.
    TReportLine line = LineFor(item.Caption, item.Failed ? "failed" : "stopped", "not started");
    for (const TBatchFailure& f : outcome.Failures) {
      if (f.Row == row) line.Reason = f.Reason;
    }
    Report(line);
  }
}

void TWorkerRun::Report(TReportLine line) {
  if (!report_) return;
  // Looked up once per process, on the first report.
  static const std::string host = HostName();
  line.Host = host;
  if (shard_) line.Shard = std::to_string(shard_->Index) + "/" + std::to_string(shard_->Count);
  // Writing goes on after a failure; only the first error is kept for ReportError.
  if (!report_->Append(line) && reportError_.empty()) reportError_ = report_->Error();
}

}  // namespace quillon
