/*
 * Builds the output group: the format picker, a read-only folder field with Browse and Open, a
 * Settings button and a large Start button on a two-row grid. Except for storing the folder, the
 * group acts only through signals: a picked format, the Settings button and the Start button are
 * passed to its owner as FormatChanged, SettingsRequested and StartRequested. Browse stores the
 * folder through StoreChosenFolder and then emits FolderChanged. The field stays empty until
 * LoadSettings runs.
 */
#include "gui/output_group.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/output_naming.h"
#include "app/preferences.h"
#include "app/settings.h"
#include "gui/application.h"
#include "gui/controls.h"
#include "gui/format_picker.h"

namespace quillon {

TOutputGroup::TOutputGroup(const TWindowContext& context, QWidget* parent) : QGroupBox(parent), context_(context) {
  setObjectName("grpOutput");
  picker_ = new TFormatPicker(context, TFormatListPlace::MainWindow, this);
  auto* options = NamedButton("Settings", "btnOptions", this);
  folder_ = new QLineEdit(this);
  folder_->setObjectName("edDirectory");
  // Read-only, so the folder changes only through Browse, which also stores it.
  folder_->setReadOnly(true);
  auto* browse = NamedButton("Brows", "btnBrows", this);
  auto* open = NamedButton("Open", "btnOpen", this);
  start_ = NamedButton("&Start", "btnStart", this);
  start_->setMinimumSize(96, 52);
  QFont big = start_->font();
  // Scales the default size by 1.4, so 9 points becomes 12.6.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  start_->setFont(big);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 8, 10, 8);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel("Output Format:", this), 0, 0);
  grid->addWidget(picker_, 0, 1);
  grid->addWidget(options, 0, 2, 1, 2);
  grid->addWidget(new QLabel("Output Directory:", this), 1, 0);
  grid->addWidget(folder_, 1, 1);
  grid->addWidget(browse, 1, 2);
  grid->addWidget(open, 1, 3);
  // Start spans both rows in column 4, and only column 1 (the picker and folder field) takes extra
  // width.
  grid->addWidget(start_, 0, 4, 2, 1);
  grid->setColumnStretch(1, 1);

  connect(picker_, &TFormatPicker::FormatPicked, this, [this] { emit FormatChanged(); });
  connect(options, &QPushButton::clicked, this, Guarded([this] {
            // The picker's group states are saved before the request goes out.
            picker_->SaveGroupStates();
            emit SettingsRequested();
          }));
  connect(browse, &QPushButton::clicked, this, Guarded([this] { OnBrowse(); }));
  connect(open, &QPushButton::clicked, this,
          Guarded([this] { OpenOutputFolder(Folder().empty() ? EffectiveOutputFolder(context_.Settings()) : Folder(),
                                            context_.Shell); }));
  connect(start_, &QPushButton::clicked, this, [this] { emit StartRequested(); });
}

void TOutputGroup::LoadSettings() {
  ShowFolder(EffectiveOutputFolder(context_.Settings()));
  picker_->Fill();
}

void TOutputGroup::OnBrowse() {
  const std::string field = folder_->text().toStdString();
  const std::string chosen = context_.Prompt.ChooseFolder(field);
  IniFile settings = context_.Settings();
  try {
    // When StoreChosenFolder returns false, or writing the settings throws, the field keeps its
    // old text and FolderChanged is not emitted.
    if (!StoreChosenFolder(settings, "OutPutDir", chosen, field)) return;
  } catch (const IniWriteError& e) {
    context_.Prompt.Message("", e.what(), TMessageIcon::Error);
    return;
  }
  ShowFolder(chosen);
  emit FolderChanged();
}

std::string TOutputGroup::Folder() const { return folder_->text().toStdString(); }

void TOutputGroup::ShowFolder(const std::string& folder) {
  folder_->setText(QString::fromStdString(folder));
  // The cursor goes to the start, so a long path shows its beginning.
  folder_->setCursorPosition(0);
}

}  // namespace quillon
