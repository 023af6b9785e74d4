#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_session.h"
#include "app/conversion_list.h"
#include "engine/component.h"
#include "gui/window_context.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QDialog;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;

namespace quillon {

class TFilesModel;
class TFilesView;
class TOutputGroup;
class TPreviewPane;
class TfrmFileInfo;
class TfrmPreference;
class TDesktopNotifier;
class TfrmProgress;
class TfrmSettings;
class TfrmTrim;
class TDropScan;

// The main window ("TfrmMain"): menus, tool buttons, the conversion list, the preview pane and
// the output group, over the application layer. It owns the engine, the list, the batch session
// and the windows it opens. Split by feature: main_window.cpp (layout, the list's commands, the
// batch, closing), main_window_menus.cpp (menus, tool buttons, context menu, skins),
// files_view.*, preview_pane.*, output_group.*.
class TfrmMain : public QMainWindow {
  Q_OBJECT

public:
  explicit TfrmMain(const TWindowContext& context, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The list's commands.
  void AddFiles();  // the Add dialog
  // The files as the Add dialog would have returned them (the command line's files).
  void AddPaths(const std::vector<std::string>& paths);
  // Files and folders dropped on the list: folders with every media file under them. The files are
  // probed on a thread of their own while a line under the list shows how far it got and offers
  // Cancel; the rows come when it is done (main_window_list.cpp).
  void AddDropped(const std::vector<std::string>& paths);
  bool Scanning() const { return scan_ != nullptr; }
  void CancelScan();
  void RemoveSelected();
  void ClearAll();
  // Writes the saved list now if a change is waiting to be written.
  void SaveListNow();
  void StartBatch();
  void PlayPreview();
  // A request to end the program from outside (a signal): a running batch stops as Cancel stops
  // it, then the window closes. True once such a request stopped a batch.
  void CloseForSignal();
  bool StoppedBySignal() const { return stoppedBySignal_; }
  bool Signalled() const { return signalled_; }

  // The other windows.
  void ShowFormatSettings();
  void ShowPreferences();
  void ShowFileInfo();
  void ShowAbout();
  // The README that comes with the program: beside it in a build, under share/doc/quillon/ once
  // installed.
  void ShowHelp();
  void ApplySkinEntry(int index);

  // The editing windows (crop, trim, effects and watermarks) open from here.
  void OpenCropWindow();
  void OpenTrimWindow();
  void OpenEffectsWindow();

  const TWindowContext& Context() const { return context_; }
  TConversionList& List() { return list_; }
  TFilesView* FilesView() const { return view_; }
  TZAvuzuZAR& Engine() { return engine_; }
  TPreviewPane* Preview() const { return preview_; }
  TfrmProgress* ProgressWindow() const { return progress_; }
  TOutputGroup* Output() const { return output_; }
  // The windows made on first use; null until then.
  TfrmSettings* SettingsWindow() const { return settingsWindow_; }
  TfrmPreference* PreferenceWindow() const { return preferenceWindow_; }
  TfrmFileInfo* FileInfoWindow() const { return fileInfoWindow_; }
  TfrmTrim* TrimWindow() const { return trimWindow_; }
  // While an editing window made for one use is open (crop, effects), it is here.
  QDialog* EditingWindow() const { return editingWindow_; }
  QMenu* ContextMenu() const { return contextMenu_; }
  QSplitter* Splitter() const { return splitter_; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildControls();
  void BuildMenus();         // main_window_menus.cpp
  void EnableRowCommands();  // main_window_menus.cpp
  // main_window_list.cpp: the list kept on disk, and the scan of dropped files.
  void BuildScanLine(QWidget* parent);
  void RestoreSavedList();
  void ScheduleListSave();
  void ScanFinished();
  void EnableListButtons();
  void ShowContextMenu(const QPoint& at);
  void FirstShow();
  bool Idle() const;
  // The window's place and size, the splitter and the list's columns, as the user left them; the
  // designed layout when nothing usable is stored.
  void RestoreLayout();
  void SaveLayout();
  void ListChanged();
  // The run's settings as the controls show them: the folder field and the picked format over the
  // stored settings. The fallback folder is stored, as the folder field would store it.
  TRunSettings RunSettingsFromControls() const;
  void RefreshDestinations();
  void EnableToolButtons(bool running);
  // While the progress window is up the main window takes no input, but can still be closed.
  void EnableInput(bool enabled);
  void Log(const QString& line);
  void OnBatchEnded();
  // The row an editing window works on: the selected one, else the first, which gets selected;
  // -1 with an empty list. The preview stops: one playback at a time.
  int EditedRow();
  void RowEdited(int row);
  // The crop and effects windows; apply carries OK's record to the other selected rows when the
  // window's "Apply to all selected rows" is ticked.
  using TApplyEdit = void (*)(const TlvFilesRecord&, const TMediaFacts&, TlvFilesRecord&, const TMediaFacts&);
  template <class TWindow>
  void EditInNewWindow(TApplyEdit apply);

  TWindowContext context_;
  TZAvuzuZAR engine_;
  TConversionList list_;
  bool firstShown_ = false;
  bool playAfterAdd_ = false;
  std::string addFolder_;  // where the Add dialog was last used
  bool closeAfterBatch_ = false;
  bool stoppedBySignal_ = false;
  bool signalled_ = false;  // asked to close during a batch: close once it has ended

  TFilesModel* model_ = nullptr;
  TFilesView* view_ = nullptr;
  TPreviewPane* preview_ = nullptr;
  QSplitter* splitter_ = nullptr;  // "splMain": the list beside the preview
  TOutputGroup* output_ = nullptr;
  TfrmProgress* progress_ = nullptr;
  TDesktopNotifier* notifier_ = nullptr;
  bool focusedDuringBatch_ = true;  // the last the batch saw: one of the program's windows had the focus
  QComboBox* audioFormat_ = nullptr;  // the hidden "cbOutputFormat"
  QPlainTextEdit* log_ = nullptr;     // the hidden "mmoLog"
  TfrmSettings* settingsWindow_ = nullptr;
  TfrmPreference* preferenceWindow_ = nullptr;
  TfrmFileInfo* fileInfoWindow_ = nullptr;
  TfrmTrim* trimWindow_ = nullptr;
  QDialog* editingWindow_ = nullptr;

  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* skinMenu_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  QActionGroup* skins_ = nullptr;
  std::vector<QAction*> editRowActions_;     // the Edit menu's items that need a selected row
  std::vector<QAction*> contextRowActions_;  // the context menu's items but Add
  QToolButton* addButton_ = nullptr;
  QToolButton* removeButton_ = nullptr;
  QToolButton* clearButton_ = nullptr;
  QToolButton* startButton_ = nullptr;
  QToolButton* editButton_ = nullptr;

  // The saved list: written this long after a change, so a burst of changes is one write.
  QTimer* saveTimer_ = nullptr;
  std::string listPath_;
  bool listSaving_ = true;  // off once a list that could not be read could not be set aside
  bool saveFailureShown_ = false;
  QWidget* scanLine_ = nullptr;  // "pnlScan": the progress of a drop's probing, with Cancel
  QLabel* scanLabel_ = nullptr;
  std::unique_ptr<TDropScan> scan_;
  std::vector<std::string> pendingDrops_;  // dropped while scan_ ran: probed after it

  // Last: it lets go of the engine's events before the engine goes.
  std::unique_ptr<TBatchSession> session_;
};

}  // namespace quillon
