/*
 * Builds the About dialog: the built-in cover scaled down, the application's title and version in
 * bold, and an OK button that accepts. They are stacked and centred in a dialog that cannot be
 * resized.
 */
#include "gui/about_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/splash_window.h"

namespace quillon {

TfrmAbout::TfrmAbout(const TGlobalObject& global, QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  auto* picture = new QLabel(this);
  picture->setObjectName("imgCover");
  // Fits within 266×159 keeping its proportions, so a cover of another shape leaves one side
  // shorter.
  picture->setPixmap(BuiltInCover(false).scaled(266, 159, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  // Title and version are joined with no separator, so any space between them must come from the
  // strings themselves.
  auto* title = new QLabel(QString::fromStdString(global.AppTitle() + global.AppVersion()), this);
  title->setObjectName("lblTitle");
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOk");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 12);
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // Runs after every widget is in the layout; earlier, the size hint would not yet cover them.
  setFixedSize(sizeHint());
}

}  // namespace quillon
