#pragma once

#include <memory>
#include <string>

namespace quillon {

// What the application asks of the desktop: a folder in the file manager, the power switch.
class TShell {
public:
  virtual ~TShell() = default;
  virtual void OpenFolder(const std::string& folder) = 0;
  // Powers the computer off without asking the other applications.
  virtual void PowerOff() = 0;
};

// xdg-open and systemctl poweroff, started without waiting for them.
std::unique_ptr<TShell> MakeDesktopShell();

}  // namespace quillon
