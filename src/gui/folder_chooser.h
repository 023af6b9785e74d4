#pragma once

#include <QDialog>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace quillon {

class TWindowPrompt;

// The folder chooser ("Brows"): a tree of folders under two roots, the home folder and the file
// system's root. Ok refuses a folder that cannot take files (not writable, or on an optical disc)
// with a message and stays open.
class TfmDirectory : public QDialog {
  Q_OBJECT

public:
  TfmDirectory(TWindowPrompt& prompt, QWidget* parent = nullptr);

  // Opens modally on startFolder, or on the home folder when startFolder does not exist; answers
  // the chosen folder, or "" when the user cancelled.
  std::string ChooseFolder(const std::string& startFolder);

  // Expands the tree down to a folder and selects it; false when the folder does not exist.
  bool SelectFolder(const std::string& folder);
  // The folder of the selected entry; "" when none.
  std::string SelectedFolder() const;
  const std::string& Result() const { return result_; }

private:
  void BuildControls();
  void Reset();
  void Populate(QTreeWidgetItem* item);
  QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QString& name);
  void OnOk();

  TWindowPrompt& prompt_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::string result_;
};

}  // namespace quillon
