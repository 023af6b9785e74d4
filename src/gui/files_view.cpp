/*
 * Presents a TConversionList to Qt as a flat table model, draws it with a custom delegate and row
 * painter, and keeps the view's picked rows in step with the list's single selected row. The model
 * reads every cell straight from the list, so callers must call Reload after rows come or go and
 * RowChanged after a row's contents change. The view reapplies its remembered column widths after
 * each reset. It keeps the picked rows when a reset leaves the count unchanged and shrinks the
 * header font until captions fit. Check boxes toggle by click or space bar, and dropped local
 * files are passed on through FilesDropped.
 */
#include "gui/files_view.h"

#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>
#include <algorithm>

#include "gui/skins.h"
#include "platform/paths.h"

namespace quillon {

namespace {

QColor QtColor(TColor color) { return QColor(ColorRed(color), ColorGreen(color), ColorBlue(color)); }

// Selection tints: the darker fill and frame mark picked rows while the view has focus, the
// lighter ones when it does not.
const QColor kFocusFill(185, 204, 236);
const QColor kFill(229, 236, 248);
const QColor kFocusFrame(122, 160, 218);
const QColor kFrame(152, 181, 226);

}  // namespace

TFilesModel::TFilesModel(TConversionList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

// Nothing happens between begin and end: the list already holds its new rows, and the reset makes
// attached views ask for count and data afresh.
void TFilesModel::Reload() {
  beginResetModel();
  endResetModel();
}

void TFilesModel::RowChanged(int row) {
  // An out-of-range row is ignored, so a stale index after rows were removed emits nothing.
  if (row < 0 || row >= list_.Count()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TFilesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.Count(); }

int TFilesModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !list_.HasColumns()) return 0;
  return static_cast<int>(ListColumns().size());
}

QVariant TFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const TListRow& row = list_.Row(index.row());
  const int column = index.column();
  // Column 0 is the caption, so list column c shows in model column c + 1. For example, lcProgress
  // + 1 is the Progress column.
  const bool progress = column == lcProgress + 1;
  // Only one status shows in Progress, with priority failed, then stopped, then missing. A row
  // both failed and stopped reads Failed, and Missing shows only when neither applies.
  const bool failed = row.Failed && progress;
  const bool stopped = row.Stopped && !row.Failed && progress;
  const bool missing = row.Missing && progress && !failed && !stopped;
  switch (role) {
    case Qt::DisplayRole:
      if (column == 0) return QString::fromStdString(row.Caption);
      if (failed) return QString("Failed");
      if (stopped) return QString("Stopped");
      if (missing) return QString("Missing");
      // Texts must hold at least ListColumns().size() - 1 entries, since the last model column
      // reads index size() - 2.
      return QString::fromStdString(row.Texts[static_cast<size_t>(column - 1)]);
    case Qt::ToolTipRole:
      if (failed) return QString::fromStdString(row.FailReason);
      // A missing row's tooltip also appears on the Source cell, while its Missing text shows only
      // in Progress.
      if (missing || (row.Missing && column == 0)) {
        return QString::fromStdString(row.Caption + ": the file is no longer there");
      }
      if (stopped) {
        return row.Written.empty() ? QString("Stopped before anything was written")
                                   : QString::fromStdString("Stopped; what was converted is kept in " + row.Written);
      }
      // Losses become the Progress tooltip only when no failure, stop or missing file has claimed
      // it.
      if (!row.Losses.empty() && column == lcProgress + 1) return QString::fromStdString(row.Losses);
      if (column == 0) return QString::fromStdString(row.Caption);
      // The written path is offered on the Destination cell only when the row sets ShowWritten.
      if (column == lcDestination + 1 && row.ShowWritten && !row.Written.empty()) {
        return QString::fromStdString(row.Written);
      }
      return {};
    case Qt::CheckStateRole:
      // The check state exists only in column 0; the delegate reads it back through this role to
      // draw the tick.
      if (column == 0) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    default:
      return {};
  }
}

QVariant TFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return QString(ListColumns()[static_cast<size_t>(section)].Caption);
}

// A 12-pixel-wide box inset 2 pixels from the left, top and bottom. For a 20-pixel row at top 0,
// it spans x from left+2 to left+14 and y from 2 to 17.
QRect TFilesDelegate::CheckBoxRect(const QRect& row) {
  return QRect(QPoint(row.left() + 2, row.top() + 2), QPoint(row.left() + 14, row.bottom() - 2));
}

void TFilesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  QRect text = option.rect;
  if (index.column() == 0) {
    // The row is narrowed by a pixel on each side, the same rectangle mousePressEvent tests clicks
    // against.
    const QRect box = CheckBoxRect(option.rect.adjusted(1, 0, -1, 0));
    // Antialiasing stays off for the 2-pixel frame so it stays crisp; it is turned on only for the
    // tick.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(Qt::black, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(box.adjusted(1, 1, 0, 0));
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      const QPoint corner = option.rect.topLeft() + QPoint(1, 0);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->drawPolyline(QPolygon({corner + QPoint(4, 6), corner + QPoint(6, 11), corner + QPoint(11, 5)}));
    }
    // The caption starts 4 pixels right of the box.
    text.setLeft(box.right() + 4);
  }
  text.adjust(3, 0, -3, 0);
  painter->setPen(Qt::black);
  painter->setFont(option.font);
  // The text is cut with an ellipsis to the cell width less 3 pixels on each side.
  const QString shown =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  painter->restore();
}

QSize TFilesDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Only the height is fixed, at kRowHeight, so every row has the same height, as
  // setUniformRowHeights expects.
  return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

TFilesView::TFilesView(TConversionList& list, TFilesModel& model, QWidget* parent)
    : QTreeView(parent), list_(list), model_(model) {
  setObjectName("lvFiles");
  setModel(&model_);
  setItemDelegate(new TFilesDelegate(this));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setStretchLastSection(false);
  // The columns keep their designed widths; a slightly smaller face lets their captions fit.
  QFont face = font();
  face.setPointSizeF(face.pointSizeF() * 0.9);
  setFont(face);
  header()->setSectionsMovable(false);
  // The picture is optional: without the file, paintEvent draws a text hint on the empty list
  // instead.
  const QString picture = QString::fromStdString(ExecutableFolder() + "skin/lvBack.bmp");
  if (QFile::exists(picture)) background_.load(picture);
  // widths_ starts at the designed widths, one per ListColumns entry, and SizeColumns reapplies it
  // after each reset.
  for (const TColumnSpec& column : ListColumns()) widths_.push_back(column.Width);
  // A reload that kept the rows (new texts, checks) keeps the rows picked too.
  // The list has changed already when the reset begins: the count shown tells whether rows came or went.
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    keptRows_.clear();
    if (shownCount_ != model_.rowCount()) return;
    for (const QModelIndex& index : selectionModel()->selectedRows()) keptRows_.push_back(index.row());
  });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    // The count is stored for the next reset's comparison. ShowSelection picks the list's row,
    // clearing any others, before the kept rows are added back.
    shownCount_ = model_.rowCount();
    SizeColumns();
    ShowSelection();
    for (int row : keptRows_) {
      selectionModel()->select(model_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  });
  connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    // Only user drags are remembered: sizing_ is set while SizeColumns applies widths, so those
    // resizes leave widths_ alone.
    if (!sizing_ && column >= 0 && column < static_cast<int>(widths_.size())) widths_[static_cast<size_t>(column)] = size;
  });
  SizeColumns();
}

void TFilesView::SizeColumns() {
  // The header hides while the list has no columns, and widths are applied only to columns that
  // exist.
  header()->setVisible(list_.HasColumns());
  sizing_ = true;
  for (int column = 0; column < model_.columnCount() && column < static_cast<int>(widths_.size()); ++column) {
    setColumnWidth(column, widths_[static_cast<size_t>(column)]);
  }
  sizing_ = false;
  FitHeaderFont();
}

void TFilesView::SetColumnWidths(const std::vector<int>& widths) {
  for (size_t column = 0; column < widths.size() && column < widths_.size(); ++column) {
    // For example, a saved width of 10 is below kMinColumnWidth (16), so that column keeps its
    // current width.
    if (widths[column] >= kMinColumnWidth && widths[column] <= kMaxColumnWidth) widths_[column] = widths[column];
  }
  SizeColumns();
}

std::vector<int> TFilesView::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  // The list's selected row is always among those picked; a selection made on the list alone
  // (not through the view) is that row.
  const int selected = list_.Selected();
  // With picked rows {2, 5}, a list row of 7 gives {7}, while a list row of 5 keeps {2, 5}.
  if (selected >= 0 && !std::binary_search(rows.begin(), rows.end(), selected)) rows = {selected};
  return rows;
}

// The columns keep their designed widths; the captions' face shrinks until each fits its column.
void TFilesView::FitHeaderFont() {
  QFont face = font();
  // The header's margin on both sides, plus 2 pixels.
  const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) + 2;
  // At most 8 shrinks of 5% each, so the face ends no smaller than about 66% of the view's font
  // (0.95^8). Captions are measured against the designed widths, not against widths_.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const QFontMetrics metrics(face);
    bool fits = true;
    for (const TColumnSpec& column : ListColumns()) {
      fits = fits && metrics.horizontalAdvance(QString::fromUtf8(column.Caption)) + margins <= column.Width;
    }
    if (fits) break;
    face.setPointSizeF(face.pointSizeF() * 0.95);
  }
  header()->setFont(face);
}

void TFilesView::ShowSelection() {
  const int row = list_.Selected();
  if (row < 0) {
    selectionModel()->clear();
    return;
  }
  const QModelIndex index = model_.index(row, 0);
  // ClearAndSelect leaves only this row picked and makes it current. That runs currentChanged,
  // which selects the same row on the list.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

void TFilesView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
  // The row is inset a pixel on each side. The strip left over is painted white, leaving a gap
  // around the fill and frame.
  const QRect row = QRect(options.rect.left() + 1, options.rect.top(), options.rect.width() - 2, options.rect.height());
  const bool selected = selectionModel()->isRowSelected(index.row(), index.parent());
  const bool focus = hasFocus();
  // Even rows are white and odd rows take the current skin's tint; a picked row's fill replaces
  // either.
  QColor fill = index.row() % 2 == 0 ? QColor(Qt::white) : QtColor(OddRowTint(CurrentSkin()));
  if (selected) fill = focus ? kFocusFill : kFill;
  painter->fillRect(options.rect, Qt::white);
  painter->fillRect(row, fill);
  // The delegate paints each cell directly instead of going through QTreeView::drawRow, so the
  // base class's highlight is not drawn. Column 0 starts at row.left() to match the check-box
  // geometry.
  for (int column = 0; column < model_.columnCount(); ++column) {
    QStyleOptionViewItem cell = options;
    cell.rect = QRect(columnViewportPosition(column), options.rect.top(), columnWidth(column), options.rect.height());
    if (column == 0) cell.rect.setLeft(row.left());
    itemDelegate()->paint(painter, cell, model_.index(index.row(), column));
  }
  if (selected) {
    painter->save();
    painter->setPen(focus ? kFocusFrame : kFrame);
    painter->setBrush(Qt::NoBrush);
    // The frame is drawn over the cells, shrunk by one pixel so its right and bottom edges stay
    // inside the row.
    painter->drawRect(row.adjusted(0, 0, -1, -1));
    painter->restore();
  }
}

void TFilesView::paintEvent(QPaintEvent* event) {
  if (list_.Count() > 0) {
    QTreeView::paintEvent(event);
    return;
  }
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Qt::white);
  if (!background_.isNull()) {
    // The picture is drawn unscaled at the top-left, and the text hint appears only when there is
    // no picture.
    painter.drawPixmap(0, 0, background_);
    return;
  }
  painter.setPen(QColor(140, 150, 165));
  painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   "Add the video and audio files to convert:\nthe Add button, or File > Add");
}

void TFilesView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && event->button() == Qt::LeftButton) {
    const QRect row = visualRect(model_.index(index.row(), 0));
    // The box is tested in the geometry the delegate paints, widened by 2 pixels all round so a
    // near miss still toggles.
    const QRect box = TFilesDelegate::CheckBoxRect(QRect(row.left() + 1, row.top(), row.width() - 2, row.height()));
    if (box.adjusted(-2, -2, 2, 2).contains(event->position().toPoint())) {
      // The base press runs first so the clicked row becomes current, and then its check flips.
      QTreeView::mousePressEvent(event);
      Toggle(index.row());
      return;
    }
  }
  QTreeView::mousePressEvent(event);
}

void TFilesView::keyPressEvent(QKeyEvent* event) {
  // Space and Enter act on the list's selected row and are not passed on; all other keys get the
  // tree's handling.
  if (event->key() == Qt::Key_Space && list_.Selected() >= 0) {
    Toggle(list_.Selected());
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && list_.Selected() >= 0) {
    emit PlayRequested();
    return;
  }
  QTreeView::keyPressEvent(event);
}

namespace {

std::vector<std::string> LocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  // Non-local URLs are skipped, so a drop mixing web addresses and files yields only the files.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

}  // namespace

// Only local files are taken: a web address in the drop is passed over.
void TFilesView::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPaths(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
}

void TFilesView::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalPaths(event->mimeData()).empty()) return event->ignore();
  event->acceptProposedAction();
}

void TFilesView::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = LocalPaths(event->mimeData());
  if (paths.empty()) return event->ignore();
  event->acceptProposedAction();
  // The paths go out in the drop's order and are not checked for existence here.
  emit FilesDropped(paths);
}

void TFilesView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  // Moving the current index, by mouse or keyboard, makes that row the list's selected row.
  if (current.isValid()) list_.Select(current.row());
}

// The one-row commands act on the list's selected row, so it stays picked on screen.
void TFilesView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTreeView::selectionChanged(selected, deselected);
  const int row = list_.Selected();
  // Nothing changes while the list's row is still picked. Otherwise the first picked row becomes
  // the list's row, and if no row is picked the list keeps its row.
  if (row < 0 || selectionModel()->isRowSelected(row, {})) return;
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (!rows.isEmpty()) list_.Select(rows.front().row());
}

// Ctrl+click may drop a row from several picked, but never the last one: the commands would still
// act on it while the screen showed none.
QItemSelectionModel::SelectionFlags TFilesView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
  QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
  // True when the click is on empty space (no valid index) or on the one row that is picked.
  const bool onlyPicked = !index.isValid() || (selectionModel()->selectedRows().size() <= 1 &&
                                                selectionModel()->isRowSelected(index.row(), {}));
  if ((flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) && onlyPicked) {
    // Deselecting the last picked row turns into picking it alone again; a deselecting click on
    // empty space changes nothing.
    flags = index.isValid() ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                            : QItemSelectionModel::NoUpdate;
  }
  return flags;
}

void TFilesView::Toggle(int row) {
  // Flips the list's own flag, then has the model repaint that row and tells listeners which row
  // was toggled.
  list_.Row(row).Checked = !list_.Row(row).Checked;
  model_.RowChanged(row);
  emit CheckToggled(row);
}

}  // namespace quillon
