#include "app/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace quillon {

namespace {

// Starts the program detached from us: a shell starts it in the background and ends at once, so
// the program belongs to init and no finished child is left behind unwaited.
void Launch(std::vector<std::string> arguments) {
  std::vector<std::string> line = {"sh", "-c", "\"$0\" \"$@\" >/dev/null 2>&1 &"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : line) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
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
