#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <vector>

#include "app/conversion_list.h"

namespace quillon {

// The conversion list as Qt sees it: no columns while it is empty, then Source (with the row's
// check box), Length, Trimmed Length, Destination File and Progress. A failed row reads
// "Failed" in its Progress column, with the reason as the tooltip, a stopped one "Stopped", and a
// row restored from the saved list whose file has gone "Missing".
class TFilesModel : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TFilesModel(TConversionList& list, QObject* parent = nullptr);

  // After the list's rows came or went.
  void Reload();
  // After a row's texts, check or failure changed.
  void RowChanged(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  TConversionList& list_;
};

// Draws a row's cells: the check box and caption in the first column, the texts in the others,
// each on one line cut with an ellipsis.
class TFilesDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int kRowHeight = 20;
  // Where a row's check box lies, in the row's rectangle.
  static QRect CheckBoxRect(const QRect& row);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "lvFiles": the list drawn row by row in the skin's tints, its check boxes toggled by a click or
// the space bar; while empty, the picture skin/lvBack.bmp beside the program, or a hint.
class TFilesView : public QTreeView {
  Q_OBJECT

public:
  TFilesView(TConversionList& list, TFilesModel& model, QWidget* parent = nullptr);

  // Selects the list's selected row in the view.
  void ShowSelection();
  // The rows picked, in order; the list's selected row alone when the view does not show it picked.
  std::vector<int> SelectedRows() const;

  // The columns' widths: the designed ones until the user drags a border or they are restored.
  const std::vector<int>& ColumnWidths() const { return widths_; }
  // Widths not given, or out of bounds, keep what they were.
  void SetColumnWidths(const std::vector<int>& widths);
  static constexpr int kMinColumnWidth = 16;
  static constexpr int kMaxColumnWidth = 4000;

signals:
  // A row's check box was toggled by the user.
  void CheckToggled(int row);
  // Enter on a row.
  void PlayRequested();
  // Local files and folders dropped on the list (text/uri-list), in the drop's order.
  void FilesDropped(const std::vector<std::string>& paths);

protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;

private:
  void Toggle(int row);
  void SizeColumns();
  void FitHeaderFont();

  TConversionList& list_;
  TFilesModel& model_;
  QPixmap background_;
  std::vector<int> widths_;
  bool sizing_ = false;  // the widths are being set, not dragged
  std::vector<int> keptRows_;
  int shownCount_ = 0;
};

}  // namespace quillon
