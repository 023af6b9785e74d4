#include "app/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace quillon {

namespace {

// Starts the program detached from us: a child that starts it and ends at once, so nothing is
// left to wait for.
void Launch(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
    // The launcher of a file manager returns once it has handed the folder over.
    int status = 0;
    waitpid(pid, &status, WNOHANG);
  }
}

class TDesktopShell : public TShell {
public:
  void OpenFolder(const std::string& folder) override { Launch({"xdg-open", folder}); }
  void PowerOff() override { Launch({"systemctl", "poweroff", "--force"}); }
};

}  // namespace

std::unique_ptr<TShell> MakeDesktopShell() { return std::make_unique<TDesktopShell>(); }

}  // namespace quillon
