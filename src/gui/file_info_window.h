#pragma once

#include <QDialog>
#include <string>

#include "app/file_information.h"
#include "gui/window_context.h"

class QLabel;
class QFormLayout;
class QLineEdit;

namespace quillon {

// The file information window ("File infomation"): the container, length and first streams of a
// listed file, read by a probe of the window's own.
class TfrmFileInfo : public QDialog {
  Q_OBJECT

public:
  explicit TfrmFileInfo(const TWindowContext& context, QWidget* parent = nullptr);

  // Reads the file and shows what it holds; false (after telling the user) when the libraries
  // cannot be loaded.
  bool ShowFile(const std::string& sourceFile);
  // ShowFile, then the window modally.
  void Exec(const std::string& sourceFile);

protected:
  void done(int result) override;

private:
  void BuildControls();
  void Show(const TFileInformation& info);
  QLineEdit* AddField(QFormLayout* rows, const char* caption, const char* name);

  TWindowContext context_;
  TFileInformationReader reader_;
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
