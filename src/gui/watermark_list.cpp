/*
 * Paints each line of the watermark list by hand. It draws a selection colour or a plain
 * background, then a small drawn icon chosen by the picture role. The display text follows, cut
 * with an ellipsis at the right, and drawn in red when the problem role holds any text. The line
 * height is the delegate's constant, while the width stays whatever the base delegate gives.
 */
#include "gui/watermark_list.h"

#include <QPainter>

namespace quillon {

namespace {

// A "T" for a text, a little landscape for a picture.
void DrawIcon(QPainter& painter, const QRect& box, bool picture) {
  // Saving and restoring keeps this pen, brush, font and antialiasing out of the text that paint
  // draws afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (picture) {
    painter.setPen(QColor(90, 110, 140));
    painter.setBrush(QColor(220, 235, 250));
    painter.drawRect(box.adjusted(0, 1, -1, -2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(80, 150, 80));
    // The landscape is one triangle: from near the bottom-left, up to a peak six pixels in from
    // the left and top, down to near the bottom-right.
    painter.drawPolygon(QPolygon({QPoint(box.left() + 1, box.bottom() - 2), QPoint(box.left() + 6, box.top() + 6),
                                  QPoint(box.right() - 1, box.bottom() - 2)}));
  } else {
    QFont font = painter.font();
    font.setBold(true);
    // The letter is as tall as the box, 16 pixels in the box paint passes.
    font.setPixelSize(box.height());
    painter.setFont(font);
    painter.setPen(QColor(40, 60, 120));
    painter.drawText(box, Qt::AlignCenter, "T");
  }
  painter.restore();
}

}  // namespace

void TWatermarkLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  painter->save();
  const QRect line = option.rect;
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(line, QColor(185, 204, 236));
    painter->setPen(QColor(122, 160, 218));
    // The -1 adjustment keeps the frame's right and bottom edges inside option.rect.
    painter->drawRect(line.adjusted(0, 0, -1, -1));
  } else {
    painter->fillRect(line, QColor(246, 247, 248));
  }
  // A 14x16 box, 3 pixels from the left and 4 from the top, which centres it vertically in a
  // 24-pixel line.
  DrawIcon(*painter, QRect(line.left() + 3, line.top() + 4, 14, 16), index.data(kPictureRole).toBool());
  const bool unreadable = !index.data(kProblemRole).toString().isEmpty();
  painter->setPen(unreadable ? QColor(180, 0, 0) : QColor(Qt::black));
  // The text starts 21 pixels in (3 margin, 14 icon, 4 gap) and ends 3 pixels from the right; the
  // elision below uses this width.
  const QRect textBox = line.adjusted(21, 0, -3, 0);
  const QString text = index.data(Qt::DisplayRole).toString();
  painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(text, Qt::ElideRight, textBox.width()));
  painter->restore();
}

QSize TWatermarkLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Only the height is fixed, so every line is kLineHeight tall whatever its font.
  return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
}

}  // namespace quillon
