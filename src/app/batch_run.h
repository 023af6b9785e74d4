#pragma once

#include <string>
#include <vector>

#include "app/conversion_list.h"
#include "app/shell.h"
#include "engine/component.h"
#include "platform/ini_file.h"

namespace quillon {

enum TBatchState { bsIdle, bsQueued, bsRunning, bsPaused, bsStopping };

// What the progress window shows, as texts.
struct TProgressTexts {
  int Percent = 0;
  std::string Time;      // "12 Second"
  std::string Length;    // "50 Second"
  std::string Size;      // "1234 kb"
  std::string Progress;  // "[2/3]"
  std::string Output;    // the source path, shortened to fit
};

// The progress percentage of a task: 0 when the expected length is unknown.
int ProgressPercent(int64_t currentUs, int64_t totalUs);
// A path of 51 characters or more shows its first 44, "..", and its extension.
std::string ShortenedOutput(const std::string& caption);

// The run of one batch as state that a window or a terminal shows. Its handlers belong to the
// user-interface thread (the terminate event must be carried there first).
class TBatchRun {
public:
  TBatchRun(TConversionList& list, TZAvuzuZAR& engine, std::vector<int> taskRows, TShell& shell);

  TBatchState State() const { return state_; }
  const TProgressTexts& Texts() const { return texts_; }
  // The end-of-batch actions the user asked for.
  bool OpenFolderAtEnd = true;
  bool ShutDownAtEnd = false;

  void Start();   // StartTask(1)
  void Pause();   // running -> paused
  void Resume();  // paused -> running
  void Cancel();  // Stop(true); the all-ended notice follows

  void OnProgress(const TProgressInfo& info);
  // Returns true for the all-ended notice, after which the engine's list is cleared.
  bool OnTerminate(const TTerminateInfo& info, const IniFile& settings);

private:
  TConversionList& list_;
  TZAvuzuZAR& engine_;
  std::vector<int> taskRows_;
  TShell& shell_;
  TBatchState state_ = bsQueued;
  TProgressTexts texts_;
};

}  // namespace quillon
