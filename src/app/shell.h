#pragma once

#include <memory>
#include <string>

namespace quillon {

// What the application asks of the desktop: a folder in the file manager, a document, the power
// switch.
class TShell {
public:
  virtual ~TShell() = default;
  virtual void OpenFolder(const std::string& folder) = 0;
  // A document in the program the desktop has for its kind.
  virtual void OpenDocument(const std::string& path) { OpenFolder(path); }
  // Powers the computer off without asking the other applications.
  virtual void PowerOff() = 0;
};

// xdg-open and systemctl poweroff, started without waiting for them.
std::unique_ptr<TShell> MakeDesktopShell();

}  // namespace quillon
