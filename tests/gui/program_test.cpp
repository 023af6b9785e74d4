// The quillon program as a user starts it.
#include <gtest/gtest.h>

#include "support/process.h"

namespace quillon {
namespace {

// Without a display the toolkit would abort; the program says why in one line and exits 1.
TEST(Program, WithoutADisplaySaysSoInOneLine) {
  const char* cases[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
      "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:87",  // no server behind it
  };
  for (const char* environment : cases) {
    const test::ProcessResult result = test::RunProcess(std::string(environment) + " " QUILLON_PROGRAM " 2>&1");
    EXPECT_EQ(result.Status, 1) << environment;
    EXPECT_EQ(result.Output.rfind("quillon: ", 0), 0u) << result.Output;
    EXPECT_EQ(result.Output.find('\n'), result.Output.size() - 1) << result.Output;
  }
}

}  // namespace
}  // namespace quillon
