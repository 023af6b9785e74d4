#pragma once

#include <string>
#include <vector>

#include "app/user_prompt.h"

namespace quillon {

enum class TMessageIcon { None, Information, Warning, Error };

// Everything a window asks of the user in a modal box goes through here, so a test answers it.
class TWindowPrompt : public TUserPrompt {
public:
  // A box with an OK button; an empty caption stands for the application's title.
  virtual void Message(const std::string& caption, const std::string& text, TMessageIcon icon) = 0;
  // The folder chooser, opened on startFolder when it exists; "" when nothing was chosen.
  virtual std::string ChooseFolder(const std::string& startFolder) = 0;
  // The Add dialog: existing files, several at once, with the Add filters; none when cancelled.
  virtual std::vector<std::string> ChooseFiles(const std::string& startFolder) = 0;
  // The watermark window's Add Image dialog: one existing BMP or JPEG file; "" when cancelled.
  virtual std::string ChoosePicture() = 0;
  // The system's beep for a key a field refuses.
  virtual void Beep() = 0;
};

}  // namespace quillon
