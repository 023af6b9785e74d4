/*
 * Implements the format settings dialog: a format picker, video and audio groups of choice lists,
 * loudness options and, for formats that offer it, a rate control group. Each show not caused by
 * the window system runs Prepare, which reads the stored format code and name; LoadFormat then
 * fills every control from the catalogue and settings for code_. Picking another format in the
 * picker reloads the controls without saving. eventFilter rejects unwanted characters in editable
 * lists as they are typed and checks a value when focus leaves it. Ok checks those values again,
 * gathers every control into TUserChoices and saves them, and closes only if the save succeeds.
 */
#include "gui/format_settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "formats/format_list.h"
#include "formats/format_settings_rules.h"
#include "formats/profile_store.h"
#include "gui/choice_combo.h"
#include "gui/format_picker.h"
#include "platform/text.h"

namespace quillon {

namespace {

// Pixel sizes: the height of each list and spin box, and the window without the rate control row.
// LoadRateControl adds kRateControlHeight when that row shows, giving 370 + 96 = 466.
constexpr int kComboHeight = 24;
constexpr int kWindowWidth = 475;
constexpr int kWindowHeight = 370;
// The rate control's row below the two groups, for the formats that have it.
constexpr int kRateControlHeight = 96;

// Maps each choice with a typed-value rule to its check. The other choices get a
// default-constructed TLeaveCheck.
TLeaveCheck CheckText(TChoice choice, const std::string& text) {
  switch (choice) {
    case TChoice::VideoSize:
      return CheckFrameSize(text);
    case TChoice::VideoBitRate:
      return CheckVideoBitRate(text);
    case TChoice::SampleRate:
      return CheckSampleRate(text);
    case TChoice::AudioBitRate:
      return CheckAudioBitRate(text);
    case TChoice::FrameRate:
    case TChoice::VideoEncoder:
    case TChoice::Channel:
    case TChoice::Volume:
    case TChoice::AudioEncoder:
      return {};
  }
  // Reached only when choice holds a value outside the listed enumerators.
  return {};
}

// Parses a whole number from the trimmed text, or answers fallback. For example, " 23 " gives 23
// and "fast" gives fallback.
int WholeOr(const std::string& text, int fallback) {
  long long value = 0;
  return IsWholeNumber(Trim(text), &value) ? static_cast<int>(value) : fallback;
}

std::string TextOf(const QComboBox* combo) { return combo->currentText().toStdString(); }

// Any index outside the list, including a negative one, selects nothing. For example, index 5 in a
// three-entry list leaves it blank.
void SelectEntry(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// The size and controls are fixed once here; their contents are loaded on each show.
TfrmSettings::TfrmSettings(const TWindowContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  setFixedSize(kWindowWidth, kWindowHeight);
  BuildControls();
}

// Registers the list in choices_ so that LoadFormat, OnOk, CheckValue and ChoiceOf find it by
// choice. Editable lists never insert typed text as an entry.
QComboBox* TfrmSettings::AddChoice(TChoice choice, const char* name) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(name);
  combo->setFixedHeight(kComboHeight);
  combo->setItemDelegate(new TChoiceEntryDelegate(combo));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(4);
  if (IsEditableChoice(choice)) {
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Completing "32" to "320x240" would type for the user what the checks are meant to judge.
    combo->setCompleter(nullptr);
    combo->lineEdit()->installEventFilter(this);
  }
  // Both the list and its line edit are filtered because key and focus events may reach either;
  // ChoiceOf maps both back to the same choice.
  combo->installEventFilter(this);
  choices_[choice] = combo;
  return combo;
}

void TfrmSettings::BuildControls() {
  // In settings-window mode a pick only reaches OnFormatPicked; nothing is stored until Ok.
  picker_ = new TFormatPicker(context_, TFormatListPlace::SettingsWindow, this);
  picker_->setFixedHeight(kComboHeight);
  connect(picker_, &TFormatPicker::FormatPicked, this, &TfrmSettings::OnFormatPicked);

  video_ = new QGroupBox("Video Options", this);
  video_->setObjectName("grpbxVideo");
  auto* videoRows = new QFormLayout(video_);
  videoRows->addRow("Frame Size:", AddChoice(TChoice::VideoSize, "cmbVideoSize"));
  videoRows->addRow("BitRate (Kbps):", AddChoice(TChoice::VideoBitRate, "cmbVideoBitRate"));
  videoRows->addRow("Encoder:", AddChoice(TChoice::VideoEncoder, "cmbVideoEncoder"));
  videoRows->addRow("FrameRate (Fps):", AddChoice(TChoice::FrameRate, "cmbFrameRate"));
  zoom_ = new QComboBox(this);
  zoom_->setObjectName("cmbZoom");
  zoom_->setFixedHeight(kComboHeight);
  zoom_->setItemDelegate(new TChoiceEntryDelegate(zoom_));
  // The entry index is what Ok saves as ZoomEntry, so the order of these entries matters.
  zoom_->addItems({"Full screen", "Letterbox", "Pan and Scan"});
  videoRows->addRow("Zoom:", zoom_);
  deinterlace_ = new QComboBox(this);
  deinterlace_->setObjectName("cmbDeinterlace");
  deinterlace_->setFixedHeight(kComboHeight);
  deinterlace_->setItemDelegate(new TChoiceEntryDelegate(deinterlace_));
  // Stored as "auto", "on", "off", in this order.
  deinterlace_->addItems({"Auto (interlaced sources)", "On", "Off"});
  videoRows->addRow("Deinterlace:", deinterlace_);

  audio_ = new QGroupBox("Audio Options", this);
  audio_->setObjectName("grpbxAudio");
  auto* audioRows = new QFormLayout(audio_);
  audioRows->addRow("SampleRate (Hz):", AddChoice(TChoice::SampleRate, "cmbSamplerate"));
  audioRows->addRow("Encoder:", AddChoice(TChoice::AudioEncoder, "cmbAudioEncoder"));
  audioRows->addRow("Channel:", AddChoice(TChoice::Channel, "cmbChannel"));
  audioRows->addRow("Volume:", AddChoice(TChoice::Volume, "cmbVolume"));
  audioRows->addRow("BitRate (Kbps):", AddChoice(TChoice::AudioBitRate, "cmbAudioBitRate"));
  // In the row the audio group has free beside the video group's sixth.
  loudness_ = new QCheckBox("Normalize loudness (EBU R128)", audio_);
  loudness_->setObjectName("chkLoudnorm");
  loudness_->setToolTip("Two passes over the sound: the first measures its loudness, the second brings it to the target");
  loudnessTarget_ = new QDoubleSpinBox(audio_);
  loudnessTarget_->setObjectName("spedLoudnessTarget");
  loudnessTarget_->setFixedHeight(kComboHeight);
  loudnessTarget_->setRange(kLoudnessTargetMin, kLoudnessTargetMax);
  loudnessTarget_->setDecimals(1);
  loudnessTarget_->setSingleStep(0.5);
  loudnessTarget_->setSuffix(" LUFS");
  loudnessTarget_->setToolTip("The integrated loudness to reach: -16 LUFS for listening on computers and phones, "
                              "-23 LUFS for broadcast");
  // The target can be edited only while normalisation is on. LoadFormat and OnDefault set both
  // controls together.
  connect(loudness_, &QCheckBox::toggled, loudnessTarget_, &QWidget::setEnabled);
  audioRows->addRow(loudness_, loudnessTarget_);
  for (QFormLayout* rows : {videoRows, audioRows}) {
    // Each caption above its list leaves the lists wide enough for their longest entries.
    rows->setRowWrapPolicy(QFormLayout::WrapAllRows);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setVerticalSpacing(4);
    rows->setContentsMargins(8, 6, 8, 8);
  }

  // Hidden until LoadRateControl finds modes for the current format.
  rate_ = new QGroupBox("Rate Control", this);
  rate_->setObjectName("grpbxRateControl");
  auto* rateRows = new QGridLayout(rate_);
  rateRows->setContentsMargins(8, 6, 8, 8);
  rateRows->setVerticalSpacing(4);
  rateMode_ = new QComboBox(rate_);
  rateMode_->setObjectName("cmbRateControl");
  rateMode_->setFixedHeight(kComboHeight);
  rateMode_->setItemDelegate(new TChoiceEntryDelegate(rateMode_));
  quality_ = new QSpinBox(rate_);
  quality_->setObjectName("spedQuality");
  quality_->setFixedHeight(kComboHeight);
  quality_->setToolTip("Lower numbers keep more of the picture and make larger files");
  size_ = new QDoubleSpinBox(rate_);
  size_->setObjectName("spedSize");
  size_->setFixedHeight(kComboHeight);
  size_->setRange(0.1, 1000000);
  size_->setDecimals(1);
  size_->setSuffix(" MB");
  speed_ = new QComboBox(rate_);
  speed_->setObjectName("cmbSpeed");
  speed_->setFixedHeight(kComboHeight);
  speed_->setItemDelegate(new TChoiceEntryDelegate(speed_));
  rateRows->addWidget(new QLabel("Mode:", rate_), 0, 0);
  rateRows->addWidget(new QLabel("Quality:", rate_), 0, 1);
  rateRows->addWidget(new QLabel("Size:", rate_), 0, 2);
  rateRows->addWidget(new QLabel("Encoder speed:", rate_), 0, 3);
  rateRows->addWidget(rateMode_, 1, 0);
  rateRows->addWidget(quality_, 1, 1);
  rateRows->addWidget(size_, 1, 2);
  rateRows->addWidget(speed_, 1, 3);
  // A change of mode re-enables the matching value box.
  connect(rateMode_, &QComboBox::currentIndexChanged, this, [this] { ShowRateMode(); });
  rate_->hide();

  outputFormat_ = new QComboBox(this);
  outputFormat_->setObjectName("cbOutputFormat");
  // Hidden; its current index is what Saved carries.
  outputFormat_->hide();

  auto* defaults = new QPushButton("&Default", this);
  defaults->setObjectName("btnDefault");
  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("btnOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  connect(defaults, &QPushButton::clicked, this, &TfrmSettings::OnDefault);
  connect(ok, &QPushButton::clicked, this, &TfrmSettings::OnOk);
  // Cancel closes without checks or saving.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* groups = new QHBoxLayout;
  groups->addWidget(video_);
  groups->addWidget(audio_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  layout->addWidget(picker_);
  layout->addLayout(groups);
  layout->addWidget(rate_);
  layout->addStretch();
  layout->addLayout(buttons);
}

void TfrmSettings::showEvent(QShowEvent* event) {
  // A window restored from the task bar keeps what the user was doing.
  if (!event->spontaneous()) Prepare();
  QDialog::showEvent(event);
}

void TfrmSettings::Prepare() {
  // The picker is filled first so it shows the stored name and group states.
  picker_->Fill();
  const IniFile settings = context_.Settings();
  // Code 1 when none is stored.
  code_ = settings.ReadInteger(kSelectedFormatSection, kFormatCodeKey, 1);
  // Without a stored name the window names the format it shows, so that Ok cannot store one
  // format's name with another's code.
  const TFormatEntry* entry = FindFormatByCode(code_);
  formatName_ =
      settings.ReadString(kSelectedFormatSection, kFormatNameKey, entry ? entry->DisplayName : "iPod Video MPEG-4");
  LoadFormat();
}

// Refills each choice list from the catalogue's view for code_: entries, enabled state and
// selection. Stored text goes into an editable list's edit field. For a fixed list whose stored
// text matches no entry, the text is kept in keptText_ so Ok can write it back unchanged.
void TfrmSettings::LoadFormat() {
  const TFormatSettingsView view = LoadFormatSettings(context_.Catalogue(), context_.Settings(), code_);
  for (TChoice choice : kAllChoices) {
    const TChoiceControl& control = view.Controls[choice];
    QComboBox* combo = choices_[choice];
    combo->clear();
    for (const std::string& entry : control.Entries) combo->addItem(QString::fromStdString(entry));
    // Shows every entry without scrolling, and at least one even for an empty list.
    combo->setMaxVisibleItems(std::max(1, combo->count()));
    combo->setEnabled(control.Enabled);
    SelectEntry(combo, control.Selected);
    // Kept text from the previously loaded format is dropped first, so it never carries over.
    keptText_[choice].reset();
    if (!control.Text) continue;
    if (combo->isEditable()) {
      combo->setEditText(QString::fromStdString(*control.Text));
    } else if (control.Selected < 0) {
      keptText_[choice] = control.Text;
    }
  }
  zoom_->setEnabled(view.VideoEnabled);
  if (view.ZoomEntry) SelectEntry(zoom_, *view.ZoomEntry);
  deinterlace_->setEnabled(view.VideoEnabled);
  deinterlace_->setCurrentIndex(DeinterlaceEntry(ReadDeinterlaceChoice(context_.Settings(), code_)));
  video_->setEnabled(view.VideoEnabled);
  audio_->setEnabled(view.AudioEnabled);
  const TLoudnessChoice loudness = ReadLoudnessChoice(context_.Settings(), code_);
  loudness_->setChecked(loudness.On);
  loudnessTarget_->setValue(loudness.TargetLufs);
  loudnessTarget_->setEnabled(loudness.On);
  // The modern formats fit pictures by their frame size choices alone.
  if (code_ >= 100) zoom_->setEnabled(false);
  LoadRateControl();
}

// Shows the rate control row only when the catalogue lists modes for the format, and grows the
// window to fit. A stored mode that is not listed falls back to the first entry, and a size that
// is not a number falls back to 100 MB. A stored speed that is not listed leaves no speed
// selected.
void TfrmSettings::LoadRateControl() {
  const TRateControlCatalogue rate = ReadRateControlCatalogue(context_.Catalogue(), code_);
  const bool offered = !rate.Modes.empty();
  rate_->setVisible(offered);
  setFixedSize(kWindowWidth, kWindowHeight + (offered ? kRateControlHeight : 0));
  if (!offered) return;
  const TRateControlChoice choice = ReadRateControlChoice(context_.Catalogue(), context_.Settings(), code_);
  rateMode_->clear();
  for (const std::string& mode : rate.Modes) rateMode_->addItem(QString::fromStdString(mode));
  rateMode_->setCurrentIndex(std::max(0, rateMode_->findText(QString::fromStdString(RateControlDisplay(choice.Mode)))));
  quality_->setRange(rate.QualityMin, rate.QualityMax);
  quality_->setValue(WholeOr(choice.Quality, rate.QualityDefault));
  double megabytes = 0;
  size_->setValue(IsNumber(choice.SizeMB, &megabytes) ? megabytes : 100);
  speed_->clear();
  for (const std::string& speed : rate.Speeds) speed_->addItem(QString::fromStdString(speed));
  speed_->setEnabled(!rate.Speeds.empty());
  speed_->setCurrentIndex(speed_->findText(QString::fromStdString(choice.Speed)));
  ShowRateMode();
}

// Only the value the chosen mode uses can be edited; the bit rate is the video group's own.
void TfrmSettings::ShowRateMode() {
  // The display text is turned back into the stored value before comparing with "quality" and
  // "size"; other modes enable neither box.
  const std::string mode = RateControlValue(rateMode_->currentText().toStdString());
  quality_->setEnabled(mode == "quality");
  size_->setEnabled(mode == "size");
}

void TfrmSettings::OnFormatPicked(int code, const QString& name) {
  // Picking the same format again is ignored, so unsaved edits survive. Any other pick reloads
  // every control from the stored settings for the new code, dropping edits made for the previous
  // one.
  if (code == code_ && name.toStdString() == formatName_) return;
  code_ = code;
  formatName_ = name.toStdString();
  LoadFormat();
}

// Sets every control to the catalogue's defaults for code_ but saves nothing until Ok. The rate
// control is reset only while its row is shown, with quality falling back to its minimum.
void TfrmSettings::OnDefault() {
  const TPerChoice<int> defaults = ReadDefaultSelections(context_.Catalogue(), code_);
  for (TChoice choice : kAllChoices) {
    SelectEntry(choices_[choice], defaults[choice]);
    keptText_[choice].reset();
  }
  zoom_->setCurrentIndex(0);
  deinterlace_->setCurrentIndex(0);
  loudness_->setChecked(false);
  loudnessTarget_->setValue(DefaultLoudnessTarget(code_));
  if (!rate_->isVisible()) return;
  const TRateControlChoice rate = DefaultRateControlChoice(context_.Catalogue(), code_);
  rateMode_->setCurrentIndex(std::max(0, rateMode_->findText(QString::fromStdString(RateControlDisplay(rate.Mode)))));
  quality_->setValue(WholeOr(rate.Quality, quality_->minimum()));
  size_->setValue(100);
  speed_->setCurrentIndex(speed_->findText(QString::fromStdString(rate.Speed)));
}

void TfrmSettings::OnOk() {
  // The four typed values are checked in order, and Ok stops at the first that fails, leaving
  // focus on it.
  for (TChoice choice : {TChoice::VideoSize, TChoice::VideoBitRate, TChoice::SampleRate, TChoice::AudioBitRate}) {
    if (!CheckValue(choice)) return;
  }
  TUserChoices choices;
  choices.Code = code_;
  choices.FormatName = formatName_;
  for (TChoice choice : kAllChoices) {
    const QComboBox* combo = choices_[choice];
    std::vector<std::string> entries;
    for (int i = 0; i < combo->count(); ++i) entries.push_back(combo->itemText(i).toStdString());
    // For editable lists, the typed text is saved with the entry EntryForText finds for it.
    if (combo->isEditable()) {
      choices.Text[choice] = TextOf(combo);
      choices.Index[choice] = EntryForText(entries, combo->currentIndex(), choices.Text[choice]);
      continue;
    }
    choices.Index[choice] = combo->currentIndex();
    // With nothing selected in a fixed list, the text kept by LoadFormat is written back, or ""
    // when none was kept.
    choices.Text[choice] = combo->currentIndex() >= 0 ? TextOf(combo) : keptText_[choice].value_or("");
  }
  choices.ZoomEntry = zoom_->currentIndex();
  if (rate_->isVisible()) {
    // The size is formatted with %g, so 100.0 becomes "100" and 12.5 stays "12.5".
    choices.RateControl = TRateControlChoice{RateControlValue(rateMode_->currentText().toStdString()),
                                             std::to_string(quality_->value()), Format("%g", size_->value()),
                                             speed_->currentText().toStdString()};
  }
  choices.Loudness = TLoudnessChoice{loudness_->isChecked(), loudnessTarget_->value()};
  choices.Groups = picker_->GroupStates();
  try {
    IniFile settings = context_.Settings();
    SaveUserChoices(settings, context_.Catalogue(), choices);
    // Deinterlace goes into the format's own section; a negative index is taken as the first
    // choice.
    settings.WriteString(FormatSectionName(code_), kDeinterlaceKey, kDeinterlaceChoices[std::max(0, deinterlace_->currentIndex())]);
  } catch (const std::exception& e) {
    // What was written before the fault stays; the window stays open to put it right.
    context_.Prompt.Message("", e.what(), TMessageIcon::Error);
    return;
  }
  // Emitted only after every write succeeded.
  emit Saved(outputFormat_->currentIndex());
  accept();
}

// Returns true when there is nothing to judge: during another check, for a disabled list or for a
// fixed list. Otherwise the check either corrects the text with a warning, or shows a message and
// selects the second entry when there is one. checking_ stops focus changes caused by the message
// box from starting a nested check. Failing always returns false, so Ok stops and the user sees
// the result before pressing again.
bool TfrmSettings::CheckValue(TChoice choice) {
  QComboBox* combo = choices_[choice];
  if (checking_ || !combo->isEnabled() || !combo->isEditable()) return true;
  // What the catalogue lists is valid as it stands ("1080p" is a limit, not width by height).
  if (combo->findText(combo->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) return true;
  const TLeaveCheck check = CheckText(choice, TextOf(combo));
  if (check.Valid) return true;
  checking_ = true;
  if (check.Corrected) {
    context_.Prompt.Message(kInputErrorCaption, check.Message, TMessageIcon::Warning);
    combo->setEditText(QString::fromStdString(*check.Corrected));
  } else {
    context_.Prompt.Message("", check.Message, TMessageIcon::None);
    if (combo->count() > 1) combo->setCurrentIndex(1);
  }
  combo->setFocus(Qt::OtherFocusReason);
  checking_ = false;
  return false;
}

// Returns true to swallow the key. A frame size key is judged against the text left after the
// typed character replaces any selection: with "320x240" fully selected, the remaining text is
// empty. Other editable lists take only numeric keys, with a message and a beep otherwise.
bool TfrmSettings::FilterKey(TChoice choice, QComboBox* combo, const QString& typed) {
  const char32_t key = typed.toUcs4().value(0);
  if (choice == TChoice::VideoSize) {
    QString remaining = combo->lineEdit()->text();
    if (combo->lineEdit()->hasSelectedText()) {
      remaining.remove(combo->lineEdit()->selectionStart(), combo->lineEdit()->selectedText().size());
    }
    if (FrameSizeKeyAccepted(remaining.toStdString(), key)) return false;
    context_.Prompt.Beep();
    return true;
  }
  if (NumericKeyAccepted(key)) return false;
  context_.Prompt.Message("", kNumericalMessage, TMessageIcon::None);
  context_.Prompt.Beep();
  return true;
}

// Matches either the list or its line edit, so events from both reach the same choice.
std::optional<TChoice> TfrmSettings::ChoiceOf(const QObject* object) const {
  for (TChoice choice : kAllChoices) {
    const QComboBox* combo = choices_[choice];
    if (!combo) continue;  // still being built
    if (object == combo || (combo->lineEdit() && object == combo->lineEdit())) return choice;
  }
  return std::nullopt;
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  const std::optional<TChoice> choice = ChoiceOf(watched);
  // Only editable choice lists are filtered; everything else goes to the default handling.
  if (!choice || !IsEditableChoice(*choice)) return QDialog::eventFilter(watched, event);
  QComboBox* combo = choices_[*choice];

  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    // Only characters are judged: editing keys, shortcuts and Enter pass.
    const bool character = !typed.isEmpty() && typed.at(0) >= QChar(0x20) && typed.at(0) != QChar(0x7F) &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    return character && FilterKey(*choice, combo, typed);
  }

  // Focus leaving for the list's own drop-down, to another window, or during a check does not
  // trigger a check.
  if (event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || checking_) return false;
    const QWidget* next = QApplication::focusWidget();
    // Leaving for Cancel throws the value away; there is nothing to check.
    if (next && (next == combo || next->objectName() == "btnCancel" || next->parentWidget() == combo)) return false;
    // The check is deferred to the next pass of the event loop, after the focus change completes.
    // It runs only if the window is still showing.
    QTimer::singleShot(0, this, [this, c = *choice] {
      if (isVisible()) CheckValue(c);
    });
  }
  // Focus and other events are passed on, never consumed.
  return QDialog::eventFilter(watched, event);
}

}  // namespace quillon
