#pragma once

#include <QWidget>
#include <vector>

#include "app/batch_session.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QRadioButton;

namespace quillon {

// The progress window's list of the files converting at once ("lstRunning"): a line a file with
// its name and bar ("lblRunning1", "progbarRunning1", ...) and a choice of the file the preview
// shows ("rbPreview1", ...). A line takes the next file when its own ends; the preview choice
// stays with the line. Hidden for one file at once.
class TRunningFiles : public QWidget {
  Q_OBJECT

public:
  explicit TRunningFiles(QWidget* parent = nullptr);

  // Lines for count files at once, all empty, the first chosen for the preview.
  void Reset(int count);
  int Lines() const { return static_cast<int>(lines_.size()); }
  // Shows a task's progress on its line, giving it a free line when it has none.
  void Show(const TProgressTexts& texts);
  // The task's line is free for the next file.
  void Ended(int taskIndex);
  // The task on the chosen line; -1 while it has none.
  int ChosenTask() const;

signals:
  // The preview is to show this task's pictures (-1: whichever comes).
  void PreviewChosen(int taskIndex);

private:
  struct TLine {
    QRadioButton* Choice = nullptr;
    QLabel* Name = nullptr;
    QProgressBar* Bar = nullptr;
    int Task = -1;
    bool Free = true;
  };
  int LineOf(int taskIndex) const;

  std::vector<TLine> lines_;
  QButtonGroup* choices_ = nullptr;
};

}  // namespace quillon
