#pragma once

#include <QString>
#include <memory>

#include "app/global_object.h"
#include "gui/window_prompt.h"

namespace quillon {

class TfmDirectory;

// The Add dialog's filter list as a file dialog takes it: "description (patterns)" entries
// separated by ";;", in their order.
QString AddDialogFilterText();

// How wide a box must be for a window manager's title bar to show its caption whole.
int CaptionRoomWidth(const QString& caption);

// The prompt interface on Qt: message boxes over the active window and the folder chooser, which
// is made on first use and kept.
class TQtPrompt : public TWindowPrompt {
public:
  explicit TQtPrompt(const TGlobalObject& global);
  ~TQtPrompt() override;

  void Warning(const std::string& text) override;
  bool Question(const std::string& text) override;
  void Message(const std::string& caption, const std::string& text, TMessageIcon icon) override;
  std::string ChooseFolder(const std::string& startFolder) override;
  std::vector<std::string> ChooseFiles(const std::string& startFolder) override;
  std::string ChoosePicture() override;
  void Beep() override;

private:
  const TGlobalObject& global_;
  std::unique_ptr<TfmDirectory> chooser_;
};

}  // namespace quillon
