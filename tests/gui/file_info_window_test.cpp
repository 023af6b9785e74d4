#include "gui/file_info_window.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>

#include "main_window_test_support.h"

namespace quillon {
namespace {

using FileInfoWindowTest = test::WindowTest;

// The texts themselves are the application's (tests/app/file_info_test.cpp); here they land in
// the controls, and a second file leaves nothing of the first.
TEST_F(FileInfoWindowTest, ShowsTheRowsFactsAndForgetsTheLastFile) {
  TfrmFileInfo window(Context());
  EXPECT_EQ(window.size(), QSize(420, 460));
  EXPECT_EQ(window.windowTitle(), "File infomation");
  const auto text = [&](const char* name) { return window.findChild<QWidget*>(name)->property("text").toString(); };

  TListRow video;
  video.Caption = "/v/clip.avi";
  video.Facts.DurationUs = 2000000;
  video.Facts.FormatName = "avi";
  video.Facts.HasVideo = true;
  video.Facts.Width = 720;
  video.Facts.Height = 576;
  video.Facts.FrameRateNum = 25;
  video.Facts.FrameRateDen = 1;
  video.Facts.HasAudio = true;
  video.Facts.AudioCodec = "mp3";
  video.Facts.SampleRate = 44100;
  video.Facts.Channels = 2;
  window.ShowRow(video);
  EXPECT_EQ(text("lblSourceName"), "/v/clip.avi");
  EXPECT_EQ(text("lblFileLength"), "2.000 Second");
  EXPECT_EQ(text("edtFormat"), "avi");
  EXPECT_EQ(text("edtResloution"), "720x576");
  EXPECT_EQ(text("edtFrameRate"), "25");
  EXPECT_EQ(text("edtTotalFrame"), "50");
  EXPECT_EQ(text("edtAudioForamt"), "mp3");
  EXPECT_EQ(text("edtSampleRate"), "44100");
  EXPECT_EQ(text("edtChannel"), "2");

  TListRow audio;
  audio.Caption = "/a/tone.mp3";
  audio.Facts.FormatName = "mp3";
  audio.Facts.HasAudio = true;
  audio.Facts.AudioCodec = "mp3";
  window.ShowRow(audio);
  EXPECT_EQ(text("lblSourceName"), "/a/tone.mp3");
  EXPECT_EQ(text("lblFileLength"), "N/A");
  EXPECT_EQ(text("edtResloution"), "");
  EXPECT_EQ(text("edtFrameRate"), "");
  EXPECT_EQ(text("edtFormat"), "mp3");
  EXPECT_TRUE(prompt_.Boxes.empty());
}

using FileInfoOfAListedFileTest = test::MainWindowTest;

// The window opened from the list shows the file as it is now, not as it was when it was added.
TEST_F(FileInfoOfAListedFileTest, ProbesTheFileAgainWhenOpened) {
  const std::string path = Media(test::MediaFixtures::Get().NtscVideo(), "a.avi");
  AddByButton({path});
  std::filesystem::copy_file(test::MediaFixtures::Get().PalVideoWithAudio(), path,
                             std::filesystem::copy_options::overwrite_existing);
  QString resolution, audio;
  QTimer::singleShot(0, [&] {
    auto* window = qobject_cast<TfrmFileInfo*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    resolution = window->findChild<QLineEdit*>("edtResloution")->text();
    audio = window->findChild<QLineEdit*>("edtAudioForamt")->text();
    window->accept();
  });
  Trigger("pmInfo");
  EXPECT_EQ(resolution, "720x576");
  EXPECT_EQ(audio, "mp3");
  EXPECT_TRUE(prompt_.Boxes.empty());

  // Gone: said once, with its path once, and no window of stale facts.
  std::filesystem::remove(path);
  Trigger("pmInfo");
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, path + ": No such file");
  EXPECT_EQ(prompt_.Boxes[0].Icon, TMessageIcon::Warning);
}

}  // namespace
}  // namespace quillon
