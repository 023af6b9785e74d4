#include "gui/file_info_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/window_test_support.h"
#include "support/media_fixtures.h"

namespace quillon {
namespace {

using FileInfoWindowTest = test::WindowTest;

TEST_F(FileInfoWindowTest, ShowsTheFileAndItsFirstStreamsAndForgetsTheLastFile) {
  TfrmFileInfo window(Context());
  EXPECT_EQ(window.size(), QSize(420, 460));
  EXPECT_EQ(window.windowTitle(), "File infomation");
  const auto text = [&](const char* name) { return window.findChild<QWidget*>(name)->property("text").toString(); };

  const std::string video = test::MediaFixtures::Get().PalVideoWithAudio();
  ASSERT_TRUE(window.ShowFile(video));
  EXPECT_TRUE(text("lblFileLength").startsWith("2.0")) << text("lblFileLength").toStdString();
  EXPECT_EQ(text("edtFormat"), "avi");
  EXPECT_EQ(text("edtResloution"), "720x576");
  EXPECT_EQ(text("edtFrameRate"), "25");
  EXPECT_EQ(text("edtTotalFrame"), "1");
  EXPECT_EQ(text("edtAudioForamt"), "mp3");
  EXPECT_EQ(text("edtSampleRate"), "44100");
  EXPECT_EQ(text("edtChannel"), "2");

  ASSERT_TRUE(window.ShowFile(test::MediaFixtures::Get().AudioOnly()));
  EXPECT_EQ(text("edtResloution"), "");
  EXPECT_EQ(text("edtFrameRate"), "");
  EXPECT_EQ(text("edtFormat"), "mp3");
  EXPECT_EQ(text("edtAudioForamt"), "mp3");
  EXPECT_FALSE(text("lblSourceName").isEmpty());
  EXPECT_TRUE(prompt_.Boxes.empty());
}

}  // namespace
}  // namespace quillon
