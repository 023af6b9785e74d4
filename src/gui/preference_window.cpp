/*
 * Builds the snapshot and conversion preference dialog and moves TPreferences between the settings
 * and its controls. showEvent loads the stored values through Show unless the show came from the
 * window system, and Shown gathers the controls back into a TPreferences. OnOk saves that and
 * closes only when saving succeeds, while Default fills the controls with DefaultPreferences
 * without writing anything. The paired size and format boxes go through PairedBoxState on each
 * click, and the JPEG quality spin box and slider mirror each other and are enabled only with JPG
 * checked.
 */
#include "gui/preference_window.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/files_at_once.h"
#include "app/settings.h"
#include "gui/controls.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Tooltip for the quality spin box; the slider carries none.
constexpr const char* kQualityHint =
    "Use Compression Quality to set the compression quality of the \n"
    "JPEG image when writing out a snapshot jpeg image. Higher compression \n"
    "results in a poorer picture quality, but a smaller file size. \n"
    "\n"
    " The higher the Compression Quality value (up to a maximum of 100), \n"
    "the better the image quality, but the larger the file size. \n"
    "The lower the Compression Quality value (to a minimum of 1),\n"
    " the smaller the resulting file size, but at the expense of picture quality.";

// Creates a captioned check box carrying the given object name.
QCheckBox* CheckBox(const char* caption, const char* name, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

TfrmPreference::TfrmPreference(const TWindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");
  setFixedSize(480, 390);
  BuildControls();
}

void TfrmPreference::BuildControls() {
  folder_ = new QLineEdit(this);
  folder_->setObjectName("edtSnapDirectory");
  folder_->setReadOnly(true);
  auto* open = NamedButton("&Open", "btnOpen", this);
  auto* browse = NamedButton("&Brows", "btnBrows", this);
  for (QPushButton* button : {open, browse}) button->setFixedWidth(64);
  fullSize_ = CheckBox("Full Size", "ckFullSize", this);
  smallSize_ = CheckBox("Small Size", "ckSmallSize", this);
  bmp_ = CheckBox("BMP", "ckBmp", this);
  jpg_ = CheckBox("JPG", "ckJpg", this);
  quality_ = new QSpinBox(this);
  quality_->setObjectName("spedCmp");
  // Both quality controls cover 1 to 100, the range the hint describes.
  quality_->setRange(1, 100);
  quality_->setToolTip(kQualityHint);
  qualitySlider_ = new QSlider(Qt::Horizontal, this);
  qualitySlider_->setObjectName("trcCmp");
  qualitySlider_->setRange(1, 100);
  qualitySlider_->setPageStep(10);

  auto* priorityBox = new QGroupBox("Work priority", this);
  priorityBox->setObjectName("rdGrpPriority");
  priority_ = new QButtonGroup(this);
  auto* priorityRows = new QHBoxLayout(priorityBox);
  const char* priorities[] = {"Idle", "Normal", "Lower", "Lowest"};
  // The ids 0 to 3 follow the captions' order, so Idle is 0 and Lowest is 3. Show selects by this
  // id, and Shown stores checkedId, which is -1 when no button is checked.
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(priorities[i], priorityBox);
    radio->setObjectName(QString("rdPriority") + priorities[i]);
    priority_->addButton(radio, i);
    priorityRows->addWidget(radio);
  }

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(12);
  grid->addWidget(new QLabel("Snapshot folder:", this), 0, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(open);
  folderRow->addWidget(browse);
  grid->addLayout(folderRow, 0, 1);
  grid->addWidget(new QLabel("Snapshot size:", this), 1, 0);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(fullSize_);
  sizeRow->addWidget(smallSize_);
  sizeRow->addStretch();
  grid->addLayout(sizeRow, 1, 1);
  grid->addWidget(new QLabel("Snapshot format:", this), 2, 0);
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(bmp_);
  kindRow->addWidget(jpg_);
  kindRow->addStretch();
  grid->addLayout(kindRow, 2, 1);
  grid->addWidget(new QLabel("Jpg Compression Quality:", this), 3, 0);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(quality_);
  qualityRow->addWidget(qualitySlider_, 1);
  grid->addLayout(qualityRow, 3, 1);
  auto* note = new QLabel("(The higher the value, the better the image quality.)", this);
  note->setWordWrap(true);
  grid->addWidget(note, 4, 1);

  keepDates_ = CheckBox("Converted files keep the date of their source", "ckKeepDates", this);
  filesAtOnce_ = new QComboBox(this);
  filesAtOnce_->setObjectName("cbFilesAtOnce");
  filesAtOnce_->addItem("Automatic");
  // Index 0 is Automatic and index n stands for n files, so with 8 cores the list holds 9 entries
  // and Shown's FilesAtOnce is the plain index.
  for (int count = 1; count <= CoreCount(); ++count) filesAtOnce_->addItem(QString::number(count));
  filesAtOnce_->setToolTip("How many files convert at the same time; Automatic shares the processor cores "
                           "among files by the threads their codecs take");
  auto* filesRow = new QHBoxLayout;
  filesRow->addWidget(new QLabel("Files at once:", this));
  filesRow->addWidget(filesAtOnce_);
  filesRow->addStretch();

  auto* defaults = NamedButton("&Default", "btnDefault", this);
  auto* ok = NamedButton("&Ok", "btnOk", this);
  ok->setDefault(true);
  auto* cancel = NamedButton("&Cancel", "btnCancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addWidget(priorityBox);
  layout->addWidget(keepDates_);
  layout->addLayout(filesRow);
  layout->addStretch();
  layout->addLayout(buttons);

  // On each click PairedBoxState decides the clicked box's final state from both boxes, so the
  // pair's rule holds after every click.
  connect(fullSize_, &QCheckBox::clicked, this, [this] { KeepPair(fullSize_, smallSize_); });
  connect(smallSize_, &QCheckBox::clicked, this, [this] { KeepPair(smallSize_, fullSize_); });
  connect(bmp_, &QCheckBox::clicked, this, [this] { KeepPair(bmp_, jpg_); });
  // Only JPG's click changes which quality controls are usable; Show calls EnableQuality itself
  // for loaded values.
  connect(jpg_, &QCheckBox::clicked, this, [this] {
    KeepPair(jpg_, bmp_);
    EnableQuality();
  });
  // The two connections mirror each other. The loop ends because setting an equal value emits no
  // valueChanged.
  connect(qualitySlider_, &QSlider::valueChanged, quality_, &QSpinBox::setValue);
  connect(quality_, &QSpinBox::valueChanged, qualitySlider_, &QSlider::setValue);
  connect(open, &QPushButton::clicked, this, &TfrmPreference::OnOpen);
  connect(browse, &QPushButton::clicked, this, &TfrmPreference::OnBrowse);
  // Only fills the controls; nothing is written until Ok.
  connect(defaults, &QPushButton::clicked, this, [this] { Show(DefaultPreferences()); });
  connect(ok, &QPushButton::clicked, this, &TfrmPreference::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::showEvent(QShowEvent* event) {
  // A window restored from the task bar keeps what the user was doing.
  if (!event->spontaneous()) Show(ReadPreferences(context_.Settings()));
  QDialog::showEvent(event);
}

void TfrmPreference::Show(const TPreferences& p) {
  folder_->setText(QString::fromStdString(p.SnapFolder));
  folder_->setCursorPosition(0);
  fullSize_->setChecked(p.FullSize);
  smallSize_->setChecked(p.SmallSize);
  bmp_->setChecked(p.Bmp);
  jpg_->setChecked(p.Jpg);
  quality_->setValue(p.Quality);
  keepDates_->setChecked(p.KeepDates);
  // A stored count beyond this machine's list, say 12 with 9 entries, is clamped to the last
  // index, 8; a negative one becomes Automatic.
  filesAtOnce_->setCurrentIndex(std::clamp(p.FilesAtOnce, 0, filesAtOnce_->count() - 1));
  EnableQuality();
  if (QAbstractButton* entry = priority_->button(p.Priority)) {
    entry->setChecked(true);
    return;
  }
  // No entry for the stored value: none is selected.
  priority_->setExclusive(false);
  for (QAbstractButton* entry : priority_->buttons()) entry->setChecked(false);
  priority_->setExclusive(true);
}

TPreferences TfrmPreference::Shown() const {
  TPreferences p;
  p.SnapFolder = folder_->text().toStdString();
  p.FullSize = fullSize_->isChecked();
  p.SmallSize = smallSize_->isChecked();
  p.Bmp = bmp_->isChecked();
  p.Jpg = jpg_->isChecked();
  // The quality is taken from the spin box's text through TypedQuality, not from its value.
  p.Quality = TypedQuality(quality_->cleanText().toStdString());
  p.Priority = priority_->checkedId();
  p.KeepDates = keepDates_->isChecked();
  p.FilesAtOnce = filesAtOnce_->currentIndex();
  return p;
}

void TfrmPreference::KeepPair(QCheckBox* clicked, QCheckBox* partner) {
  clicked->setChecked(PairedBoxState(clicked->isChecked(), partner->isChecked()));
}

void TfrmPreference::EnableQuality() {
  quality_->setEnabled(jpg_->isChecked());
  qualitySlider_->setEnabled(jpg_->isChecked());
}

void TfrmPreference::OnOpen() {
  // Opens the folder stored in the settings, not the field's text; the field's text only has to be
  // longer than 2 as Utf8Length counts it.
  const std::string folder = context_.Settings().ReadString(kSettingsSection, "SnapOutPutDir", DefaultFolder());
  if (Utf8Length(folder_->text().toStdString()) > 2) context_.Shell.OpenFolder(folder);
}

void TfrmPreference::OnBrowse() {
  const std::string field = folder_->text().toStdString();
  // StoreChosenFolder decides whether the choice is kept; when it returns false the field stays as
  // it was.
  const std::string chosen = context_.Prompt.ChooseFolder(field);
  IniFile settings = context_.Settings();
  try {
    if (!StoreChosenFolder(settings, "SnapOutPutDir", chosen, field)) return;
  } catch (const IniWriteError& e) {
    // The folder still serves for this run.
    context_.Prompt.Message("", e.what(), TMessageIcon::Error);
  }
  // Reached both after a stored choice and after a failed write, so the field shows the chosen
  // folder either way.
  folder_->setText(QString::fromStdString(chosen));
  folder_->setCursorPosition(0);
}

void TfrmPreference::OnOk() {
  try {
    IniFile settings = context_.Settings();
    // Any exception while saving keeps the dialog open after showing its text, so accept runs only
    // after a complete save.
    SavePreferences(settings, Shown());
  } catch (const std::exception& e) {
    context_.Prompt.Message("", e.what(), TMessageIcon::Error);
    return;
  }
  accept();
}

}  // namespace quillon
