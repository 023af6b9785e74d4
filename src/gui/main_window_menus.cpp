// The main window's menus, tool buttons and the list's context menu, with their enabling.
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "app/settings.h"
#include "gui/application.h"
#include "gui/files_view.h"
#include "gui/main_window.h"
#include "gui/skins.h"

namespace quillon {

namespace {

// Adds an entry to the menu with its caption and object name, so the item can be found by name
// later; it is returned for the caller to connect or keep.
QAction* Item(QMenu* menu, const char* caption, const char* name) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  return action;
}

// A text-only button with a minimum width of 64, so short captions still get buttons of one width.
// Each call appends to the bar, so the order of the calls sets the order of the buttons from left
// to right.
QToolButton* ToolButton(QToolBar* bar, const char* caption, const char* name) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setMinimumWidth(64);
  bar->addWidget(button);
  return button;
}

}  // namespace

// Connects to model_ and view_'s selection model, so the list's model and view must exist before
// this runs.
void TfrmMain::BuildMenus() {
  fileMenu_ = menuBar()->addMenu("&File");
  fileMenu_->setObjectName("mnuFile");
  QAction* add = Item(fileMenu_, "&Add", "mnuAdd");
  add->setShortcut(QKeySequence::Open);
  connect(add, &QAction::triggered, this, Guarded([this] { AddFiles(); }));
  QAction* remove = Item(fileMenu_, "&Remove", "mnuRemove");
  // Shown here, taken by the list alone: Delete in a text field edits the field.
  remove->setShortcut(QKeySequence::Delete);
  // With a widget context the menu item's Delete acts only while the menu itself has the focus; a
  // Delete in the list goes through the view's own removeKey action further down.
  remove->setShortcutContext(Qt::WidgetShortcut);
  connect(remove, &QAction::triggered, this, Guarded([this] { RemoveSelected(); }));
  connect(Item(fileMenu_, "&Clear", "mnuClear"), &QAction::triggered, this, Guarded([this] { ClearAll(); }));
  connect(Item(fileMenu_, "&Start", "mnuStart"), &QAction::triggered, this, Guarded([this] { StartBatch(); }));
  fileMenu_->addSeparator();
  connect(Item(fileMenu_, "Se&ttings", "mnuSettings"), &QAction::triggered, this,
          Guarded([this] { ShowFormatSettings(); }));
  // Exit goes through close(), so closeEvent runs just as it does for the title bar's close
  // button.
  connect(Item(fileMenu_, "&Exit", "mnuExit"), &QAction::triggered, this, &QWidget::close);

  editMenu_ = menuBar()->addMenu("&Edit");
  editMenu_->setObjectName("mnuEdit");
  QAction* crop = Item(editMenu_, "&Crop", "mnuCrop");
  QAction* trim = Item(editMenu_, "&Trim", "mnuTrim");
  trim->setShortcut(Qt::Key_F2);
  // A doubled ampersand shows one literal ampersand in the caption instead of marking a mnemonic.
  QAction* effects = Item(editMenu_, "&Video Effect && Water Mark", "mnuEffects");
  editMenu_->addSeparator();
  QAction* checkAll = Item(editMenu_, "&Check All", "mnuCheckAll");
  QAction* uncheckAll = Item(editMenu_, "&Uncheck All", "mnuUncheckAll");
  QAction* reverse = Item(editMenu_, "&Reverse Check", "mnuReverseCheck");
  editMenu_->addSeparator();
  QAction* check = Item(editMenu_, "C&heck", "mnuCheck");
  QAction* uncheck = Item(editMenu_, "U&ncheck", "mnuUncheck");
  // All eight Edit items, the check commands included, are enabled or disabled together by
  // EnableRowCommands.
  editRowActions_ = {crop, trim, effects, checkAll, uncheckAll, reverse, check, uncheck};
  connect(crop, &QAction::triggered, this, Guarded([this] { OpenCropWindow(); }));
  connect(trim, &QAction::triggered, this, Guarded([this] { OpenTrimWindow(); }));
  connect(effects, &QAction::triggered, this, Guarded([this] { OpenEffectsWindow(); }));
  // Turns a no-argument member of TConversionList into a guarded slot that runs it on list_, then
  // calls RefreshDestinations as every check command does.
  const auto checks = [this](void (TConversionList::*operation)()) {
    return Guarded([this, operation] {
      (list_.*operation)();
      RefreshDestinations();
    });
  };
  connect(checkAll, &QAction::triggered, this, checks(&TConversionList::CheckAll));
  connect(uncheckAll, &QAction::triggered, this, checks(&TConversionList::UncheckAll));
  connect(reverse, &QAction::triggered, this, checks(&TConversionList::ReverseCheck));
  // The flag is captured by value; the selected rows are read when the item is triggered, not when
  // it is connected.
  const auto checkPicked = [this](bool checked) {
    return Guarded([this, checked] {
      list_.SetChecked(view_->SelectedRows(), checked);
      RefreshDestinations();
    });
  };
  connect(check, &QAction::triggered, this, checkPicked(true));
  connect(uncheck, &QAction::triggered, this, checkPicked(false));
  // Enabling is worked out again each time the Edit menu opens, so it matches the list at that
  // moment.
  connect(editMenu_, &QMenu::aboutToShow, this, Guarded([this] { EnableRowCommands(); }));
  // The keys reach the row commands without opening a menu, so their enabling follows the list.
  connect(model_, &QAbstractItemModel::modelReset, this, Guarded([this] { EnableRowCommands(); }));
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          Guarded([this] { EnableRowCommands(); }));
  // Owned by the view and added to it, so with a widget-with-children context Delete fires while
  // the list or one of its child widgets has the focus.
  auto* removeKey = new QAction("Remove", view_);
  removeKey->setObjectName("actRemoveKey");
  removeKey->setShortcut(QKeySequence::Delete);
  removeKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  view_->addAction(removeKey);
  connect(removeKey, &QAction::triggered, this, Guarded([this] { RemoveSelected(); }));
  auto* selectAll = new QAction("Select All", view_);
  selectAll->setObjectName("actSelectAll");
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  view_->addAction(selectAll);
  // Not guarded; with an empty list the key does nothing.
  connect(selectAll, &QAction::triggered, this, [this] {
    if (list_.Count() > 0) view_->selectAll();
  });

  QMenu* tools = menuBar()->addMenu("&Tools");
  tools->setObjectName("mnuTools");
  connect(Item(tools, "&Preference", "mnuPreference"), &QAction::triggered, this,
          Guarded([this] { ShowPreferences(); }));
  skinMenu_ = tools->addMenu("&Skin");
  skinMenu_->setObjectName("mnuSkin");
  // In an exclusive group, clicking one skin entry unchecks the one ticked before.
  skins_ = new QActionGroup(this);
  skins_->setExclusive(true);
  // The entries are named mnuSkin0 up to mnuSkin(kSkinCount - 1), and each slot captures its own
  // index.
  for (int i = 0; i < kSkinCount; ++i) {
    QAction* entry = Item(skinMenu_, SkinCaptions()[static_cast<size_t>(i)], qPrintable(QString("mnuSkin%1").arg(i)));
    entry->setCheckable(true);
    skins_->addAction(entry);
    connect(entry, &QAction::triggered, this, Guarded([this, i] { ApplySkinEntry(i); }));
  }
  // Opening the menu shows the stored skin, which another run may have changed.
  connect(skinMenu_, &QMenu::aboutToShow, this, [this] {
    // The tick follows the skin drawn, whatever the settings hold.
    const int drawn = CurrentSkin();
    // Every tick is cleared first, so a drawn skin outside the range, say -1, leaves no entry
    // ticked.
    for (QAction* entry : skins_->actions()) entry->setChecked(false);
    // The range check keeps the index inside actions() before it is used.
    if (drawn >= 0 && drawn < kSkinCount) skins_->actions()[drawn]->setChecked(true);
  });

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelp");
  connect(Item(help, "&Help", "mnuHelpPage"), &QAction::triggered, this, Guarded([this] { ShowHelp(); }));
  help->addSeparator();
  connect(Item(help, "&About", "mnuAbout"), &QAction::triggered, this, Guarded([this] { ShowAbout(); }));

  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName("pmFiles");
  QAction* pmCrop = Item(contextMenu_, "&Crop", "pmCrop");
  QAction* pmTrim = Item(contextMenu_, "&Trim", "pmTrim");
  QAction* pmEffects = Item(contextMenu_, "&Video Effect && Water Mark", "pmEffects");
  contextMenu_->addSeparator();
  QAction* pmAdd = Item(contextMenu_, "&Add", "pmAdd");
  QAction* pmRemove = Item(contextMenu_, "&Remove", "pmRemove");
  QAction* pmClear = Item(contextMenu_, "&Clear", "pmClear");
  QAction* pmStart = Item(contextMenu_, "&Start", "pmStart");
  contextMenu_->addSeparator();
  QAction* pmInfo = Item(contextMenu_, "Video &Infomation", "pmInfo");
  // Add is left out, so it stays usable on an empty list while every other entry follows
  // EnableRowCommands.
  contextRowActions_ = {pmCrop, pmTrim, pmEffects, pmRemove, pmClear, pmStart, pmInfo};
  connect(pmCrop, &QAction::triggered, this, Guarded([this] { OpenCropWindow(); }));
  connect(pmTrim, &QAction::triggered, this, Guarded([this] { OpenTrimWindow(); }));
  connect(pmEffects, &QAction::triggered, this, Guarded([this] { OpenEffectsWindow(); }));
  connect(pmAdd, &QAction::triggered, this, Guarded([this] { AddFiles(); }));
  connect(pmRemove, &QAction::triggered, this, Guarded([this] { RemoveSelected(); }));
  connect(pmClear, &QAction::triggered, this, Guarded([this] { ClearAll(); }));
  connect(pmStart, &QAction::triggered, this, Guarded([this] { StartBatch(); }));
  connect(pmInfo, &QAction::triggered, this, Guarded([this] { ShowFileInfo(); }));
  connect(contextMenu_, &QMenu::aboutToShow, this, Guarded([this] { EnableRowCommands(); }));

  auto* bar = addToolBar("Tools");
  bar->setObjectName("tbMain");
  bar->setMovable(false);
  bar->setFloatable(false);
  // Disabling the toggle action keeps the toolbar from being hidden through the bar's own context
  // menu.
  bar->toggleViewAction()->setEnabled(false);
  addButton_ = ToolButton(bar, "&Add", "tbAdd");
  removeButton_ = ToolButton(bar, "&Remove", "tbRemove");
  clearButton_ = ToolButton(bar, "&Clear", "tbClear");
  auto* settings = ToolButton(bar, "&Settings", "tbSettings");
  editButton_ = ToolButton(bar, "&Edit", "tbEdit");
  startButton_ = ToolButton(bar, "&Start", "tbStart");
  auto* exit = ToolButton(bar, "&Exit", "tbExit");
  // Remove, Clear and Start wait for EnableListButtons to see rows; Add, Settings, Edit and Exit
  // start enabled.
  for (QToolButton* button : {removeButton_, clearButton_, startButton_}) button->setEnabled(false);
  connect(addButton_, &QToolButton::clicked, this, Guarded([this] { AddFiles(); }));
  connect(removeButton_, &QToolButton::clicked, this, Guarded([this] { RemoveSelected(); }));
  connect(clearButton_, &QToolButton::clicked, this, Guarded([this] { ClearAll(); }));
  connect(settings, &QToolButton::clicked, this, Guarded([this] { ShowFormatSettings(); }));
  // The point (0, height) mapped to the screen is the button's bottom-left corner, so the context
  // menu drops down just below the button.
  connect(editButton_, &QToolButton::clicked, this,
          [this] { ShowContextMenu(editButton_->mapToGlobal(QPoint(0, editButton_->height()))); });
  connect(startButton_, &QToolButton::clicked, this, Guarded([this] { StartBatch(); }));
  connect(exit, &QToolButton::clicked, this, &QWidget::close);
}

// popup returns at once; the chosen item's slot runs later, from the event loop.
void TfrmMain::ShowContextMenu(const QPoint& at) { contextMenu_->popup(at); }

void TfrmMain::EnableRowCommands() {
  // An empty list disables every row command, whatever RowCommandsEnabled returns.
  const bool enabled = list_.Count() > 0 && list_.RowCommandsEnabled();
  for (QAction* action : editRowActions_) action->setEnabled(enabled);
  for (QAction* action : contextRowActions_) action->setEnabled(enabled);
}

// Public, so it may be called without a menu click; out-of-range indexes return early, as does
// picking the skin already drawn, say 2 when CurrentSkin() is 2.
void TfrmMain::ApplySkinEntry(int index) {
  // The entry checked is the skin drawn; choosing it again does nothing.
  if (index < 0 || index >= kSkinCount || CurrentSkin() == index) return;
  // The new skin is applied while the window is hidden, the ticks are set, and only then is the
  // window shown again.
  hide();
  ApplySkin(index);
  // The ticks are set here because this path need not come from the group's own click.
  for (int i = 0; i < kSkinCount; ++i) skins_->actions()[i]->setChecked(i == index);
  show();
  // The setting is written last, once the window is back; the Skin menu's ticks follow
  // CurrentSkin(), not this value.
  context_.Settings().WriteInteger(kSettingsSection, "skinIndex", index);
}

}  // namespace quillon
