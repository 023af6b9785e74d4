/*
 * Paints each entry of the settings window's lists itself rather than through the style, and sets
 * its height to kEntryHeight while keeping the base delegate's width.
 */
#include "gui/choice_combo.h"

#include <QPainter>

namespace quillon {

void TChoiceEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QRect entry = option.rect;
  // save and restore keep the painter's pen and font for the next entry.
  painter->save();
  painter->fillRect(entry, Qt::white);
  // A hovered entry is drawn like the selected one, so the highlight follows the mouse.
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->fillRect(entry.adjusted(2, 2, -2, -2), QColor(185, 204, 236));
    painter->setPen(QColor(122, 160, 218));
    // The frame sits one pixel outside the two-pixel-inset fill.
    painter->drawRect(entry.adjusted(1, 1, -2, -2));
  }
  painter->setPen(Qt::black);
  painter->setFont(option.font);
  const QRect textArea = entry.adjusted(3, 0, -3, 0);
  const QString text =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width());
  painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter->restore();
}

QSize TChoiceEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The height is fixed whatever the font.
  return {QStyledItemDelegate::sizeHint(option, index).width(), kEntryHeight};
}

}  // namespace quillon
