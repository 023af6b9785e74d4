#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/batch_session.h"
#include "app/batch_worker.h"
#include "app/conversion_list.h"

namespace quillon {

// quillon-batch as one worker of many: --shard, --files-from, --skip-existing and --report.
class TWorkerRun {
public:
  static const char* const kUsage;

  // Takes the option when it is one of the worker's (value gives its argument); throws
  // std::invalid_argument with the fault in words.
  bool ParseOption(const std::string& option, const std::function<std::string()>& value);

  // The files given and those of the lists, then this worker's share of them. Throws
  // std::runtime_error when a list cannot be read.
  std::vector<std::string> Files(const std::vector<std::string>& given);
  // Whether the files came from a list or a shard (so that none at all is not a mistake of usage).
  bool FromListOrShard() const { return !lists_.empty() || shard_.has_value(); }

  // Opens the report. Throws std::runtime_error when it cannot be opened.
  void OpenReport();

  // With --skip-existing, the files without a finished output in the run's output folder (their
  // names ending in suffix); each one left out is reported and named on standard error. Otherwise
  // the files as they are.
  std::vector<std::string> WithoutFinished(const std::vector<std::string>& files, const std::string& outputFolder,
                                           const std::string& suffix);

  // After the files were added to the list: a report line for each file that was not (rejected,
  // in the order of the reasons, or the same file as another row).
  void FilesAdded(const std::vector<std::string>& files, const TConversionList& list,
                  const std::vector<std::string>& rejected);
  // A task has ended: its report line.
  void TaskEnded(int taskIndex, int row, double seconds, const TConversionList& list, const TBatchOutcome& outcome);
  // The batch is over: a line for every row not reported yet (not queued, or never started).
  void BatchEnded(const TConversionList& list, const TBatchOutcome& outcome);

  // A report line that could not be written, or "".
  const std::string& ReportError() const { return reportError_; }
  // Whether a list held an entry that cannot be a path (reported as failed by FilesAdded).
  bool UnreadableEntries() const { return !unreadable_.empty(); }

private:
  void Report(TReportLine line);

  std::optional<TShard> shard_;
  std::vector<std::string> lists_;
  bool skipExisting_ = false;
  std::string reportPath_;
  std::unique_ptr<TReportFile> report_;
  std::string reportError_;
  std::vector<std::string> all_;     // the whole list, sorted and unique
  std::vector<std::string> unreadable_;
  std::set<int> reportedRows_;
};

}  // namespace quillon
