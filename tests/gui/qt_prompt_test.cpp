#include "gui/qt_prompt.h"

#include "gui/window_test_support.h"

namespace quillon {
namespace {

TEST(QtPrompt, BoxesCarryTheirTitlesAndAnswers) {
  TGlobalObject global;
  TQtPrompt prompt(global);
  test::SeenBox seen;

  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Warning("Nothing to convert.");
  EXPECT_EQ(seen.Title, "Warning");
  EXPECT_EQ(seen.Text, "Nothing to convert.");
  EXPECT_EQ(seen.Icon, QMessageBox::Warning);

  test::AnswerNextBox(QMessageBox::Yes, seen);
  EXPECT_TRUE(prompt.Question("Replace it?"));
  EXPECT_EQ(seen.Title, "Warning");
  test::AnswerNextBox(QMessageBox::No, seen);
  EXPECT_FALSE(prompt.Question("Replace it?"));

  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Message("", "Output folder cannot be located in CD-ROM.Please select another folder.",
                 TMessageIcon::Information);
  EXPECT_EQ(seen.Title, "Quillon version") << "an empty caption is the application's title";
  EXPECT_EQ(seen.Icon, QMessageBox::Information);

  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Message("Input Error!", "Frame Size must be a multiple of 2.", TMessageIcon::Warning);
  EXPECT_EQ(seen.Title, "Input Error!");
}

}  // namespace
}  // namespace quillon
