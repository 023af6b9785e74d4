#pragma once

#include <QDialog>
#include <functional>

#include "app/batch_session.h"
#include "gui/window_context.h"

class QCheckBox;
class QKeyEvent;
class QPlainTextEdit;
class QStackedLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace quillon {

class TRunningFiles;

// The progress window ("Progress", 420 by 460): the view of the batch session. It shows the
// current task's texts and bar, draws the latest preview picture fitted every 100 ms, and offers
// Pause, Resume, Cancel, the end-of-batch boxes and the snapshot button. Closing it during a
// batch cancels the batch (Escape asks first). At the batch's end it stays open with a summary in
// place of the picture, unless "ckClose" is ticked. Made once and kept, so "Shut down" keeps its
// state. It runs without Qt's modality, so that the main window can still be asked to close; the
// main window takes no input meanwhile.
class TfrmProgress : public QDialog, public TBatchView {
  Q_OBJECT

public:
  explicit TfrmProgress(const TWindowContext& context, QWidget* parent = nullptr);

  // The session this window shows; null once it has gone.
  void Attach(TBatchSession* session) { session_ = session; }
  // Called with a row whose texts changed, so the list repaints it.
  std::function<void(int row)> RowChanged;

  // Prepares the window for a batch about to start with up to filesAtOnce files converting at
  // once: empty texts, "Open" checked, the preview area filled with its background. Beyond one
  // file at once the window lists the running files below the bar and grows to hold them.
  void Prepare(int filesAtOnce = 1);
  // Shows the window and returns once it has closed.
  void Run();
  // Stops the batch without asking, and closes the window at its end whatever "ckClose" says.
  void CancelAndClose();
  // The summary shown since the last batch ended, empty before.
  QString SummaryText() const;

  // TBatchView
  void RowProgressChanged(int row, const std::string& text) override;
  void RowFailed(int row, const std::string& reason) override;
  void RowConvertedWithLosses(int row, const std::string& reason) override;
  void ProgressChanged(const TProgressTexts& texts) override;
  void TaskEnded(int taskIndex, int row) override;
  void StateChanged(TBatchState state) override;
  void BatchEnded(const TBatchOutcome& outcome) override;

signals:
  void Ended();

protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildControls();
  void ShowSummary(const TBatchOutcome& outcome);
  void DrawPreview();
  void Snapshot();
  void StopAfterCurrent();

  TWindowContext context_;
  TBatchSession* session_ = nullptr;
  QLabel* preview_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* length_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* output_ = nullptr;
  QLabel* fileLeft_ = nullptr;
  QLabel* batchLeft_ = nullptr;
  QLabel* sizeAhead_ = nullptr;
  TRunningFiles* running_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* resume_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* stopAfter_ = nullptr;
  bool stopAfterAsked_ = false;
  QCheckBox* open_ = nullptr;
  QCheckBox* shutDown_ = nullptr;
  QCheckBox* close_ = nullptr;
  QStackedLayout* pictureOrSummary_ = nullptr;
  QPlainTextEdit* summary_ = nullptr;
  QPushButton* openFolder_ = nullptr;
  bool closeAtEnd_ = false;
  std::string outputFolder_;
  QToolButton* snap_ = nullptr;
  QTimer* timer_ = nullptr;
  TBitmap24 lastPreview_;
};

}  // namespace quillon
