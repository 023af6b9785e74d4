#pragma once

#include <QStyledItemDelegate>

namespace quillon {

// The entries of the settings window's lists: the selected one filled light blue inside a
// two-pixel margin and framed, the others white; black text 3 pixels in, cut with an ellipsis.
class TChoiceEntryDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kEntryHeight = 18;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quillon
