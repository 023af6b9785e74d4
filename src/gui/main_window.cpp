/*
 * The main window holds the file list with its model and view, the preview pane, the output group
 * and a hidden audio format box, and runs batches through a TBatchSession built on the engine, the
 * list and the progress window. Row changes pass through the model, whose reset and data signals
 * schedule a save of the list. Format and folder changes go through ListChanged and
 * RefreshDestinations, which rebuild the run settings from the controls. Layout, settings and the
 * saved list are restored on the first show and saved on close. While a batch runs, adding,
 * removing and the editing windows return early, and closing or a signal cancels the batch first.
 */
#include "gui/main_window.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/apply_to_all.h"
#include "app/files_at_once.h"
#include "app/job_builder.h"
#include "app/run_settings.h"
#include "app/settings.h"
#include "formats/format_list.h"
#include "gui/about_window.h"
#include "gui/application.h"
#include "gui/crop_window.h"
#include "gui/desktop_notifier.h"
#include "gui/drop_scan.h"
#include "gui/file_info_window.h"
#include "gui/files_view.h"
#include "gui/format_picker.h"
#include "gui/format_settings_window.h"
#include "gui/output_group.h"
#include "gui/preference_window.h"
#include "gui/preview_pane.h"
#include "gui/progress_window.h"
#include "gui/skins.h"
#include "gui/trim_window.h"
#include "gui/watermark_window.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace quillon {

namespace {

// The designed size: it becomes the minimum size, and a stored size smaller than it is ignored.
constexpr int kWidth = 760;
constexpr int kHeight = 512;

// Items of the hidden audio format box; the stored "OutPutFormat" setting is an index into this
// list, so its order matters.
const char* const kAudioFormats[] = {"WAV - Waveform Audio (*.wav)",     "WMA - Windows Meida Audio (*.wma)",
                                     "M4A MPEG-4 Audio (*.m4a)",         "MP3 MPEG Layer-3 Audio (*.mp3)",
                                     "AAC Advenced Audio Codec (*.aac)", "OGG Vorbis Audio Codec (*.ogg)"};

// Whether one of the program's windows has the keyboard: the user is with it, not in another
// program.
bool ProgramHasFocus() {
  const QWindow* focus = QGuiApplication::focusWindow();
  // No focus window means another program has the keyboard.
  if (!focus) return false;
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [focus](const QWidget* w) { return w->windowHandle() == focus; });
}

}  // namespace

TfrmMain::TfrmMain(const TWindowContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
  setObjectName("frmMain");
  setWindowTitle(QString::fromStdString(context_.Global.AppTitle()));
  ApplySkin(context_.Settings().ReadInteger(kSettingsSection, "skinIndex", 0));
  BuildControls();
  BuildMenus();
  // The progress window must exist before the session, which is built on it; it is then attached
  // to that session.
  progress_ = new TfrmProgress(context_, this);
  session_ = std::make_unique<TBatchSession>(engine_, list_, *progress_, context_.Prompt, context_.Shell);
  progress_->Attach(session_.get());
  progress_->RowChanged = [this](int row) { model_->RowChanged(row); };
  connect(progress_, &TfrmProgress::Ended, this, Guarded([this] { OnBatchEnded(); }));
  notifier_ = new TDesktopNotifier(context_.Shell, this);
  // Where the user was when the batch last saw the focus move: a progress window that closes
  // itself at the end takes the focus away with it.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
    // Only tracked while a batch runs; OnBatchEnded reads it to decide on a desktop notice.
    if (session_->State() != bsIdle) focusedDuringBatch_ = ProgramHasFocus();
  });
  // A failed load is not an error yet: Add and Play try again and say why.
  if (!engine_.LoadLibraries(LibraryFolderPath())) Log(QString::fromStdString(engine_.LastError()));
}

TfrmMain::~TfrmMain() {
  // A list save still waiting on its timer is written before the window goes.
  if (saveTimer_->isActive()) SaveListNow();
}

void TfrmMain::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName("pnlMain");
  model_ = new TFilesModel(list_, this);
  view_ = new TFilesView(list_, *model_, central);
  preview_ = new TPreviewPane(context_, central);
  output_ = new TOutputGroup(context_, central);
  audioFormat_ = new QComboBox(central);
  audioFormat_->setObjectName("cbOutputFormat");
  // The audio format box and the log stay hidden; they hold a setting and messages without being
  // shown.
  audioFormat_->hide();
  log_ = new QPlainTextEdit(central);
  log_->setObjectName("mmoLog");
  log_->setReadOnly(true);
  log_->hide();

  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setObjectName("splMain");
  splitter_->setHandleWidth(6);
  // Neither pane can be dragged down to nothing.
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(view_);
  splitter_->addWidget(preview_);
  // A wider window widens the list; the preview grows by the splitter.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(6);
  layout->addWidget(splitter_, 1);
  BuildScanLine(central);
  layout->addWidget(scanLine_);
  layout->addWidget(output_);
  setCentralWidget(central);

  connect(view_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowContextMenu(view_->viewport()->mapToGlobal(at)); });
  connect(view_, &QAbstractItemView::doubleClicked, this, Guarded([this] {
            // A double-click plays only when a row is selected.
            if (list_.Selected() >= 0) PlayPreview();
          }));
  connect(view_, &TFilesView::CheckToggled, this, Guarded([this] { RefreshDestinations(); }));
  connect(view_, &TFilesView::FilesDropped, this,
          [this](const std::vector<std::string>& paths) { Guarded([&] { AddDropped(paths); })(); });
  // Every change of the rows passes through the model: each one reaches the saved list.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { ScheduleListSave(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { ScheduleListSave(); });
  connect(view_, &TFilesView::PlayRequested, this, Guarded([this] { PlayPreview(); }));
  connect(preview_, &TPreviewPane::PlayRequested, this, Guarded([this] { PlayPreview(); }));
  connect(preview_, &TPreviewPane::Log, this, &TfrmMain::Log);
  connect(output_, &TOutputGroup::FormatChanged, this, Guarded([this] { ListChanged(); }));
  connect(output_, &TOutputGroup::FolderChanged, this, Guarded([this] { ListChanged(); }));
  connect(output_, &TOutputGroup::SettingsRequested, this, Guarded([this] { ShowFormatSettings(); }));
  connect(output_, &TOutputGroup::StartRequested, this, Guarded([this] { StartBatch(); }));
  connect(audioFormat_, &QComboBox::currentIndexChanged, this, [this](int index) {
    Guarded([&] {
      // Filling the box in FirstShow changes its index before the stored one is applied; writing
      // only after the first show keeps that from overwriting the setting. An index of -1 means no
      // choice and is never written.
      if (firstShown_ && index >= 0) context_.Settings().WriteInteger(kSettingsSection, "OutPutFormat", index);
    })();
  });
}

void TfrmMain::showEvent(QShowEvent* event) {
  // Everything read from the settings is read once, on the first show.
  if (!firstShown_) FirstShow();
  QMainWindow::showEvent(event);
}

void TfrmMain::FirstShow() {
  RestoreLayout();
  view_->setFocus();
  const IniFile settings = context_.Settings();
  for (const char* entry : kAudioFormats) audioFormat_->addItem(entry);
  const int audioIndex = settings.ReadInteger(kSettingsSection, "OutPutFormat", 0);
  // A stored index outside the list selects nothing rather than a neighbouring entry.
  audioFormat_->setCurrentIndex(audioIndex >= 0 && audioIndex < audioFormat_->count() ? audioIndex : -1);
  output_->LoadSettings();
  preview_->LoadSettings();
  context_.Global.SetAppVersion(TGlobalObject::GetFileVersionText());
  // The title gets the version only once it is known here.
  setWindowTitle(QString::fromStdString(context_.Global.AppTitle() + context_.Global.AppVersion()));
  firstShown_ = true;
  // Before the command line's files, which come after the restored rows.
  RestoreSavedList();
}

namespace {

std::vector<int> ReadIntegers(const IniFile& settings, const char* key) {
  std::vector<int> values;
  for (const QString& part : QString::fromStdString(settings.ReadString(kSettingsSection, key, "")).split(',')) {
    bool ok = false;
    const int value = part.trimmed().toInt(&ok);
    // Any part that is not a number empties the whole result: "120,abc" gives nothing, and so does
    // an empty setting, because splitting it gives one empty part.
    if (!ok) return {};
    values.push_back(value);
  }
  return values;
}

std::string JoinIntegers(const std::vector<int>& values) {
  std::string text;
  // Example: {120, 80} gives "120,80".
  for (int value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
  return text;
}

}  // namespace

void TfrmMain::RestoreLayout() {
  // The designed size is the least the controls are laid out for.
  setMinimumSize(kWidth, kHeight);
  const IniFile settings = context_.Settings();
  // By default, the designed size centred on the window's screen.
  QRect area(0, 0, kWidth, kHeight);
  QScreen* screen = this->screen();
  if (screen) area.moveCenter(screen->availableGeometry().center());
  const int width = settings.ReadInteger(kSettingsSection, "MainWidth", 0);
  const int height = settings.ReadInteger(kSettingsSection, "MainHeight", 0);
  // A stored size is used only if both sides reach the designed size; it is then limited to the
  // screen but never below the minimum.
  if (width >= kWidth && height >= kHeight) {
    area.setSize(QSize(width, height));
    if (screen) area.setSize(area.size().boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize()));
    const QPoint stored(settings.ReadInteger(kSettingsSection, "MainLeft", area.left()),
                        settings.ReadInteger(kSettingsSection, "MainTop", area.top()));
    // A place on a screen that has gone since is not used: the window would open out of sight.
    bool seen = false;
    for (QScreen* each : QGuiApplication::screens()) {
      // The stored rectangle, shrunk by 40 pixels on each side, must still meet some screen. A
      // window that overlaps a screen by only 30 pixels fails this and is centred instead.
      seen = seen || each->availableGeometry().intersects(QRect(stored, area.size()).adjusted(40, 40, -40, -40));
    }
    if (seen) area.moveTopLeft(stored);
    else if (screen) area.moveCenter(screen->availableGeometry().center());
  }
  resize(area.size());
  move(area.topLeft());
  if (settings.ReadBool(kSettingsSection, "MainMaximized", false)) setWindowState(windowState() | Qt::WindowMaximized);

  view_->SetColumnWidths(ReadIntegers(settings, "ListColumnWidths"));
  const std::vector<int> split = ReadIntegers(settings, "MainSplitter");
  // Splitter sizes are applied only when there are exactly two, both positive.
  if (split.size() == 2 && split[0] > 0 && split[1] > 0) splitter_->setSizes({split[0], split[1]});
}

void TfrmMain::SaveLayout() {
  IniFile settings = context_.Settings();
  // The size to come back to from a maximised window is its normal one.
  const QRect normal = isMaximized() ? normalGeometry() : geometry();
  settings.WriteInteger(kSettingsSection, "MainLeft", normal.left());
  settings.WriteInteger(kSettingsSection, "MainTop", normal.top());
  settings.WriteInteger(kSettingsSection, "MainWidth", normal.width());
  settings.WriteInteger(kSettingsSection, "MainHeight", normal.height());
  settings.WriteBool(kSettingsSection, "MainMaximized", isMaximized());
  const QList<int> split = splitter_->sizes();
  settings.WriteString(kSettingsSection, "MainSplitter", JoinIntegers({split.begin(), split.end()}));
  settings.WriteString(kSettingsSection, "ListColumnWidths", JoinIntegers(view_->ColumnWidths()));
}

void TfrmMain::Log(const QString& line) { log_->appendPlainText(line); }

// The keys reach the commands whatever the controls' enabling: rows stay put while a batch runs.
bool TfrmMain::Idle() const { return !session_ || session_->State() == bsIdle; }

void TfrmMain::AddFiles() {
  if (!Idle()) return;
  // The libraries are loaded again on each Add; a failure also drops a pending play-after-add.
  if (!engine_.LoadLibraries(LibraryFolderPath())) {
    playAfterAdd_ = false;
    Log(QString::fromStdString(engine_.LastError()));
    context_.Prompt.Message("", engine_.LastError(), TMessageIcon::Warning);
    return;
  }
  std::string start = addFolder_;
  // The dialog starts in the last folder files were picked from, or else the folder of the last
  // row.
  if (start.empty() && list_.Count() > 0) start = ExtractFilePath(list_.Row(list_.Count() - 1).Caption);
  const std::vector<std::string> picked = context_.Prompt.ChooseFiles(start);
  if (!picked.empty()) addFolder_ = ExtractFilePath(picked.front());
  if (picked.empty()) {
    // A later Add should not start the preview that this one was asked for.
    playAfterAdd_ = false;
    return;
  }
  AddPaths(picked);
}

void TfrmMain::AddPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> rejected;
  TRunSettings run = RunSettingsFromControls();
  const int added = list_.AddFiles(paths, engine_, LibraryFolderPath(), run, context_.Prompt, &rejected);
  // The buttons are enabled only when something was added; the model reloads either way.
  if (added > 0) {
    startButton_->setEnabled(true);
    removeButton_->setEnabled(true);
    clearButton_->setEnabled(true);
  }
  model_->Reload();
  if (!rejected.empty()) {
    std::string text = "These files cannot be added:";
    for (const std::string& line : rejected) text += "\n" + line;
    context_.Prompt.Message("", text, TMessageIcon::Warning);
  }
  // The flag set by PlayPreview on an empty list is consumed here, whether or not any file was
  // added.
  if (playAfterAdd_) {
    playAfterAdd_ = false;
    if (added > 0) PlayPreview();
  }
}

void TfrmMain::RemoveSelected() {
  if (!Idle() || list_.Selected() < 0) return;
  list_.RemoveRows(view_->SelectedRows());
  // With no rows left, the preview has nothing to show.
  if (list_.Count() == 0) preview_->Stop();
  ListChanged();
}

void TfrmMain::ClearAll() {
  if (list_.Count() == 0) return;
  list_.ClearAll(engine_);
  preview_->Stop();
  ListChanged();
}

TRunSettings TfrmMain::RunSettingsFromControls() const {
  TRunChoices choices;
  // The format comes from the name the picker shows; a name not in the format list leaves the
  // settings' own format.
  if (const TFormatEntry* shown = FindFormatByName(output_->Picker()->FormatName().toStdString())) {
    choices.FormatCode = shown->Code;
  }
  // An empty folder in the output group leaves the folder from the settings.
  if (const std::string folder = output_->Folder(); !folder.empty()) choices.OutputFolder = folder;
  TRunSettings run = ReadRunSettings(context_.Settings(), context_.Catalogue(), choices);
  run.StoreFallbackFolder = true;
  return run;
}

// The rows, the format or the folder changed: every row names what the next batch would write.
void TfrmMain::ListChanged() {
  list_.ShowNextNames();
  RefreshDestinations();
}

// A row that names what the last batch wrote for it keeps doing so.
void TfrmMain::RefreshDestinations() {
  TRunSettings run = RunSettingsFromControls();
  list_.RefreshDestinations(run, context_.Prompt);
  output_->ShowFolder(run.OutputFolder);
  model_->Reload();
}

void TfrmMain::PlayPreview() {
  // A paused preview resumes instead of reopening.
  if (preview_->State().Paused()) {
    preview_->ResumePlayback();
    return;
  }
  if (!preview_->EnsureLibraries()) return;
  if (list_.Count() == 0) {
    // With no rows, the file dialog opens and AddPaths plays the first added file afterwards.
    playAfterAdd_ = true;
    AddFiles();
    return;
  }
  if (list_.Selected() < 0) {
    list_.Select(0);
    view_->ShowSelection();
  }
  preview_->Open(list_.Row(list_.Selected()).Caption);
}

void TfrmMain::StartBatch() {
  if (!session_ || session_->State() != bsIdle) return;
  preview_->Stop();
  // What the controls show is what the batch does, whatever another writer stored meanwhile.
  TRunSettings run = RunSettingsFromControls();
  int checked = 0;
  for (int row = 0; row < list_.Count(); ++row) checked += list_.Row(row).Checked ? 1 : 0;
  // No more lines in the progress window than files to convert.
  const int filesAtOnce = std::clamp(FilesAtOnceFor(ReadFilesAtOnce(run.Settings), run.Threads), 1, std::max(1, checked));
  // The codec threads are worked out again for that number of files at once.
  run.Threads = CodecThreadsFor(run.Threads, filesAtOnce);
  progress_->Prepare(filesAtOnce);
  // Problems found in the settings are shown before the batch starts, but they do not stop it.
  if (!run.Problems.empty()) {
    std::string text;
    for (const std::string& problem : run.Problems) text += (text.empty() ? "" : "\n") + problem;
    context_.Prompt.Warning(text);
  }
  const bool started = session_->Start(run, filesAtOnce);
  output_->ShowFolder(session_->OutputFolder());
  // Rows that could not be queued show why.
  model_->Reload();
  // Even a batch that did not start shows the progress window.
  if (!started) {
    progress_->Run();
    return;
  }
  EnableToolButtons(false);
  // Input stays disabled while Run is in progress; the tool buttons are enabled again only in
  // OnBatchEnded.
  EnableInput(false);
  focusedDuringBatch_ = ProgramHasFocus();
  progress_->Run();
  EnableInput(true);
  if (closeAfterBatch_) {
    // The close is left to the event loop; after a signal the loop is also ended so that exec
    // returns in main.
    QTimer::singleShot(0, this, [this] {
      close();
      if (signalled_) QApplication::quit();
    });
  }
}

void TfrmMain::OnBatchEnded() {
  EnableToolButtons(true);
  // The desktop notice appears only when the user was not in the program.
  if (!focusedDuringBatch_) notifier_->BatchEnded(session_->Outcome());
  // The rows name what the batch wrote until the list, the format or the folder changes.
  RefreshDestinations();
  ScanFinished();
}

void TfrmMain::EnableInput(bool enabled) {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Only direct children that are not windows, so dialogs parented to this window keep their
    // state.
    if (!child->isWindow()) child->setEnabled(enabled);
  }
}

// The program ends even with a box or another window open over this one.
void TfrmMain::CloseForSignal() {
  signalled_ = true;
  // While a batch runs, it is cancelled and the window closes at the end of StartBatch; main reads
  // stoppedBySignal_ to return 1.
  if (session_ && session_->State() != bsIdle) {
    stoppedBySignal_ = true;
    closeAfterBatch_ = true;
    progress_->CancelAndClose();
    return;
  }
  // Boxes and windows waiting for an answer go first: their own loops would hold the program.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
  }
  close();
  QApplication::quit();
}

void TfrmMain::EnableToolButtons(bool enabled) {
  for (QToolButton* button : {addButton_, removeButton_, clearButton_, startButton_}) button->setEnabled(enabled);
  output_->StartButton()->setEnabled(enabled);
}

// The settings window is created once and reused. On Saved, the audio index is taken over, the
// picker refills its formats, and the rows show their next names.
void TfrmMain::ShowFormatSettings() {
  if (!settingsWindow_) {
    settingsWindow_ = new TfrmSettings(context_, this);
    connect(settingsWindow_, &TfrmSettings::Saved, this, [this](int outputFormatIndex) {
      audioFormat_->setCurrentIndex(outputFormatIndex);
      output_->Picker()->Fill();
      Guarded([this] { ListChanged(); })();
    });
  }
  settingsWindow_->exec();
}

void TfrmMain::ShowPreferences() {
  if (!preferenceWindow_) preferenceWindow_ = new TfrmPreference(context_, this);
  preferenceWindow_->exec();
}

void TfrmMain::ShowFileInfo() {
  // Nothing happens when the row commands are disabled.
  if (!list_.RowCommandsEnabled()) return;
  if (!fileInfoWindow_) fileInfoWindow_ = new TfrmFileInfo(context_, this);
  fileInfoWindow_->Exec(list_.Row(list_.Selected()));
}

void TfrmMain::ShowHelp() {
  // The help is looked for beside the executable first, then in the shared documentation folder
  // above it.
  const std::string candidates[] = {ExecutableFolder() + "README.md", ExecutableFolder() + "../share/doc/quillon/README.md"};
  for (const std::string& candidate : candidates) {
    if (FileExists(candidate)) {
      context_.Shell.OpenDocument(candidate);
      return;
    }
  }
  context_.Prompt.Message("", "The help file cannot be found. It was looked for as:\n" + candidates[0] + "\n" + candidates[1],
                          TMessageIcon::Warning);
}

void TfrmMain::ShowAbout() {
  TfrmAbout about(context_.Global, this);
  about.exec();
}

int TfrmMain::EditedRow() {
  if (!Idle()) return -1;
  // The preview is stopped before a row is edited, and the first row is selected when none is.
  preview_->Stop();
  if (list_.Count() == 0) return -1;
  if (list_.Selected() < 0) {
    list_.Select(0);
    view_->ShowSelection();
  }
  return list_.Selected();
}

void TfrmMain::RowEdited(int row) { model_->RowChanged(row); }

namespace {

// "Apply to all selected rows" is offered for a selection of several rows, unticked each time.
void OfferApplyToAll(QWidget& window, const std::vector<int>& rows) {
  auto* box = window.findChild<QCheckBox*>("ckApplyToAll");
  // Windows without the box are left as they are.
  if (!box) return;
  box->setChecked(false);
  box->setVisible(rows.size() > 1);
}

bool ApplyToAllTicked(const QWidget& window) {
  const auto* box = window.findChild<QCheckBox*>("ckApplyToAll");
  // A hidden box counts as unticked, even if it is checked.
  return box && !box->isHidden() && box->isChecked();
}

}  // namespace

// Each editing window works on a copy of the row's record; only OK writes it back.
template <class TWindow>
void TfrmMain::EditInNewWindow(TApplyEdit apply) {
  const int row = EditedRow();
  if (row < 0) return;
  const std::vector<int> rows = view_->SelectedRows();
  const TListRow& entry = list_.Row(row);
  TWindow window(context_, entry.Caption, *entry.Record, entry.Facts, this);
  OfferApplyToAll(window, rows);
  // editingWindow_ points at this local window only while exec runs.
  editingWindow_ = &window;
  const bool accepted = window.exec() == QDialog::Accepted;
  editingWindow_ = nullptr;
  if (!accepted) return;
  list_.CommitRecord(row, window.Record());
  RowEdited(row);
  if (!ApplyToAllTicked(window)) return;
  for (int other : rows) {
    // Rows past the end of the list and the edited row itself are skipped; apply gets the edited
    // record and the facts of both rows.
    if (other == row || other >= list_.Count()) continue;
    TlvFilesRecord record = list_.RecordCopy(other);
    apply(window.Record(), list_.Row(row).Facts, record, list_.Row(other).Facts);
    list_.CommitRecord(other, record);
    RowEdited(other);
  }
}

void TfrmMain::OpenCropWindow() { EditInNewWindow<TfrmCrop>(&ApplyCrop); }

void TfrmMain::OpenTrimWindow() {
  const int row = EditedRow();
  if (row < 0) return;
  // The trim window is created once and reused, unlike the other editing windows.
  if (!trimWindow_) trimWindow_ = new TfrmTrim(context_, this);
  const std::vector<int> rows = view_->SelectedRows();
  OfferApplyToAll(*trimWindow_, rows);
  TlvFilesRecord record = list_.RecordCopy(row);
  trimWindow_->SetCopying(CopiesPictures(RunSettingsFromControls().Job, record));
  if (!trimWindow_->Edit(list_.Row(row).Caption, record)) return;
  list_.CommitRecord(row, record, trimWindow_->ShownLengthUs());
  RowEdited(row);
  if (!ApplyToAllTicked(*trimWindow_)) return;
  std::string shorter;
  for (int other : rows) {
    if (other == row || other >= list_.Count()) continue;
    TlvFilesRecord copy = list_.RecordCopy(other);
    std::optional<int64_t> shownUs;
    // A row that ApplyTrim refuses keeps its trim and is named in the warning below.
    if (!ApplyTrim(record, copy, list_.Row(other).Facts, shownUs)) {
      shorter += "\n" + list_.Row(other).Caption;
      continue;
    }
    list_.CommitRecord(other, copy, shownUs);
    RowEdited(other);
  }
  if (!shorter.empty()) {
    context_.Prompt.Message("", "These files end before the trim starts; their trim is left as it was:" + shorter,
                            TMessageIcon::Warning);
  }
}

void TfrmMain::OpenEffectsWindow() { EditInNewWindow<TfrmWaterMark>(&ApplyEffects); }

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (session_ && session_->State() != bsIdle) {
    // The window closes once the batch has ended, or stays with the batch running.
    event->ignore();
    if (closeAfterBatch_ || context_.Prompt.Question("A conversion is running. Stop it and close Quillon?")) {
      closeAfterBatch_ = true;
      progress_->CancelAndClose();
    }
    return;
  }
  // Teardown order: the list, the picker's groups and the layout are saved first. The layout is
  // saved only after a first show, so defaults never overwrite it. The progress window is detached
  // before the session is destroyed, and the engine is stopped last.
  if (progress_->isVisible()) progress_->close();
  CancelScan();
  SaveListNow();
  try {
    output_->Picker()->SaveGroupStates();
    if (firstShown_) SaveLayout();
  } catch (const std::exception& e) {
    // Closing goes on: the state is only a convenience.
    Log(e.what());
  }
  preview_->Stop();
  progress_->Attach(nullptr);
  session_.reset();
  engine_.Stop(true);
  event->accept();
}

}  // namespace quillon
