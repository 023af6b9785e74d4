/*
 * Implements the output format picker: a read-only field and an arrow button that open an
 * owner-drawn list of format rows grouped under collapsible headers. TFormatPicker keeps the rows
 * in rows_ and rebuilds the list items from them whenever the current row or a group's state
 * changes. The list box only turns mouse and key input into HeaderToggled, FormatChosen and
 * Dismissed signals. While open, the list is moved onto the top-level window and placed above or
 * below the field according to place_. An application-wide event filter closes it on an outside
 * press or when the application loses activation, and only the main window stores a pick at once.
 */
#include "gui/format_picker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "formats/profile_store.h"

namespace quillon {

namespace {

// Item data roles on each QListWidgetItem: whether the row is a group header, whether that group
// is collapsed, and the format code. RebuildItems sets all three; the delegate reads the first
// two.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kCollapsedRole = Qt::UserRole + 1;
constexpr int kCodeRole = Qt::UserRole + 2;

// Shared colours: the list and field background, and the fill and frame of the selected row.
// kFocusFrame is also set as the list's WindowText colour.
const QColor kListBackground(246, 247, 248);
const QColor kFocusFill(185, 204, 236);
const QColor kFocusFrame(122, 160, 218);
const QColor kFormatText(0, 0, 128);

// Fills a triangle centred in area. It points right (5 wide, 9 tall) for a collapsed group and
// down (9 wide, 5 tall) for an open one.
void DrawExpander(QPainter& painter, const QRect& area, bool collapsed) {
  const QPointF c = QRectF(area).center();
  QPainterPath path;
  if (collapsed) {
    path.moveTo(c.x() - 2.5, c.y() - 4.5);
    path.lineTo(c.x() + 2.5, c.y());
    path.lineTo(c.x() - 2.5, c.y() + 4.5);
  } else {
    path.moveTo(c.x() - 4.5, c.y() - 2.5);
    path.lineTo(c.x() + 4.5, c.y() - 2.5);
    path.lineTo(c.x(), c.y() + 2.5);
  }
  path.closeSubpath();
  painter.fillPath(path, QColor(70, 70, 80));
}

// A strip of film: the group of video formats.
void DrawGroupIcon(QPainter& painter, const QRect& area) {
  // Inset 3 pixels at the sides and 4 at top and bottom, so the 20x20 area the delegate passes
  // gives a 14x12 strip.
  const QRectF strip = QRectF(area).adjusted(3, 4, -3, -4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(60, 72, 96));
  painter.drawRoundedRect(strip, 2, 2);
  painter.setBrush(QColor(246, 247, 248));
  // Four holes along the top and bottom edges, 3.5 pixels apart from 1.5 in: at 1.5, 5, 8.5 and 12
  // from the strip's left. The last ends at 14, the strip's width.
  for (int i = 0; i < 4; ++i) {
    const qreal x = strip.left() + 1.5 + i * 3.5;
    painter.drawRect(QRectF(x, strip.top() + 1, 2, 1.5));
    painter.drawRect(QRectF(x, strip.bottom() - 2.5, 2, 1.5));
  }
  // The picture area, inset from the holes on both edges.
  painter.setBrush(QColor(120, 170, 230));
  painter.drawRect(QRectF(strip.left() + 2, strip.top() + 3.5, strip.width() - 4, strip.height() - 7));
}

// Paints each row itself: background, an optional selection box, then the text. Headers get the
// expander and icon with bold black text 45 pixels in; formats get dark blue text 25 pixels in.
// Both are elided on the right to fit.
class TFormatRowDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect row = option.rect;
    painter->save();
    painter->fillRect(row, kListBackground);
    // The selection is a light fill inset 2 pixels, framed 1 pixel in from the row's edge.
    if (option.state & QStyle::State_Selected) {
      painter->fillRect(row.adjusted(2, 2, -2, -2), kFocusFill);
      painter->setPen(kFocusFrame);
      painter->drawRect(row.adjusted(1, 1, -2, -2));
    }
    QFont font = option.font;
    const bool header = index.data(kGroupRole).toBool();
    int textLeft = row.left() + 25;
    if (header) {
      DrawExpander(*painter, QRect(row.left() + 1, row.top(), 18, row.height()), index.data(kCollapsedRole).toBool());
      DrawGroupIcon(*painter, QRect(row.left() + 20, row.top(), 20, 20));
      font.setBold(true);
      textLeft = row.left() + 45;
    }
    painter->setFont(font);
    painter->setPen(header ? QColor(Qt::black) : kFormatText);
    // The text box runs from textLeft to 2 pixels short of the row's right edge. For example, a
    // 300-pixel row at left 0 gives a header text width of 299 - 45 - 2 = 252.
    const QRect textArea(textLeft, row.top() + 2, row.right() - textLeft - 2, row.height() - 2);
    const QString text =
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width());
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
  }

  // Keeps the style's width but fixes the height at kFormatRowHeight, so every row has the same
  // height, as setUniformItemSizes assumes.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kFormatRowHeight};
  }
};

}  // namespace

// The row under the mouse is always the current one. Horizontal scrolling is off because the
// delegate elides long names.
TFormatListBox::TFormatListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("lst1");
  setItemDelegate(new TFormatRowDelegate(this));
  setUniformItemSizes(true);
  // Without mouse tracking, move events arrive only while a button is held, so hovering would not
  // move the selection.
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::Box);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, kListBackground);
  colours.setColor(QPalette::WindowText, kFocusFrame);
  setPalette(colours);
  setAutoFillBackground(true);
}

// Both checks treat a negative row (nothing under the point, or no current row) as neither kind.
// Callers can therefore pass indexAt or currentRow results directly.
bool TFormatListBox::IsHeader(int row) const { return row >= 0 && item(row)->data(kGroupRole).toBool(); }

bool TFormatListBox::IsFormat(int row) const { return row >= 0 && !item(row)->data(kGroupRole).toBool(); }

// Hovering moves the current row, as in a drop-down menu. It is set only when it differs, to avoid
// redundant selection changes.
void TFormatListBox::mouseMoveEvent(QMouseEvent* event) {
  const int row = indexAt(event->position().toPoint()).row();
  if (row >= 0 && row != currentRow()) setCurrentRow(row);
}

void TFormatListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = indexAt(event->position().toPoint()).row();
  // A press within the left 20 pixels of a header toggles its group; a press elsewhere on a header
  // does nothing here. A press on a format picks it at once, on the press rather than the release.
  if (IsHeader(row) && event->position().x() < kExpanderWidth) emit HeaderToggled(row);
  if (IsFormat(row)) emit FormatChosen(row);
}

// Neither press nor release reaches QListWidget, so its own click handling never runs. The
// selection follows only hover and keys.
void TFormatListBox::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// A double-click anywhere on a header toggles its group; double-clicks on formats are ignored
// because the first press already picked.
void TFormatListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = indexAt(event->position().toPoint()).row();
  if (IsHeader(row)) emit HeaderToggled(row);
}

// Return, Enter and Space act on the current row as a press would, and Escape asks the picker to
// close. Other keys, such as arrows and paging, go to QListWidget, which moves the current row.
void TFormatListBox::keyPressEvent(QKeyEvent* event) {
  const int row = currentRow();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (IsHeader(row)) emit HeaderToggled(row);
      if (IsFormat(row)) emit FormatChosen(row);
      return;
    case Qt::Key_Escape:
      emit Dismissed();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

TFormatPicker::TFormatPicker(const TWindowContext& context, TFormatListPlace place, QWidget* parent)
    : QWidget(parent), context_(context), place_(place) {
  setObjectName("formatPicker");
  field_ = new QLineEdit(this);
  field_->setObjectName("edt1");
  field_->setReadOnly(true);
  field_->setTextMargins(4, 2, 0, 0);
  QPalette colours = field_->palette();
  colours.setColor(QPalette::Base, kListBackground);
  field_->setPalette(colours);
  // The field acts as a button: no context menu, an arrow cursor, and its presses are taken by
  // eventFilter.
  field_->setContextMenuPolicy(Qt::NoContextMenu);
  field_->setCursor(Qt::ArrowCursor);
  arrow_ = new QToolButton(this);
  arrow_->setObjectName("imgbtn1");
  // The arrow points the way the list opens: up in the main window, where it shows above the
  // field.
  arrow_->setArrowType(place == TFormatListPlace::MainWindow ? Qt::UpArrow : Qt::DownArrow);
  arrow_->setFocusPolicy(Qt::NoFocus);
  arrow_->setToolTip("Output format");

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(field_, 1);
  layout->addWidget(arrow_);

  // The list lives in the window, over the other controls, while it is open.
  list_ = new TFormatListBox(this);
  // Starts hidden and owned by the picker until PlaceList reparents it onto the window.
  list_->hide();
  connect(list_, &TFormatListBox::HeaderToggled, this, &TFormatPicker::OnHeaderToggled);
  connect(list_, &TFormatListBox::FormatChosen, this, &TFormatPicker::OnFormatChosen);
  connect(list_, &TFormatListBox::Dismissed, this, &TFormatPicker::CloseList);
  connect(arrow_, &QToolButton::clicked, this, &TFormatPicker::ToggleList);
  // Only the field is filtered here. The application-wide filter is installed by OpenList and
  // removed by CloseList.
  field_->installEventFilter(this);
}

TFormatPicker::~TFormatPicker() {
  // Removes the application filter too, in case the picker is destroyed while its list is open.
  qApp->removeEventFilter(this);
  // The list may have moved to the window; it belongs to the picker all the same.
  if (list_ && list_->parent() != this) delete list_.data();
}

void TFormatPicker::Fill() {
  // The list is closed first because its rows are about to be replaced. SetFormatName then
  // rebuilds the items with the stored name's row current, or a built-in default name when none is
  // stored.
  CloseList();
  rows_.Fill(context_.Settings());
  SetFormatName(QString::fromStdString(
      context_.Settings().ReadString(kSelectedFormatSection, kFormatNameKey, "Apple iPod Video MPEG-4 Movie (*.mp4)")));
}

void TFormatPicker::SaveGroupStates() const {
  // Writes through a local IniFile taken from the context; an IniWriteError from rows_ reaches the
  // caller.
  IniFile settings = context_.Settings();
  rows_.SaveGroupStates(settings);
}

QString TFormatPicker::FormatName() const { return field_->text(); }

void TFormatPicker::SetFormatName(const QString& name) {
  field_->setText(name);
  // The cursor goes to position 0 so a long name shows its start. If the name matches no row,
  // RebuildItems gets a negative row and leaves nothing selected.
  field_->setCursorPosition(0);
  RebuildItems(rows_.RowOfName(name.toStdString()));
}

// Recreates every item from rows_, so it must run after each Fill or Toggle, then restores the
// current row. When the list is open it is placed again, since the row count and so its height may
// have changed.
void TFormatPicker::RebuildItems(int currentRow) {
  list_->clear();
  for (const TItemInfo& row : rows_.Rows()) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.Text), list_);
    item->setData(kGroupRole, row.IsGroup);
    item->setData(kCollapsedRole, row.Collapsed);
    item->setData(kCodeRole, row.Code);
  }
  list_->setCurrentRow(currentRow);
  // A negative row must leave no highlighted row, so the selection is cleared explicitly.
  if (currentRow < 0) list_->clearSelection();
  if (IsListOpen()) PlaceList();
}

bool TFormatPicker::IsListOpen() const { return list_->isVisible(); }

// Moves the list onto the top-level window so it can reach past the picker's bounds and over its
// siblings. In the main window its bottom meets the picker's top: a picker at y = 300 with a
// 200-pixel list spans y 100 to 299. In the settings window its top overlaps the field's last
// pixel row.
void TFormatPicker::PlaceList() {
  QWidget* host = window();
  if (list_->parentWidget() != host) list_->setParent(host);
  const int height = FormatListHeight(rows_.Count(), place_);
  const QPoint topLeft = mapTo(host, QPoint(0, 0));
  const int top = place_ == TFormatListPlace::MainWindow ? topLeft.y() - height : topLeft.y() + field_->height() - 1;
  list_->setGeometry(topLeft.x(), top, width(), height);
}

void TFormatPicker::OpenList() {
  if (IsListOpen()) return;
  // The main window re-reads the stored pick. The settings window keeps its own unsaved pick, so
  // it rebuilds from the name in the field.
  if (place_ == TFormatListPlace::MainWindow) {
    // Another window may have stored a new format since the list was filled.
    SetFormatName(QString::fromStdString(context_.Settings().ReadString(kSelectedFormatSection, kFormatNameKey,
                                                                        "Apple iPod Video MPEG-4 Movie (*.mp4)")));
  } else {
    RebuildItems(rows_.RowOfName(FormatName().toStdString()));
  }
  PlaceList();
  list_->show();
  list_->raise();
  // Focus moves to the list so the keys it handles reach it. The current row is scrolled into view
  // before the application filter starts watching for outside presses.
  list_->setFocus(Qt::PopupFocusReason);
  if (list_->currentRow() >= 0) list_->scrollToItem(list_->currentItem());
  qApp->installEventFilter(this);
}

void TFormatPicker::CloseList() {
  // The filter is removed even when the list is already hidden, so no stale filter outlives an
  // open list.
  qApp->removeEventFilter(this);
  if (!list_->isVisible()) return;
  list_->hide();
}

void TFormatPicker::ToggleList() {
  if (IsListOpen()) {
    CloseList();
    return;
  }
  OpenList();
}

void TFormatPicker::OnHeaderToggled(int row) {
  rows_.Toggle(row);
  // The toggled header stays current, so the keyboard can toggle it again at once.
  RebuildItems(row);
}

void TFormatPicker::OnFormatChosen(int row) {
  const TItemInfo& item = rows_.Row(row);
  const QString name = QString::fromStdString(item.Text);
  // Only the main window stores the pick here. The field is updated and the list closed before
  // FormatPicked is emitted, so listeners see the final state.
  if (place_ == TFormatListPlace::MainWindow) StorePick(item);
  field_->setText(name);
  field_->setCursorPosition(0);
  CloseList();
  emit FormatPicked(item.Code, name);
}

void TFormatPicker::StorePick(const TItemInfo& item) {
  IniFile settings = context_.Settings();
  std::string failure;
  // Both keys are tried: a settings file that cannot be written still holds both for this run.
  for (const auto& [key, value] : {std::pair<const char*, std::string>{kFormatNameKey, item.Text},
                                   std::pair<const char*, std::string>{kFormatCodeKey, std::to_string(item.Code)}}) {
    try {
      settings.WriteString(kSelectedFormatSection, key, value);
    } catch (const IniWriteError& e) {
      // Only the first failure is kept. It is reported in one error message after both writes have
      // been tried.
      if (failure.empty()) failure = e.what();
    }
  }
  if (!failure.empty()) context_.Prompt.Message("", failure, TMessageIcon::Error);
}

// Walks up the parent chain, so a press on the list's viewport or scroll bar counts as inside the
// picker.
bool TFormatPicker::IsPartOfPicker(const QObject* object) const {
  for (; object; object = object->parent()) {
    if (object == list_ || object == arrow_ || object == field_) return true;
  }
  return false;
}

// Presses on the field toggle the list. A double-click arrives as press, release, double-click:
// the first press opens the list, and the double-click then keeps it open instead of toggling it
// shut.
bool TFormatPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      ToggleList();
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      OpenList();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Down, Up, F4 and Space in the field open the list; other keys pass through.
      if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_F4 || key == Qt::Key_Space) {
        OpenList();
        return true;
      }
    }
  }
  // The checks below never consume the event, so the press that closes the list still reaches its
  // target.
  if (!IsListOpen()) return false;
  // While the list is open: a press anywhere else closes it, and so does leaving the application.
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      watched->isWidgetType() && !IsPartOfPicker(watched)) {
    CloseList();
  }
  // Any state other than active, such as switching to another application, closes the list.
  if (event->type() == QEvent::ApplicationStateChange && QGuiApplication::applicationState() != Qt::ApplicationActive) {
    CloseList();
  }
  return false;
}

void TFormatPicker::hideEvent(QHideEvent* event) {
  // Closes the list when the picker hides, since the list lives on the window and would otherwise
  // stay shown.
  CloseList();
  QWidget::hideEvent(event);
}

}  // namespace quillon
