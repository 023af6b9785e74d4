/*
 * Shows a conversion batch's progress dialog and relays the user's choices to the session it
 * watches. Prepare resets the controls for a batch with a given number of files at once, and Run
 * shows the window and waits in a local event loop until it finishes. The session's reports arrive
 * through ProgressChanged, StateChanged, TaskEnded, the row calls and BatchEnded. A 100 ms timer
 * copies the session's preview picture into the window, and at the end the picture gives way to a
 * summary while Cancel becomes Close.
 */
#include "gui/progress_window.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "app/snapshots.h"
#include "gui/application.h"
#include "gui/bitmap_image.h"
#include "gui/controls.h"
#include "gui/running_files.h"

namespace quillon {

namespace {

// Creates an empty value label carrying the given object name.
QLabel* Value(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// The picture shown before the first frame: a preview-sized pixmap filled with the red, green and
// blue parts of kProgressPreviewBackground.
QPixmap Background() {
  QPixmap pixmap(kProgressPreviewWidth, kProgressPreviewHeight);
  pixmap.fill(QColor(ColorRed(kProgressPreviewBackground), ColorGreen(kProgressPreviewBackground),
                     ColorBlue(kProgressPreviewBackground)));
  return pixmap;
}

}  // namespace

TfrmProgress::TfrmProgress(const TWindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("frmProgress");
  setWindowTitle("Progress");
  setFixedSize(420, 460);
  BuildControls();
}

void TfrmProgress::BuildControls() {
  preview_ = new QLabel(this);
  preview_->setObjectName("imgPreview");
  preview_->setFixedSize(kProgressPreviewWidth, kProgressPreviewHeight);
  time_ = Value("lblTime", this);
  length_ = Value("lblLength", this);
  size_ = Value("lblSize", this);
  progress_ = Value("lblProgress", this);
  output_ = Value("lblOutput", this);
  output_->setFixedWidth(283);
  fileLeft_ = Value("lblTimeLeft", this);
  batchLeft_ = Value("lblBatchLeft", this);
  sizeAhead_ = Value("lblSizeAhead", this);
  running_ = new TRunningFiles(this);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progbarFile");
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);
  pause_ = NamedButton("Pause", "btnPause", this);
  resume_ = NamedButton("Resume", "btnResume", this);
  cancel_ = NamedButton("Cancel", "btnCancel", this);
  stopAfter_ = NamedButton("Stop After File", "btnStopAfter", this);
  stopAfter_->setToolTip("Stop after this file: the files converting now finish, and no other starts");
  open_ = new QCheckBox("Open the output folder after conversion", this);
  open_->setObjectName("ckOpen");
  shutDown_ = new QCheckBox("Shut down computer after conversion", this);
  shutDown_->setObjectName("ckShutDown");
  close_ = new QCheckBox("Close this window when the conversion ends", this);
  close_->setObjectName("ckClose");
  summary_ = new QPlainTextEdit(this);
  summary_->setObjectName("mmoSummary");
  summary_->setReadOnly(true);
  summary_->setFixedSize(kProgressPreviewWidth, kProgressPreviewHeight);
  openFolder_ = NamedButton("Open Folder", "btnOpenFolder", this);
  openFolder_->hide();
  snap_ = new QToolButton(this);
  snap_->setObjectName("imgbtnSnap");
  snap_->setIcon(CameraIcon(20));
  snap_->setIconSize(QSize(20, 20));
  snap_->setAutoRaise(true);
  snap_->setToolTip("Save snapshot picture");
  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  // Ten times a second, DrawPreview copies the latest picture.
  timer_->setInterval(100);

  auto* texts = new QGridLayout;
  texts->setHorizontalSpacing(8);
  texts->setVerticalSpacing(4);
  const std::pair<const char*, QLabel*> rows[] = {{"Current Time:", time_}, {"Length:", length_},
                                                  {"File Size:", size_},     {"Progress:", progress_},
                                                  {"Time Left:", fileLeft_}, {"Batch Left:", batchLeft_}};
  // Each row holds two label-and-value pairs. Entry i goes to row i / 2 with its label in column
  // (i % 2) * 2, so Progress, at i = 3, lands in row 1, columns 2 and 3.
  for (int i = 0; i < 6; ++i) {
    texts->addWidget(new QLabel(rows[i].first, this), i / 2, (i % 2) * 2);
    texts->addWidget(rows[i].second, i / 2, (i % 2) * 2 + 1);
  }
  // The size ahead sits beside the size so far, keeping the window's height.
  auto* size = new QHBoxLayout;
  size->setSpacing(4);
  // size_ leaves its cell, row 1 column 1, which the row layout then takes.
  texts->removeWidget(size_);
  size->addWidget(size_);
  size->addWidget(sizeAhead_);
  size->addStretch();
  texts->addLayout(size, 1, 1);
  // Only the value columns widen.
  texts->setColumnStretch(1, 1);
  texts->setColumnStretch(3, 1);
  auto* file = new QHBoxLayout;
  file->addWidget(new QLabel("File:", this));
  file->addWidget(output_);
  file->addStretch();
  file->addWidget(snap_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(openFolder_);
  buttons->addStretch();
  buttons->addWidget(stopAfter_);
  buttons->addWidget(pause_);
  buttons->addWidget(resume_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 12, 24, 10);
  layout->setSpacing(5);
  auto* picture = new QWidget(this);
  picture->setFixedSize(kProgressPreviewWidth, kProgressPreviewHeight);
  // The picture and the summary share one fixed-size cell; Prepare shows the picture and
  // ShowSummary the summary.
  pictureOrSummary_ = new QStackedLayout(picture);
  pictureOrSummary_->setContentsMargins(0, 0, 0, 0);
  pictureOrSummary_->addWidget(preview_);
  pictureOrSummary_->addWidget(summary_);
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  layout->addLayout(texts);
  layout->addLayout(file);
  layout->addWidget(bar_);
  layout->addWidget(running_);
  layout->addWidget(open_);
  layout->addWidget(shutDown_);
  layout->addWidget(close_);
  layout->addStretch();
  layout->addLayout(buttons);

  connect(pause_, &QPushButton::clicked, this, [this] {
    if (session_) session_->Pause();
  });
  connect(resume_, &QPushButton::clicked, this, [this] {
    if (session_) session_->Resume();
  });
  connect(cancel_, &QPushButton::clicked, this, Guarded([this] { reject(); }));
  connect(stopAfter_, &QPushButton::clicked, this, Guarded([this] { StopAfterCurrent(); }));
  connect(running_, &TRunningFiles::PreviewChosen, this, [this](int task) {
    if (session_) session_->SetPreviewTask(task);
  });
  // toggled also fires for Prepare's setChecked, but only on a real change, so Prepare also sets
  // the session's flags itself.
  connect(open_, &QCheckBox::toggled, this, [this](bool on) {
    if (session_) session_->OpenFolderAtEnd = on;
  });
  connect(shutDown_, &QCheckBox::toggled, this, [this](bool on) {
    if (session_) session_->ShutDownAtEnd = on;
  });
  // Of these boxes only this one writes to the settings. Prepare blocks its signals while loading,
  // so the read does not write back.
  connect(close_, &QCheckBox::toggled, this, Guarded([this] {
            context_.Settings().WriteInteger(kSettingsSection, "CloseProgressAtEnd", close_->isChecked() ? 1 : 0);
          }));
  connect(openFolder_, &QPushButton::clicked, this, Guarded([this] { context_.Shell.OpenFolder(outputFolder_); }));
  connect(snap_, &QToolButton::clicked, this, Guarded([this] { Snapshot(); }));
  connect(timer_, &QTimer::timeout, this, Guarded([this] { DrawPreview(); }));
}

void TfrmProgress::Prepare(int filesAtOnce) {
  running_->Reset(filesAtOnce);
  // Running more than one file at once adds the running list's height to the base 460.
  setFixedSize(420, filesAtOnce > 1 ? 460 + running_->sizeHint().height() : 460);
  // A new batch clears any earlier Stop After request.
  stopAfterAsked_ = false;
  stopAfter_->setEnabled(true);
  stopAfter_->show();
  cancel_->setEnabled(true);
  cancel_->setText("Cancel");
  openFolder_->hide();
  pictureOrSummary_->setCurrentWidget(preview_);
  summary_->clear();
  // closeAtEnd_ is set only by CancelAndClose during this batch.
  closeAtEnd_ = false;
  {
    const QSignalBlocker quiet(close_);
    close_->setChecked(context_.Settings().ReadInteger(kSettingsSection, "CloseProgressAtEnd", 0) == 1);
  }
  for (QLabel* label : {time_, size_, length_, progress_, output_, fileLeft_, batchLeft_, sizeAhead_}) label->clear();
  open_->setChecked(true);
  if (session_) {
    session_->OpenFolderAtEnd = true;
    session_->ShutDownAtEnd = shutDown_->isChecked();
  }
  pause_->setEnabled(true);
  resume_->setEnabled(false);
  preview_->setPixmap(Background());
  // Empties the copied picture until the session provides one.
  lastPreview_.SetSize(0, 0);
  bar_->setValue(0);
}

void TfrmProgress::Run() {
  // An idle or missing session shows nothing.
  if (session_ && session_->State() != bsIdle) {
    timer_->start();
    QEventLoop loop;
    // finished, sent by done, accept or reject, ends the local loop, and Run then returns.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    raise();
    activateWindow();
    // The batch may have ended while the window was being shown.
    if (isVisible()) loop.exec();
  }
  timer_->stop();
}

void TfrmProgress::CancelAndClose() {
  closeAtEnd_ = true;
  // With no batch running the window only closes, through QDialog::done, which bypasses the reject
  // override. Otherwise reject cancels, and closeAtEnd_ makes BatchEnded close the window.
  if (!session_ || session_->State() == bsIdle) {
    if (isVisible()) QDialog::done(QDialog::Rejected);
    return;
  }
  reject();
}

QString TfrmProgress::SummaryText() const { return summary_->toPlainText(); }

void TfrmProgress::DrawPreview() {
  // When no new picture is copied, the last one stays up.
  if (!session_ || !session_->CopyPreview(lastPreview_)) return;
  const TBitmap24 shown = ProgressPreviewPicture(lastPreview_);
  preview_->setPixmap(QPixmap::fromImage(WrapBitmap(shown)));
}

void TfrmProgress::Snapshot() {
  // Takes the newest picture first when there is a session; otherwise the last copied one is
  // saved.
  if (session_) session_->CopyPreview(lastPreview_);
  const std::string folder = SnapshotFromProgress(context_.Settings(), context_.Prompt, &lastPreview_);
  if (!folder.empty()) SayWhereSnapshotsWent(snap_, folder);
}

// The row calls only pass the row on through RowChanged when that is set; the text is unused here.
void TfrmProgress::RowProgressChanged(int row, const std::string&) {
  if (RowChanged) RowChanged(row);
}

void TfrmProgress::RowFailed(int row, const std::string&) {
  if (RowChanged) RowChanged(row);
}

void TfrmProgress::RowConvertedWithLosses(int row, const std::string&) {
  if (RowChanged) RowChanged(row);
}

void TfrmProgress::StopAfterCurrent() {
  if (!session_) return;
  // stopAfterAsked_ keeps the button disabled through later StateChanged calls.
  stopAfterAsked_ = true;
  stopAfter_->setEnabled(false);
  session_->StopAfterCurrent();
}

void TfrmProgress::TaskEnded(int taskIndex, int) { running_->Ended(taskIndex); }

void TfrmProgress::ProgressChanged(const TProgressTexts& texts) {
  running_->Show(texts);
  // The batch's time left is the batch's, whichever file told it.
  batchLeft_->setText(QString::fromStdString(texts.BatchLeft));
  // With several files at once the texts and the bar follow the file in the preview.
  const int chosen = running_->ChosenTask();
  // With three lines and task 1 chosen, a report from task 2 updates only the running list and the
  // batch's time left.
  if (running_->Lines() > 1 && chosen >= 0 && chosen != texts.TaskIndex) return;
  fileLeft_->setText(QString::fromStdString(texts.FileLeft));
  // An empty estimate clears the label; otherwise the text appears in parentheses after an
  // approximately-equal sign.
  sizeAhead_->setText(texts.SizeAhead.empty() ? QString() : "(≈" + QString::fromStdString(texts.SizeAhead) + ")");
  bar_->setValue(texts.Percent);
  time_->setText(QString::fromStdString(texts.Time));
  length_->setText(QString::fromStdString(texts.Length));
  size_->setText(QString::fromStdString(texts.Size));
  progress_->setText(QString::fromStdString(texts.Progress));
  // The shortened path is made for the label's width; where this desktop's font is wider, the
  // middle gives way so the file's name and extension stay in sight.
  const QString output = QString::fromStdString(texts.Output);
  output_->setText(output_->fontMetrics().elidedText(output, Qt::ElideMiddle, output_->width()));
  output_->setToolTip(output);
}

void TfrmProgress::StateChanged(TBatchState state) {
  pause_->setEnabled(state == bsRunning);
  resume_->setEnabled(state == bsPaused);
  // Stop After is usable only while the batch runs or is paused and has not yet been asked for.
  stopAfter_->setEnabled(!stopAfterAsked_ && (state == bsRunning || state == bsPaused));
}

void TfrmProgress::BatchEnded(const TBatchOutcome& outcome) {
  timer_->stop();
  ShowSummary(outcome);
  // The window closes on its own only when CancelAndClose asked for it or the close box is
  // checked; Ended is emitted either way.
  if (isVisible() && (closeAtEnd_ || close_->isChecked())) QDialog::done(QDialog::Accepted);
  emit Ended();
}

// The last picture gives way to what became of each file; the window waits to be closed.
void TfrmProgress::ShowSummary(const TBatchOutcome& outcome) {
  summary_->setPlainText(QString::fromStdString(BatchSummaryText(outcome)));
  pictureOrSummary_->setCurrentWidget(summary_);
  // Kept for the Open Folder button.
  outputFolder_ = outcome.OutputFolder;
  openFolder_->show();
  for (QPushButton* button : {pause_, resume_, stopAfter_}) button->setEnabled(false);
  stopAfter_->hide();
  cancel_->setText("Close");
  cancel_->setEnabled(true);
  cancel_->setDefault(true);
  cancel_->setFocus();
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
  // Escape asks before stopping a running or paused batch. In other states it goes to QDialog,
  // whose Escape calls reject.
  if (event->key() == Qt::Key_Escape && session_ && (session_->State() == bsRunning || session_->State() == bsPaused)) {
    Guarded([this] {
      if (context_.Prompt.Question("Stop the conversion? What was converted of the current file is kept.")) reject();
    })();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Cancel and the title bar's close: the batch stops, and the window closes with its end, which
// may come while Cancel waits or a moment after.
void TfrmProgress::reject() {
  timer_->stop();
  // Nothing is running, so the dialog really closes.
  if (!session_ || session_->State() == bsIdle) {
    QDialog::reject();
    return;
  }
  // The buttons stay disabled while the session cancels; the window stays open here.
  for (QPushButton* button : {pause_, resume_, cancel_, stopAfter_}) button->setEnabled(false);
  session_->Cancel();
}

}  // namespace quillon
