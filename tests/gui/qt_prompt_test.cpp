/*
 * Checks that TQtPrompt shows real message boxes with the expected title, text and icon, and that
 * a question reports the button pressed. Each prompt call blocks in the box's modal loop. So a
 * zero-delay timer is armed first, either by AnswerNextBox or directly, and it runs inside that
 * loop to read the box and close it. The second test opens one box per caption and checks that its
 * width leaves room for the title text, measured with CaptionRoomWidth.
 */
#include "gui/qt_prompt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include "gui/window_test_support.h"

namespace quillon {
namespace {

TEST(QtPrompt, BoxesCarryTheirTitlesAndAnswers) {
  TGlobalObject global;
  TQtPrompt prompt(global);
  test::SeenBox seen;

  // Each answer has to be armed before its call, because the call only returns once the timer
  // clicks the button. `seen` is overwritten by every box.
  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Warning("Nothing to convert.");
  EXPECT_EQ(seen.Title, "Warning");
  EXPECT_EQ(seen.Text, "Nothing to convert.");
  EXPECT_EQ(seen.Icon, QMessageBox::Warning);

  test::AnswerNextBox(QMessageBox::Yes, seen);
  EXPECT_TRUE(prompt.Question("Replace it?"));
  // A question gets the same "Warning" title and icon as a plain warning; only its buttons differ.
  EXPECT_EQ(seen.Title, "Warning");
  test::AnswerNextBox(QMessageBox::No, seen);
  EXPECT_FALSE(prompt.Question("Replace it?"));

  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Message("", "Output folder cannot be located in CD-ROM.Please select another folder.",
                 TMessageIcon::Information);
  // The default TGlobalObject title is used here, since this test never calls SetAppTitle.
  EXPECT_EQ(seen.Title, "Quillon version") << "an empty caption is the application's title";
  EXPECT_EQ(seen.Icon, QMessageBox::Information);

  test::AnswerNextBox(QMessageBox::Ok, seen);
  prompt.Message("Input Error!", "Frame Size must be a multiple of 2.", TMessageIcon::Warning);
  EXPECT_EQ(seen.Title, "Input Error!");
}

// A short text under a longer caption: the box is as wide as a title bar needs for the caption,
// as the format settings window's boxes ("Input Error!", the program's title over "Please enter
// numerical.") were not.
TEST(QtPrompt, BoxesAreWideEnoughForTheirCaptions) {
  TGlobalObject global;
  global.SetAppTitle("Quillon video and audio converter");
  TQtPrompt prompt(global);
  // Both an empty caption, which becomes the long title set above, and a short caption of its own
  // are checked against the same short text.
  for (const char* caption : {"", "Input Error!"}) {
    int width = 0;
    QString title;
    // The zero-delay timer fires only once the box's modal loop runs. Width and title are copied
    // out before accepting, because the box is gone when Message returns.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      width = box->width();
      title = box->windowTitle();
      box->accept();
    });
    prompt.Message(caption, "Please enter numerical.", TMessageIcon::Error);
    EXPECT_GE(width, CaptionRoomWidth(title)) << title.toStdString();
    // This keeps CaptionRoomWidth more than 100 pixels wider than the bare title text, so the
    // width check above cannot pass on the text width alone.
    EXPECT_GT(CaptionRoomWidth(title), QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100);
  }
}

}  // namespace
}  // namespace quillon
