// The main window's list kept on disk between runs, and the files dropped on it.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "app/saved_list.h"
#include "gui/application.h"
#include "gui/drop_scan.h"
#include "gui/files_view.h"
#include "gui/main_window.h"
#include "gui/preview_pane.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace quillon {

namespace {

// Long enough that a burst of changes (a batch's progress, checks clicked in a row) is one write,
// short enough that a crash soon after an edit still finds it on disk.
constexpr int kSaveDelayMs = 400;

}  // namespace

void TfrmMain::BuildScanLine(QWidget* parent) {
  scanLine_ = new QWidget(parent);
  scanLine_->setObjectName("pnlScan");
  scanLabel_ = new QLabel(scanLine_);
  scanLabel_->setObjectName("lblScan");
  auto* cancel = new QPushButton("Cancel", scanLine_);
  cancel->setObjectName("btnScanCancel");
  auto* layout = new QHBoxLayout(scanLine_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scanLabel_, 1);
  layout->addWidget(cancel);
  scanLine_->hide();
  connect(cancel, &QPushButton::clicked, this, [this] { CancelScan(); });

  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(kSaveDelayMs);
  connect(saveTimer_, &QTimer::timeout, this, [this] { SaveListNow(); });
  listPath_ = SavedListFilePath();
}

void TfrmMain::EnableListButtons() {
  const bool rows = list_.Count() > 0;
  startButton_->setEnabled(rows);
  removeButton_->setEnabled(rows);
  clearButton_->setEnabled(rows);
}

void TfrmMain::RestoreSavedList() {
  const TListRestore restored = RestoreList(list_, listPath_);
  if (!restored.Problem.empty()) {
    // Saving over a file that could not be set aside would lose it.
    listSaving_ = !restored.SetAside.empty();
    std::string text = "The list of files saved by the last run cannot be read:\n" + restored.Problem;
    text += listSaving_ ? "\nIt was kept as " + restored.SetAside + "; the list starts empty."
                        : "\nIt is left where it is, and this run does not save the list.";
    Log(QString::fromStdString(text));
    context_.Prompt.Message("", text, TMessageIcon::Warning);
  }
  if (restored.Restored == 0) return;
  if (restored.Missing > 0) {
    Log(QString("%1 of the restored files are no longer there; their rows are marked Missing.").arg(restored.Missing));
  }
  EnableListButtons();
  RefreshDestinations();
}

void TfrmMain::ScheduleListSave() {
  if (listSaving_ && firstShown_ && !saveTimer_->isActive()) saveTimer_->start();
}

void TfrmMain::SaveListNow() {
  saveTimer_->stop();
  if (!listSaving_ || !firstShown_) return;
  try {
    SaveList(list_, listPath_);
  } catch (const FileError& e) {
    Log(e.what());
    // Once a session: a full disk would otherwise bring a box with every change.
    if (saveFailureShown_) return;
    saveFailureShown_ = true;
    context_.Prompt.Message("", std::string("The list of files cannot be saved for the next run:\n") + e.what(),
                            TMessageIcon::Warning);
  }
}

void TfrmMain::AddDropped(const std::vector<std::string>& paths) {
  // A drop during another's probing waits for it, so nothing dropped is lost.
  if (scan_) {
    pendingDrops_.insert(pendingDrops_.end(), paths.begin(), paths.end());
    return;
  }
  if (paths.empty()) return;
  if (!engine_.LoadLibraries(LibraryFolderPath())) {
    Log(QString::fromStdString(engine_.LastError()));
    context_.Prompt.Message("", engine_.LastError(), TMessageIcon::Warning);
    return;
  }
  scan_ = std::make_unique<TDropScan>(paths);
  connect(scan_.get(), &TDropScan::Progress, this, [this](int done, int total) {
    if (!scan_) return;
    scanLabel_->setText(
        total == 0 ? QString("Looking for files in what was dropped...")
                   : QString("Looking for video and audio in the dropped files: %1 of %2").arg(done).arg(total));
  });
  connect(scan_.get(), &TDropScan::Finished, this, Guarded([this] { ScanFinished(); }));
  scan_->Start();
  scanLabel_->setText("Looking for files in what was dropped...");
  scanLine_->show();
}

void TfrmMain::CancelScan() {
  if (!scan_) return;
  pendingDrops_.clear();
  scan_.reset();
  scanLine_->hide();
}

// A drop that ends during a batch waits for its end: rows must not come while the batch counts them.
void TfrmMain::ScanFinished() {
  if (!scan_ || !scan_->Done() || !Idle()) return;
  const std::vector<TProbedFile> files = scan_->TakeResult();
  const std::string error = scan_->Error();
  scan_.reset();
  scanLine_->hide();
  std::vector<std::string> rejected;
  TRunSettings run = RunSettingsFromControls();
  list_.AddProbed(files, run, context_.Prompt, &rejected);
  EnableListButtons();
  model_->Reload();
  view_->ShowSelection();
  if (!rejected.empty()) {
    // A dropped folder brings whatever lies in it: what is not media is passed over, named in the log.
    std::string text = "These files cannot be added:";
    for (const std::string& line : rejected) text += "\n" + line;
    Log(QString::fromStdString(text));
  }
  if (!error.empty())
    context_.Prompt.Message("", "The dropped files cannot all be looked at:\n" + error, TMessageIcon::Warning);
  if (!pendingDrops_.empty()) AddDropped(std::exchange(pendingDrops_, {}));
}

}  // namespace quillon
