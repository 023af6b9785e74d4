/*
 * Small widget helpers the windows share: flat picture buttons, the style's play and pause icons,
 * a spin box locked to its arrows, a painted camera icon, and a snapshot notice that updates a
 * button's hint and shows it as a tip.
 */
#include "gui/controls.h"

#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>

namespace quillon {

QToolButton* ImageButton(const QIcon& icon, const char* hint, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setIconSize(QSize(16, 16));
  return button;
}

void ArrowsOnly(QAbstractSpinBox* spin) {
  // The line edit inside the spin box is looked up as a child; when there is none, nothing
  // changes.
  if (auto* edit = spin->findChild<QLineEdit*>()) edit->setReadOnly(true);
}

QIcon PlayIcon(const QWidget& widget) { return widget.style()->standardIcon(QStyle::SP_MediaPlay); }
QIcon PauseIcon(const QWidget& widget) { return widget.style()->standardIcon(QStyle::SP_MediaPause); }

QIcon CameraIcon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Shapes are drawn on a 20-unit grid scaled to side, so side 40 doubles every shape.
  painter.scale(side / 20.0, side / 20.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(60, 60, 70));
  painter.drawRoundedRect(QRectF(1, 5, 18, 13), 2, 2);
  painter.drawRect(QRectF(6, 3, 8, 3));
  painter.setBrush(QColor(200, 220, 245));
  painter.drawEllipse(QPointF(10, 11.5), 4, 4);
  return QIcon(pixmap);
}

}  // namespace quillon

namespace quillon {

void SayWhereSnapshotsWent(QToolButton* button, const std::string& folder) {
  const QString text = "Save snapshot picture\nThe last snapshot was saved in " + QString::fromStdString(folder);
  button->setToolTip(text);
  // The tip opens just under the button's bottom-left corner and stays up to 8000 ms.
  QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), text, button, {}, 8000);
}

}  // namespace quillon
