#pragma once

#include <QStyledItemDelegate>

namespace quillon {

// The lines of the watermark list ("lsbox"), 24 pixels high: the current one light blue in a
// darker blue frame, the others near-white; a small icon for a text or a picture, then the text
// on one line, cut with an ellipsis. A picture that cannot be read shows in red with its reason
// as the hint.
class TWatermarkLineDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kLineHeight = 24;
  // Item data: whether the line is a picture, and why it cannot be read ("" when it can).
  static constexpr int kPictureRole = Qt::UserRole;
  static constexpr int kProblemRole = Qt::UserRole + 1;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quillon
