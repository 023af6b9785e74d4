/*
 * A dialog for choosing an output folder from a tree with two roots, the home folder and the
 * filesystem root. Each item stores its path and a populated flag in custom data roles, and its
 * subfolders are read only when it is first expanded. SelectFolder walks a path down through
 * ChildNamed, which forces those reads, to preselect a folder. ChooseFolder rebuilds the tree and
 * preselects the start folder, or Home when that fails. It returns the accepted folder, or an
 * empty string otherwise, and Ok first checks the folder with FolderRefusal.
 */
#include "gui/folder_chooser.h"

#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/preferences.h"
#include "gui/window_prompt.h"

namespace quillon {

namespace {

// Custom item data roles: the folder's full path, and whether its subfolders have been read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kPopulatedRole = Qt::UserRole + 1;

QString PathOf(const QTreeWidgetItem* item) { return item ? item->data(0, kPathRole).toString() : QString(); }

bool HasSubfolders(const QString& path) {
  // Only the first entry matters here; the folder is not listed in full.
  QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot);
  return it.hasNext();
}

QTreeWidgetItem* MakeItem(const QString& caption, const QString& path, const QIcon& icon) {
  auto* item = new QTreeWidgetItem(QStringList{caption});
  item->setData(0, kPathRole, path);
  item->setIcon(0, icon);
  // The expander shows before the folder is read; reading waits until it is opened.
  item->setChildIndicatorPolicy(HasSubfolders(path) ? QTreeWidgetItem::ShowIndicator
                                                    : QTreeWidgetItem::DontShowIndicator);
  return item;
}

}  // namespace

TfmDirectory::TfmDirectory(TWindowPrompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
  setObjectName("fmDirectory");
  setWindowTitle("Brows");
  setFixedSize(322, 351);
  BuildControls();
  Reset();
}

void TfmDirectory::BuildControls() {
  auto* label = new QLabel("Please select an output directory:", this);
  label->setObjectName("lblSelect");
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("tvDirectory");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setUniformRowHeights(true);
  ok_ = new QPushButton("Ok", this);
  ok_->setObjectName("btnOk");
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btnCancel");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);

  connect(tree_, &QTreeWidget::itemExpanded, this, &TfmDirectory::Populate);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { ok_->setEnabled(!PathOf(current).isEmpty()); });
  connect(ok_, &QPushButton::clicked, this, &TfmDirectory::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmDirectory::Reset() {
  tree_->clear();
  QFileIconProvider icons;
  tree_->addTopLevelItem(MakeItem("Home", QDir::homePath(), icons.icon(QFileIconProvider::Folder)));
  tree_->addTopLevelItem(MakeItem("File System", "/", icons.icon(QFileIconProvider::Drive)));
  tree_->setCurrentItem(nullptr);
  ok_->setEnabled(false);
}

void TfmDirectory::Populate(QTreeWidgetItem* item) {
  // The flag means repeated expansions read the folder once; a folder created later shows only
  // after Reset.
  if (item->data(0, kPopulatedRole).toBool()) return;
  item->setData(0, kPopulatedRole, true);
  const QDir dir(PathOf(item));
  const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
  const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) item->addChild(MakeItem(name, dir.filePath(name), icon));
  // An item whose folder turned out to have no subfolders loses its expander.
  if (names.isEmpty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* TfmDirectory::ChildNamed(QTreeWidgetItem* item, const QString& name) {
  Populate(item);
  for (int i = 0; i < item->childCount(); ++i) {
    // Matches against the item text, which for children is the folder name as listed; the first
    // match wins.
    if (item->child(i)->text(0) == name) return item->child(i);
  }
  return nullptr;
}

bool TfmDirectory::SelectFolder(const std::string& folder) {
  const QString wanted = QDir::cleanPath(QString::fromStdString(folder));
  // Rejects empty, missing or relative paths. cleanPath turns "/a/./b/" into "/a/b" before the
  // comparisons below.
  if (folder.empty() || !QDir(wanted).exists() || !QDir::isAbsolutePath(wanted)) return false;
  const QString home = QDir::cleanPath(QDir::homePath());
  // The added "/" keeps a sibling such as "/home/user2" from counting as under "/home/user".
  const bool underHome = wanted == home || wanted.startsWith(home + "/");
  QTreeWidgetItem* item = tree_->topLevelItem(underHome ? 0 : 1);
  // With home "/home/u", "/home/u/Videos/out" gives "/Videos/out", walked from Home as Videos then
  // out. "/mnt/x" is walked from File System as mnt then x.
  const QString relative = underHome ? wanted.mid(home.size()) : wanted;
  for (const QString& name : relative.split('/', Qt::SkipEmptyParts)) {
    // Expanding emits itemExpanded and so runs Populate; the populated flag keeps ChildNamed from
    // reading the folder a second time.
    item->setExpanded(true);
    item = ChildNamed(item, name);
    if (!item) return false;
  }
  tree_->setCurrentItem(item);
  tree_->scrollToItem(item);
  return true;
}

std::string TfmDirectory::SelectedFolder() const { return PathOf(tree_->currentItem()).toStdString(); }

void TfmDirectory::OnOk() {
  const std::string folder = SelectedFolder();
  if (folder.empty()) return;
  if (const std::optional<std::string> refusal = FolderRefusal(folder)) {
    // A refused folder leaves the dialog open so another can be picked.
    result_.clear();
    prompt_.Message("", *refusal, TMessageIcon::Information);
    return;
  }
  result_ = folder;
  accept();
}

std::string TfmDirectory::ChooseFolder(const std::string& startFolder) {
  result_.clear();
  // The tree is read afresh: folders may have come and gone since the last use.
  Reset();
  if (!SelectFolder(startFolder)) {
    tree_->setCurrentItem(tree_->topLevelItem(0));
    tree_->topLevelItem(0)->setExpanded(true);
  }
  // Any result other than Accepted returns an empty string.
  if (exec() != QDialog::Accepted) result_.clear();
  return result_;
}

}  // namespace quillon
