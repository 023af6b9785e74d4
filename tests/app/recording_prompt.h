#pragma once

#include <string>
#include <vector>

#include "app/user_prompt.h"

namespace quillon::test {

// Records what would have been shown and answers questions with a fixed answer.
class RecordingPrompt : public TUserPrompt {
public:
  void Warning(const std::string& text) override { Warnings.push_back(text); }
  bool Question(const std::string& text) override {
    Questions.push_back(text);
    return Answer;
  }

  std::vector<std::string> Warnings;
  std::vector<std::string> Questions;
  bool Answer = false;
};

}  // namespace quillon::test
