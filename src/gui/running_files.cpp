/*
 * Keeps one radio button, label and bar in a grid for each file converting at once, and matches
 * progress reports to lines by task index. Reset rebuilds the lines, Show claims a line for a new
 * task and fills it, and Ended frees a line without clearing it. The button group's ids equal line
 * indexes, so ChosenTask and PreviewChosen follow the checked line rather than a fixed task.
 */
#include "gui/running_files.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>

namespace quillon {

TRunningFiles::TRunningFiles(QWidget* parent) : QWidget(parent) {
  setObjectName("lstRunning");
  choices_ = new QButtonGroup(this);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  // Clicking a line reports that line's current task, or -1 if it has held none yet.
  connect(choices_, &QButtonGroup::idClicked, this, [this](int) { emit PreviewChosen(ChosenTask()); });
  hide();
}

void TRunningFiles::Reset(int count) {
  auto* grid = static_cast<QGridLayout*>(layout());
  for (TLine& line : lines_) {
    for (QWidget* widget : {static_cast<QWidget*>(line.Choice), static_cast<QWidget*>(line.Name),
                            static_cast<QWidget*>(line.Bar)}) {
      grid->removeWidget(widget);
      delete widget;
    }
  }
  lines_.clear();
  // The old widgets go first in any case; a single file at once needs no list.
  if (count <= 1) {
    hide();
    return;
  }
  for (int i = 0; i < count; ++i) {
    const QString number = QString::number(i + 1);
    TLine line;
    line.Choice = new QRadioButton(this);
    line.Choice->setObjectName("rbPreview" + number);
    line.Choice->setToolTip("Show this file in the preview");
    choices_->addButton(line.Choice, i);
    line.Name = new QLabel(this);
    line.Name->setObjectName("lblRunning" + number);
    // Lets the label be narrower than its text, so the eliding in Show decides what fits.
    line.Name->setMinimumWidth(1);
    line.Bar = new QProgressBar(this);
    line.Bar->setObjectName("progbarRunning" + number);
    line.Bar->setRange(0, 100);
    line.Bar->setValue(0);
    line.Bar->setFixedWidth(110);
    line.Bar->setMaximumHeight(18);
    grid->addWidget(line.Choice, i, 0);
    grid->addWidget(line.Name, i, 1);
    grid->addWidget(line.Bar, i, 2);
    lines_.push_back(line);
  }
  lines_.front().Choice->setChecked(true);
  show();
}

int TRunningFiles::LineOf(int taskIndex) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].Task == taskIndex) return static_cast<int>(i);
  }
  return -1;
}

void TRunningFiles::Show(const TProgressTexts& texts) {
  if (lines_.empty()) return;
  int at = LineOf(texts.TaskIndex);
  if (at < 0) {
    // A line never used first: a finished file keeps showing its end until a line is needed.
    for (size_t i = 0; i < lines_.size() && at < 0; ++i) {
      if (lines_[i].Task < 0) at = static_cast<int>(i);
    }
    for (size_t i = 0; i < lines_.size() && at < 0; ++i) {
      if (lines_[i].Free) at = static_cast<int>(i);
    }
    // With every line busy, the report is dropped.
    if (at < 0) return;
    TLine& line = lines_[static_cast<size_t>(at)];
    line.Task = texts.TaskIndex;
    line.Free = false;
    // The preview follows the line, so a checked line handing over to a new task redirects it.
    if (line.Choice->isChecked()) emit PreviewChosen(texts.TaskIndex);
  }
  TLine& line = lines_[static_cast<size_t>(at)];
  const QString output = QString::fromStdString(texts.Output);
  line.Name->setText(QString::fromStdString(texts.Progress) + " " +
                     line.Name->fontMetrics().elidedText(output, Qt::ElideMiddle, std::max(40, line.Name->width() - 50)));
  line.Name->setToolTip(output);
  line.Bar->setValue(texts.Percent);
  line.Bar->setFormat(texts.FileLeft.empty() ? "%p%" : "%p% " + QString::fromStdString(texts.FileLeft));
}

void TRunningFiles::Ended(int taskIndex) {
  const int at = LineOf(taskIndex);
  // Task stays set, so the line keeps its texts and LineOf still finds it until Show hands the
  // line to another task.
  if (at >= 0) lines_[static_cast<size_t>(at)].Free = true;
}

int TRunningFiles::ChosenTask() const {
  const int chosen = choices_->checkedId();
  if (chosen < 0 || chosen >= static_cast<int>(lines_.size())) return -1;
  return lines_[static_cast<size_t>(chosen)].Task;
}

}  // namespace quillon
