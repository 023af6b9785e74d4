#pragma once

#include <QDialog>
#include <functional>

#include "app/batch_session.h"
#include "gui/window_context.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace quillon {

// The progress window ("Progress", modal, 420 by 460): the view of the batch session. It shows
// the current task's texts and bar, draws the latest preview picture fitted every 100 ms, and
// offers Pause, Resume, Cancel, the two end-of-batch boxes and the snapshot button. Closing it
// in any way cancels the batch. Made once and kept, so "Shut down" keeps its state.
class TfrmProgress : public QDialog, public TBatchView {
  Q_OBJECT

public:
  explicit TfrmProgress(const TWindowContext& context, QWidget* parent = nullptr);

  // The session this window shows; null once it has gone.
  void Attach(TBatchSession* session) { session_ = session; }
  // Called with a row whose texts changed, so the list repaints it.
  std::function<void(int row)> RowChanged;

  // Prepares the window for a batch about to start: empty texts, "Open" checked, the preview
  // area filled with its background.
  void Prepare();
  // Runs the window modally until the batch has ended.
  void Run();

  // TBatchView
  void RowProgressChanged(int row, const std::string& text) override;
  void RowFailed(int row, const std::string& reason) override;
  void RowConvertedWithLosses(int row, const std::string& reason) override;
  void ProgressChanged(const TProgressTexts& texts) override;
  void StateChanged(TBatchState state) override;
  void BatchEnded(const TBatchOutcome& outcome) override;

signals:
  void Ended();

protected:
  void reject() override;

private:
  void BuildControls();
  void DrawPreview();
  void Snapshot();

  TWindowContext context_;
  TBatchSession* session_ = nullptr;
  QLabel* preview_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* length_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* progress_ = nullptr;
  QLabel* output_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* resume_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QCheckBox* open_ = nullptr;
  QCheckBox* shutDown_ = nullptr;
  QToolButton* snap_ = nullptr;
  QTimer* timer_ = nullptr;
  TBitmap24 lastPreview_;
};

}  // namespace quillon
