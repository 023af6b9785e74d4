#pragma once

#include <string>

#include "app/shell.h"
#include "gui/window_prompt.h"

namespace quillon {

// The desktop as the windows reach it: folders and files open with Qt's desktop services, and
// the computer powers off through logind on the system bus after a notice that can be cancelled.
// Whatever could not be done is said in a message, with the path or the refusal.
class TQtShell : public TShell {
public:
  explicit TQtShell(TWindowPrompt& prompt) : prompt_(prompt) {}

  void OpenFolder(const std::string& folder) override;
  void PowerOff() override;
  void OpenDocument(const std::string& path) override;

  // How long the notice before powering off waits to be cancelled.
  int NoticeSeconds = 30;

private:
  void OpenLocal(const std::string& path, const char* what);

  TWindowPrompt& prompt_;
};

}  // namespace quillon
