#pragma once

#include <string>

namespace quillon {

// What the application asks or tells the user, answered by a window or by a terminal.
class TUserPrompt {
public:
  virtual ~TUserPrompt() = default;
  // A message box titled "Warning" with an OK button.
  virtual void Warning(const std::string& text) = 0;
  // A question titled "Warning" with Yes and No; true for Yes.
  virtual bool Question(const std::string& text) = 0;
};

}  // namespace quillon
