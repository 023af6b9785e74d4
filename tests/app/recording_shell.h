#pragma once

#include <string>
#include <vector>

#include "app/shell.h"

namespace quillon::test {

// Records what the desktop would have been asked to do.
class RecordingShell : public TShell {
public:
  void OpenFolder(const std::string& folder) override { Calls.push_back("open " + folder); }
  void OpenDocument(const std::string& path) override { Calls.push_back("document " + path); }
  void PowerOff() override { Calls.push_back("poweroff"); }
  std::vector<std::string> Calls;
};

}  // namespace quillon::test
