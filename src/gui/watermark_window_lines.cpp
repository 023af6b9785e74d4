// The watermark window's "Water Mark" page: the list of lines, the layers in the view and the
// controls that place and style them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "editing/compositor.h"
#include "gui/application.h"
#include "gui/color_box.h"
#include "gui/controls.h"
#include "gui/layer_view.h"
#include "gui/range_slider.h"
#include "gui/watermark_list.h"
#include "gui/watermark_window.h"

namespace quillon {

namespace {

constexpr TFontStyle kStyleFlags[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};

// A slider with the read-only field that shows its value.
QSlider* PositionRow(QGridLayout* grid, int row, const char* caption, const char* slider, const char* field,
                     QLineEdit*& value, QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(slider);
  // The field starts at "0" and is only written by the slider handlers and ShowPlace.
  value = new QLineEdit("0", parent);
  value->setObjectName(field);
  value->setReadOnly(true);
  value->setFixedWidth(44);
  grid->addWidget(new QLabel(caption, parent), row, 0);
  grid->addWidget(bar, row, 1);
  grid->addWidget(value, row, 2);
  return bar;
}

}  // namespace

QWidget* TfrmWaterMark::BuildWaterMarkPage() {
  auto* page = new QWidget(this);
  page->setObjectName("tsWaterMark");
  auto* addText = NamedButton("Add Text", "btnAddText", page);
  auto* addImage = NamedButton("Add Image", "btnAddImage", page);
  delete_ = NamedButton("Delete", "btnDelete", page);
  up_ = NamedButton("Up", "btnUp", page);
  down_ = NamedButton("Down", "btnDown", page);
  list_ = new QListWidget(page);
  list_->setObjectName("lsbox");
  list_->setItemDelegate(new TWatermarkLineDelegate(list_));
  // Four 24-pixel lines plus 4 pixels of frame: 100 pixels.
  list_->setFixedHeight(4 * TWatermarkLineDelegate::kLineHeight + 4);
  // The list's own editing stays off; text lines are edited in the inPlace_ field laid over the
  // list.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // As a child of the viewport, its geometry uses the same coordinates as visualItemRect in
  // OpenInPlaceEditor.
  inPlace_ = new QLineEdit(list_->viewport());
  inPlace_->setObjectName("edtInPlace");
  QFont small = inPlace_->font();
  small.setPointSize(11);
  inPlace_->setFont(small);
  inPlace_->hide();
  // The filter lets eventFilter take Enter and Escape before the dialog sees them.
  inPlace_->installEventFilter(this);

  auto* places = new QGridLayout;
  horizontal_ =
      PositionRow(places, 0, "Horizontal Position:", "trcHorizontal", "edtHorizontal", horizontalValue_, page);
  vertical_ = PositionRow(places, 1, "Vertical Position:", "trcVertical", "edtVertical", verticalValue_, page);
  transparence_ =
      PositionRow(places, 2, "Transparence:", "trcTransparence", "edtTransparence", transparenceValue_, page);
  // Opacity runs from 0 to 255; the position ranges are set later from the frame size.
  transparence_->setRange(0, 255);

  auto* time = new QGroupBox(page);
  time->setObjectName("grpTime");
  range_ = new TRangeSlider(time);
  range_->setObjectName("rsTime");
  startTime_ = new TTimeSpinBox(time);
  startTime_->setObjectName("spedStartTime");
  endTime_ = new TTimeSpinBox(time);
  endTime_->setObjectName("spedEndTime");
  auto* timeGrid = new QGridLayout(time);
  auto* period = new QLabel("Set the period of time when a watermark will be \nshow in the video", time);
  period->setWordWrap(true);
  timeGrid->addWidget(period, 0, 0, 1, 4);
  timeGrid->addWidget(range_, 1, 0, 1, 4);
  timeGrid->addWidget(new QLabel("Start time:", time), 2, 0);
  timeGrid->addWidget(startTime_, 2, 1);
  timeGrid->addWidget(new QLabel("End Time:", time), 2, 2);
  timeGrid->addWidget(endTime_, 2, 3);

  auto* background = new QGroupBox("Font background color", page);
  background->setObjectName("grpBackground");
  withBackColor_ = new QRadioButton("Background color", background);
  withBackColor_->setObjectName("rbBackColor");
  transparentBack_ = new QRadioButton("Transparence", background);
  transparentBack_->setObjectName("rbTransparence");
  // The group makes the two radio buttons exclusive.
  auto* choice = new QButtonGroup(background);
  choice->addButton(withBackColor_);
  choice->addButton(transparentBack_);
  backColor_ = new TColorBox(background);
  backColor_->setObjectName("cmbBackColor");
  auto* backGrid = new QGridLayout(background);
  backGrid->addWidget(withBackColor_, 0, 0);
  backGrid->addWidget(backColor_, 0, 1);
  backGrid->addWidget(transparentBack_, 1, 0);

  fontColor_ = new TColorBox(page);
  fontColor_->setObjectName("cmbFontColor");
  font_ = new QComboBox(page);
  font_->setObjectName("cmbFont");
  fontSize_ = new QComboBox(page);
  fontSize_->setObjectName("cmbFontSize");
  const char* const styleCaptions[] = {"Bold", "Italic", "Underline", "StrikeOut"};
  const char* const styleNames[] = {"ckBold", "ckItalic", "ckUnderline", "ckStrikeOut"};
  auto* styleRow = new QHBoxLayout;
  styleRow->setSpacing(2);
  for (size_t i = 0; i < styles_.size(); ++i) {
    styles_[i] = new QCheckBox(styleCaptions[i], page);
    styles_[i]->setObjectName(styleNames[i]);
    styleRow->addWidget(styles_[i]);
  }
  auto* fonts = new QGridLayout;
  fonts->addWidget(new QLabel("Font Color:", page), 0, 0);
  fonts->addWidget(fontColor_, 0, 1);
  fonts->addWidget(new QLabel("Font:", page), 1, 0);
  fonts->addWidget(font_, 1, 1);
  fonts->addWidget(new QLabel("Font Size:", page), 2, 0);
  fonts->addWidget(fontSize_, 2, 1);
  fonts->setColumnStretch(1, 1);
  // The page beside the 440-pixel preview is narrow: long font names must not widen it.
  for (QComboBox* box : {static_cast<QComboBox*>(backColor_), static_cast<QComboBox*>(fontColor_), font_, fontSize_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(2);
  // Shares of a row narrower than the buttons would like, by the length of their captions.
  const std::pair<QPushButton*, int> shares[] = {{addText, 64}, {addImage, 76}, {delete_, 58}, {up_, 52}, {down_, 52}};
  for (const auto& [button, share] : shares) {
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttons->addWidget(button, share);
  }
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(list_);
  layout->addLayout(places);
  layout->addWidget(time);
  layout->addWidget(background);
  layout->addLayout(fonts);
  layout->addLayout(styleRow);
  layout->addStretch();

  connect(addText, &QPushButton::clicked, this, Guarded([this] { AddText(); }));
  connect(addImage, &QPushButton::clicked, this, Guarded([this] { AddImage(); }));
  connect(delete_, &QPushButton::clicked, this, Guarded([this] { DeleteLine(); }));
  connect(up_, &QPushButton::clicked, this, Guarded([this] { MoveLine(true); }));
  connect(down_, &QPushButton::clicked, this, Guarded([this] { MoveLine(false); }));
  return page;
}

// The controls' handlers store in the current line first; the view then shows what changed.
void TfrmWaterMark::WireLines() {
  // A click reselects even the row that is already current, which currentRowChanged alone would
  // not report.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { SelectLine(list_->row(item)); });
  connect(list_, &QListWidget::currentRowChanged, this, [this](int line) {
    // Rows reached by keyboard are selected; the check, with SelectLine blocking the list's
    // signals, stops this from looping.
    if (line >= 0 && line != editor_.Current()) SelectLine(line);
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const int line = list_->row(item);
    // Only text lines open the in-place field.
    if (editor_.Item(line).IsText()) OpenInPlaceEditor(line);
  });
  // Every keystroke is stored in the current line and shown in the list and the view at once.
  connect(inPlace_, &QLineEdit::textEdited, this, Guarded([this] {
            editor_.SetText(inPlace_->text().toStdString());
            ShowLineText(editor_.Current());
            LinesChanged();
          }));
  // editingFinished also fires when focus leaves, so the field closes then as well.
  connect(inPlace_, &QLineEdit::editingFinished, this, [this] { HideInPlaceEditor(); });

  connect(view_, &TLayerView::LayerClicked, this, [this](int line) { SelectLine(line); });
  // With no layer picked the place and opacity belong to none: they would show one and move nothing.
  connect(view_, &TLayerView::SelectionCleared, this, [this] {
    for (QSlider* slider : {horizontal_, vertical_, transparence_}) slider->setEnabled(false);
  });
  connect(view_, &TLayerView::LayerPlaced, this, [this] { ShowPlace(); });
  connect(view_, &TLayerView::MouseMovedOverSelection, this, [this] { ShowPlace(); });

  connect(horizontal_, &QSlider::valueChanged, this, [this](int value) {
    horizontalValue_->setText(QString::number(value));
    list_->setFocus();
    // The slider's maximum (the frame width after SetFrameSize) is passed along; the view repaints
    // only when the editor reports a change.
    if (editor_.SetSelectedLeft(value, horizontal_->maximum())) view_->update();
  });
  connect(vertical_, &QSlider::valueChanged, this, [this](int value) {
    verticalValue_->setText(QString::number(value));
    list_->setFocus();
    if (editor_.SetSelectedTop(value, vertical_->maximum())) view_->update();
  });
  connect(transparence_, &QSlider::valueChanged, this, [this](int value) {
    transparenceValue_->setText(QString::number(value));
    // Opacity is handed to the editor on every change; the view repaints whether or not it took
    // it.
    editor_.SetOpacity(value);
    view_->update();
  });
  connect(range_, &TRangeSlider::ThumbsChanged, this, [this](int lower, int upper) {
    // The range slider is where time changes are stored; ShowTimeRange then updates the two spin
    // boxes with their signals blocked.
    editor_.SetTimeRange(lower, upper);
    ShowTimeRange();
    view_->update();
  });
  // The spin boxes only move the range's thumbs, so a stored time goes through the range handler.
  connect(startTime_, &QSpinBox::valueChanged, range_, &TRangeSlider::MoveLower);
  connect(endTime_, &QSpinBox::valueChanged, range_, &TRangeSlider::MoveUpper);

  // Wraps a change so that, inside Guarded, the current line's list text and the view are
  // refreshed after it.
  const auto text = [this](auto change) {
    return Guarded([this, change] {
      change();
      ShowLineText(editor_.Current());
      LinesChanged();
    });
  };
  connect(withBackColor_, &QRadioButton::clicked, this, text([this] {
            backColor_->setEnabled(true);
            editor_.SetHasBackColor(true);
          }));
  connect(transparentBack_, &QRadioButton::clicked, this, text([this] {
            backColor_->setEnabled(false);
            editor_.SetHasBackColor(false);
          }));
  // activated fires only on a user's choice, not on setCurrentIndex, so ShowSelection filling the
  // boxes does not write back.
  connect(backColor_, &QComboBox::activated, this, text([this] { editor_.SetBackColor(backColor_->Color()); }));
  connect(fontColor_, &QComboBox::activated, this, text([this] { editor_.SetFontColor(fontColor_->Color()); }));
  connect(font_, &QComboBox::activated, this,
          text([this] { editor_.SetFontName(font_->currentText().toStdString()); }));
  connect(fontSize_, &QComboBox::activated, this,
          text([this] { editor_.SetFontSize(fontSize_->currentText().toInt()); }));
  for (size_t i = 0; i < styles_.size(); ++i) {
    // clicked, unlike toggled, is not sent by setChecked in ShowSelection.
    connect(styles_[i], &QCheckBox::clicked, this,
            text([this, i] { editor_.SetStyle(kStyleFlags[i], styles_[i]->isChecked()); }));
  }
}

// What the controls show on a fresh window.
void TfrmWaterMark::StartValues() {
  // A placeholder range until SetFrameSize gives the frame's pixels.
  horizontal_->setRange(0, 100);
  vertical_->setRange(0, 100);
  horizontal_->setValue(0);
  vertical_->setValue(0);
  transparence_->setValue(kDefaultWatermarkOpacity);
  transparenceValue_->setText(QString::number(kDefaultWatermarkOpacity));
  range_->SetMaximum(DurationSeconds());
  range_->SetThumbs(0, DurationSeconds());
  ShowTimeRange();
  withBackColor_->setChecked(true);
  backColor_->setCurrentIndex(kDefaultBackColorEntry);
  fontColor_->setCurrentIndex(kDefaultFontColorEntry);
  for (const std::string& family : FontFamilies()) font_->addItem(QString::fromStdString(family));
  // -1 leaves the box empty when no font families are found.
  font_->setCurrentIndex(font_->count() > 0 ? 0 : -1);
  for (int size = kSmallestFontSize; size <= kLargestFontSize; ++size) fontSize_->addItem(QString::number(size));
  // Sizes are listed one apart from the smallest, so the index is the offset: for instance, sizes
  // from 8 would put 12 at index 4.
  fontSize_->setCurrentIndex(kDefaultWatermarkFontSize - kSmallestFontSize);
  for (QCheckBox* style : styles_) style->setChecked(false);
}

void TfrmWaterMark::ShowLines() {
  // Blocked, so clearing and refilling the list does not fire currentRowChanged and reselect.
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (int line = 0; line < editor_.Count(); ++line) {
    list_->addItem(QString());
    ShowLineText(line);
  }
  list_->setCurrentRow(editor_.Current());
}

void TfrmWaterMark::ShowLineText(int line) {
  // Also returns for line -1, when nothing is current.
  if (line < 0 || line >= list_->count()) return;
  const TWmItemRec& item = editor_.Item(line);
  QListWidgetItem* entry = list_->item(line);
  const QString problem = QString::fromStdString(item.Problem);
  // A line with a problem gets a suffix, and the delegate draws it in red.
  entry->setText(QString::fromStdString(item.LineText()) + (problem.isEmpty() ? "" : "  (cannot be read)"));
  // A non-text line has the picture role set, so the delegate draws the landscape icon for it.
  entry->setData(TWatermarkLineDelegate::kPictureRole, !item.IsText());
  entry->setData(TWatermarkLineDelegate::kProblemRole, problem);
  entry->setToolTip(problem);
}

void TfrmWaterMark::SelectLine(int line) {
  // The list follows whatever row the editor made current, not necessarily the row asked for.
  editor_.Select(line);
  {
    const QSignalBlocker blocker(list_);
    list_->setCurrentRow(editor_.Current());
  }
  ShowSelection();
  view_->update();
}

// The controls show the selected layer: its place, time range, opacity and, for a text, its look.
void TfrmWaterMark::ShowSelection() {
  const int current = editor_.Current();
  // With no current line, the controls keep whatever they show.
  if (current < 0) return;
  ShowTimeRange();
  // A line can be current with no layer selected; then only the time range is refreshed.
  const int selected = editor_.Selected();
  if (selected < 0) return;
  const TWmItemRec& item = editor_.Item(selected);
  ShowPlace();
  for (QSlider* slider : {horizontal_, vertical_, transparence_}) slider->setEnabled(true);
  {
    // Blocked, so showing a layer's opacity does not store it back through the slider's handler.
    const QSignalBlocker blocker(transparence_);
    transparence_->setValue(item.Opacity);
    transparenceValue_->setText(QString::number(item.Opacity));
  }
  EnableTextControls(item.IsText());
  if (!item.IsText()) return;
  const TWmRec& watermark = item.Watermark;
  backColor_->SetColor(watermark.BackColor);
  fontColor_->SetColor(watermark.Font.Color);
  // findText returns -1 for a name or size not listed, which leaves the box empty.
  font_->setCurrentIndex(font_->findText(QString::fromStdString(watermark.Font.Name)));
  fontSize_->setCurrentIndex(fontSize_->findText(QString::number(watermark.Font.Size)));
  for (size_t i = 0; i < styles_.size(); ++i) styles_[i]->setChecked(watermark.Font.Style & kStyleFlags[i]);
  withBackColor_->setChecked(watermark.HasBackColor);
  transparentBack_->setChecked(!watermark.HasBackColor);
  backColor_->setEnabled(watermark.HasBackColor);
}

// The position sliders follow the selected layer's rounded left and top.
void TfrmWaterMark::ShowPlace() {
  const int selected = editor_.Selected();
  if (selected < 0) return;
  const TLayerRect& layer = editor_.Item(selected).Layer;
  // Blocked, so showing the place does not move the layer through the value handlers.
  const QSignalBlocker blockHorizontal(horizontal_);
  const QSignalBlocker blockVertical(vertical_);
  horizontal_->setValue(RoundLayerValue(layer.Left));
  vertical_->setValue(RoundLayerValue(layer.Top));
  // value() is read back after the slider clamps to its range, so the fields show the clamped
  // number.
  horizontalValue_->setText(QString::number(horizontal_->value()));
  verticalValue_->setText(QString::number(vertical_->value()));
}

// The range and its two fields show the current line's time range (the whole file without one).
void TfrmWaterMark::ShowTimeRange() {
  const int current = editor_.Current();
  if (current >= 0) {
    const TWmRec& watermark = editor_.Item(current).Watermark;
    range_->SetThumbs(watermark.StartTime, watermark.EndTime);
  }
  const QSignalBlocker blockStart(startTime_);
  const QSignalBlocker blockEnd(endTime_);
  // The spin boxes cover the same 0-to-duration seconds as the range.
  startTime_->setRange(0, range_->Maximum());
  endTime_->setRange(0, range_->Maximum());
  startTime_->setValue(range_->Thumbs().Lower);
  endTime_->setValue(range_->Thumbs().Upper);
}

void TfrmWaterMark::EnableTextControls(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{withBackColor_, transparentBack_, backColor_, fontColor_, font_, fontSize_}) {
    control->setEnabled(enabled);
  }
  for (QCheckBox* style : styles_) style->setEnabled(enabled);
  // The back-colour box is enabled only when the back-colour radio is checked.
  if (enabled) backColor_->setEnabled(withBackColor_->isChecked());
}

TTextLook TfrmWaterMark::LookOfControls() const {
  TTextLook look;
  look.Font.Name = font_->currentText().toStdString();
  look.Font.Size = fontSize_->currentText().toInt();
  // The colour boxes are given fallbacks for when they hold no usable colour.
  look.Font.Color = fontColor_->Color(kDefaultWatermarkFontColor);
  for (size_t i = 0; i < styles_.size(); ++i) {
    // The cast is needed because | promotes the flags to int.
    if (styles_[i]->isChecked()) look.Font.Style = static_cast<uint8_t>(look.Font.Style | kStyleFlags[i]);
  }
  look.BackColor = backColor_->Color(kDefaultWatermarkBackColor);
  look.HasBackColor = withBackColor_->isChecked();
  return look;
}

void TfrmWaterMark::AddText() {
  HideInPlaceEditor();
  const QPointF centre = view_->CentreInFrame();
  // A new text is centred in the view's frame coordinates, with the opacity on the slider and a
  // time range ending at DurationSeconds.
  editor_.AddText(LookOfControls(), centre.x(), centre.y(), transparence_->value(), DurationSeconds());
  ShowLines();
  SelectLine(editor_.Current());
  // The field opens on the new line, so typing starts at once.
  OpenInPlaceEditor(editor_.Current());
}

// A picture that cannot be read is refused here, with the file's name; no line is added.
void TfrmWaterMark::AddImage() {
  HideInPlaceEditor();
  const std::string path = context_.Prompt.ChoosePicture();
  // An empty path means the choice was cancelled.
  if (path.empty()) return;
  TBitmap24 picture;
  try {
    // An unreadable file throws PictureError; its message is shown, and the editor is left as it
    // was.
    picture = ReadWatermarkPicture(path);
  } catch (const PictureError& error) {
    context_.Prompt.Message("Warning", error.what(), TMessageIcon::Warning);
    return;
  }
  const QPointF centre = view_->CentreInFrame();
  editor_.AddImage(path, std::move(picture), centre.x(), centre.y(), transparence_->value(), DurationSeconds());
  ShowLines();
  SelectLine(editor_.Current());
}

void TfrmWaterMark::DeleteLine() {
  HideInPlaceEditor();
  editor_.Delete();
  ShowLines();
  // After ShowLines picks the new current line, its time range is shown; with no line left, the
  // range keeps its thumbs.
  ShowTimeRange();
  list_->setFocus();
  view_->update();
}

void TfrmWaterMark::MoveLine(bool up) {
  HideInPlaceEditor();
  // The list is rebuilt only when the editor moved a line.
  if (up ? editor_.Up() : editor_.Down()) ShowLines();
  list_->setFocus();
  view_->update();
}

void TfrmWaterMark::OpenInPlaceEditor(int line) {
  if (line < 0 || line >= list_->count()) return;
  const QRect box = list_->visualItemRect(list_->item(line));
  // x = 21 matches the delegate's text start; the field is 20 high, 2 pixels down within the
  // 24-pixel line.
  inPlace_->setGeometry(21, box.top() + 2, list_->width() - 25, 20);
  inPlace_->setText(QString::fromStdString(editor_.Item(line).Watermark.Text));
  inPlace_->show();
  inPlace_->setFocus();
  inPlace_->selectAll();
}

void TfrmWaterMark::HideInPlaceEditor() { inPlace_->hide(); }

// Enter and Escape end the in-place editing only; passed on, they would press OK or Cancel.
bool TfrmWaterMark::eventFilter(QObject* watched, QEvent* event) {
  if (watched == inPlace_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      HideInPlaceEditor();
      list_->setFocus();
      // Returning true consumes the key, so the dialog never sees it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The view is repainted after each change.
void TfrmWaterMark::LinesChanged() { view_->update(); }

}  // namespace quillon
