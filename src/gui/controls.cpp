#include "gui/controls.h"

#include <QPainter>
#include <QPixmap>

namespace quillon {

QIcon CameraIcon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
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
