#include "gui/qt_prompt.h"

#include <QApplication>
#include <QMessageBox>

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

TQtPrompt::TQtPrompt(const TGlobalObject& global) : global_(global) {}

TQtPrompt::~TQtPrompt() = default;

void TQtPrompt::Warning(const std::string& text) { Message("Warning", text, TMessageIcon::Warning); }

bool TQtPrompt::Question(const std::string& text) {
  QMessageBox box(QMessageBox::Question, "Warning", QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                  BoxParent());
  box.setObjectName("questionBox");
  return box.exec() == QMessageBox::Yes;
}

void TQtPrompt::Message(const std::string& caption, const std::string& text, TMessageIcon icon) {
  const std::string title = caption.empty() ? global_.AppTitle() : caption;
  QMessageBox box(BoxIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  BoxParent());
  box.setObjectName("messageBox");
  box.exec();
}

std::string TQtPrompt::ChooseFolder(const std::string& startFolder) {
  if (!chooser_) chooser_ = std::make_unique<TfmDirectory>(*this);
  if (QWidget* over = BoxParent()) chooser_->move(over->geometry().center() - chooser_->rect().center());
  return chooser_->ChooseFolder(startFolder);
}

void TQtPrompt::Beep() { QApplication::beep(); }

}  // namespace quillon
