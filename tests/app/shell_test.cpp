#include "app/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/temp_dir.h"

namespace quillon {
namespace {

// The file manager gets the folder as one argument, and the program is left with no child to
// wait for.
TEST(DesktopShell, OpensAFolderAndLeavesNoChildBehind) {
  test::TempDir dir;
  const std::string opened = dir.File("opened");
  const std::string fake = dir.Write("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + opened +
                                                     ".part'\nmv '" + opened + ".part' '" + opened + "'\n");
  ::chmod(fake.c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.Path() + ":" + path).c_str(), 1);
  MakeDesktopShell()->OpenFolder("/srv/my videos/it's here");
  ::setenv("PATH", path.c_str(), 1);
  for (int i = 0; i < 200 && test::ReadFile(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::ReadFile(opened), "1|/srv/my videos/it's here");
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace quillon
