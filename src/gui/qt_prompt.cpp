#include "gui/qt_prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>

#include "app/conversion_list.h"
#include "gui/folder_chooser.h"

namespace quillon {

namespace {

QWidget* BoxParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

QMessageBox::Icon BoxIcon(TMessageIcon icon) {
  switch (icon) {
    case TMessageIcon::None:
      return QMessageBox::NoIcon;
    case TMessageIcon::Information:
      return QMessageBox::Information;
    case TMessageIcon::Warning:
      return QMessageBox::Warning;
    case TMessageIcon::Error:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int CaptionRoomWidth(const QString& caption) {
  // Title bars draw their caption in a bold face as a rule, beside an icon and up to three buttons.
  constexpr int kTitleBarFurniture = 140;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarFurniture;
}

// The toolkit widens a box for its title by less than a title bar with several buttons takes: a
// short text under a longer caption ("Input Error!", the program's title) had it cut off.
void FitCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(CaptionRoomWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

TQtPrompt::TQtPrompt(const TGlobalObject& global) : global_(global) {}

TQtPrompt::~TQtPrompt() = default;

void TQtPrompt::Warning(const std::string& text) { Message("Warning", text, TMessageIcon::Warning); }

bool TQtPrompt::Question(const std::string& text) {
  QMessageBox box(QMessageBox::Question, "Warning", QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                  BoxParent());
  box.setObjectName("questionBox");
  FitCaption(box);
  return box.exec() == QMessageBox::Yes;
}

void TQtPrompt::Message(const std::string& caption, const std::string& text, TMessageIcon icon) {
  const std::string title = caption.empty() ? global_.AppTitle() : caption;
  QMessageBox box(BoxIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  BoxParent());
  box.setObjectName("messageBox");
  FitCaption(box);
  box.exec();
}

std::string TQtPrompt::ChooseFolder(const std::string& startFolder) {
  if (!chooser_) chooser_ = std::make_unique<TfmDirectory>(*this);
  if (QWidget* over = BoxParent()) chooser_->move(over->geometry().center() - chooser_->rect().center());
  return chooser_->ChooseFolder(startFolder);
}

// Each pattern in both letter cases, since file names on Linux keep theirs; the dialog shows the
// descriptions as they are.
QString AddDialogFilterText() {
  QStringList filters;
  for (const TFileFilter& filter : AddDialogFilters()) {
    QStringList patterns;
    for (const QString& pattern : QString(filter.Patterns).split(';', Qt::SkipEmptyParts)) {
      for (const QString& variant : {pattern.toLower(), pattern.toUpper()}) {
        if (!patterns.contains(variant)) patterns << variant;
      }
    }
    filters << QString("%1 (%2)").arg(filter.Description, patterns.join(' '));
  }
  return filters.join(";;");
}

std::vector<std::string> TQtPrompt::ChooseFiles(const std::string& startFolder) {
  QFileDialog dialog(BoxParent(), "Open", QString::fromStdString(startFolder), AddDialogFilterText());
  dialog.setObjectName("dlgAddFiles");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setSizeGripEnabled(true);
  std::vector<std::string> files;
  if (dialog.exec() != QDialog::Accepted) return files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  return files;
}

// File names on Linux keep their case: the filters take both.
std::string TQtPrompt::ChoosePicture() {
  QFileDialog dialog(BoxParent(), "Open", QString(),
                     "Bitmap files (*.bmp *.BMP);;Jpeg files (*.jpg *.jpeg *.JPG *.JPEG)");
  dialog.setObjectName("dlgAddImage");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

void TQtPrompt::Beep() { QApplication::beep(); }

}  // namespace quillon
