/*
 * Drives one batch of conversions in the engine and mirrors its events onto the list rows and the
 * status texts. taskRows_ maps each engine task index to its list row, and OnProgress and
 * OnTerminate take the engine's callbacks. Start, Pause, Resume and Cancel move a small state, and
 * each acts only from the state that fits it. An OnTerminate with index -1 marks the end of the
 * whole batch: it clears the engine's tasks and returns to idle.
 */
#include "app/batch_run.h"

#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace quillon {

int ProgressPercent(int64_t currentUs, int64_t totalUs) {
  if (totalUs <= 0) return 0;
  // Whole percent, truncated. Example: 3500000 of 10000000 gives 35; an unknown total gives 0.
  return static_cast<int>(currentUs * 100 / totalUs);
}

std::string ShortenedOutput(const std::string& caption) {
  // Captions of 50 characters or fewer stay as they are. Longer ones keep their first 44
  // characters, then "..", then the file name's extension with its dot, or nothing when the name
  // has no dot.
  if (caption.size() < 51) return caption;
  const std::string name = ExtractFileName(caption);
  const size_t dot = name.rfind('.');
  return caption.substr(0, 44) + ".." + (dot == std::string::npos ? std::string() : name.substr(dot));
}

TBatchRun::TBatchRun(TConversionList& list, TZAvuzuZAR& engine, std::vector<int> taskRows, TShell& shell)
    : list_(list), engine_(engine), taskRows_(std::move(taskRows)), shell_(shell) {}

void TBatchRun::Start() {
  state_ = bsRunning;
  engine_.StartTask(1);
}

void TBatchRun::Pause() {
  if (state_ != bsRunning) return;
  engine_.Pause();
  state_ = bsPaused;
}

void TBatchRun::Resume() {
  if (state_ != bsPaused) return;
  engine_.Resume();
  state_ = bsRunning;
}

void TBatchRun::Cancel() {
  if (state_ == bsIdle) return;
  state_ = bsStopping;
  engine_.Stop(true);
}

void TBatchRun::OnProgress(const TProgressInfo& info) {
  // Reports for indices without a row are dropped.
  if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  TListRow& row = list_.Row(taskRows_[static_cast<size_t>(info.TaskIndex)]);
  texts_.Percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  row.Texts[lcProgress] = std::to_string(texts_.Percent) + "%";
  texts_.Time = std::to_string(info.CurrentDuration / 1000000) + " Second";
  texts_.Length = std::to_string(info.TotalDuration / 1000000) + " Second";
  texts_.Size = std::to_string(info.CurrentSize / 1000) + " kb";
  // Tasks are counted from 1 against the engine's whole task count.
  texts_.Progress = "[" + std::to_string(info.TaskIndex + 1) + "/" + std::to_string(engine_.TaskCount()) + "]";
  texts_.Output = ShortenedOutput(row.Caption);
}

bool TBatchRun::OnTerminate(const TTerminateInfo& info, const IniFile& settings) {
  if (info.TaskIndex == -1) {
    engine_.ClearTasks();
    state_ = bsIdle;
    return true;
  }
  // Indices past the known rows are ignored.
  if (info.TaskIndex >= static_cast<int>(taskRows_.size())) return false;
  TListRow& row = list_.Row(taskRows_[static_cast<size_t>(info.TaskIndex)]);
  if (!info.Finished) {
    // A failed task keeps its progress text and only records the exception on its row.
    row.Failed = info.Exception;
    return false;
  }
  row.Texts[lcProgress] = "100%";
  texts_.Percent = 100;
  // Only the success of the last task leads to the end-of-batch actions.
  if (info.TaskIndex + 1 != engine_.TaskCount()) return false;
  if (OpenFolderAtEnd) {
    const std::string folder = settings.ReadString(kSettingsSection, "OutPutDir", DefaultFolder());
    // A folder setting of two characters or fewer is not opened.
    if (folder.size() > 2) shell_.OpenFolder(folder);
  }
  if (ShutDownAtEnd) shell_.PowerOff();
  // true is returned only for the end-of-batch report, index -1.
  return false;
}

}  // namespace quillon
