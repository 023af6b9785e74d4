#pragma once

#include <QDialog>

#include "app/file_info.h"
#include "gui/window_context.h"

class QLabel;
class QFormLayout;
class QLineEdit;

namespace quillon {

// The file information window ("File infomation"): the container, length and first streams of a
// listed file, as it is when the window opens.
class TfrmFileInfo : public QDialog {
  Q_OBJECT

public:
  explicit TfrmFileInfo(const TWindowContext& context, QWidget* parent = nullptr);

  // Shows what the row's file holds.
  void ShowRow(const TListRow& row);
  // Probes the row's file again and shows the window modally; says why instead, when the file
  // has gone or cannot be read.
  void Exec(TListRow& row);

private:
  void BuildControls();
  void Show(const TFileInfoTexts& info);
  QLineEdit* AddField(QFormLayout* rows, const char* caption, const char* name);

  TWindowContext context_;
  QLabel* sourceName_ = nullptr;
  QLabel* fileLength_ = nullptr;
  QLineEdit* format_ = nullptr;
  QLineEdit* resolution_ = nullptr;
  QLineEdit* bitRate_ = nullptr;
  QLineEdit* frameRate_ = nullptr;
  QLineEdit* totalFrame_ = nullptr;
  QLineEdit* audioFormat_ = nullptr;
  QLineEdit* audioBitRate_ = nullptr;
  QLineEdit* sampleRate_ = nullptr;
  QLineEdit* channel_ = nullptr;
};

}  // namespace quillon
