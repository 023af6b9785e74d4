#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "gui/crop_window.h"
#include "gui/layer_view.h"
#include "gui/main_window_test_support.h"
#include "gui/position_slider.h"
#include "gui/trim_window.h"
#include "gui/watermark_window.h"
#include "platform/bmp_file.h"
#include "support/real_sources.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::MediaFixtures;

class EditingWindowsTest : public test::MainWindowTest {
protected:
  // Opens an editing window through the main window's command and runs drive on it once its modal
  // loop runs; drive ends it with OK or Cancel (a window it leaves open is cancelled).
  template <typename W>
  void Edit(const char* command, const std::function<void(W&)>& drive) {
    bool driven = false;
    DriveNextModal<W>(drive, driven);
    Trigger(command);
    EXPECT_TRUE(driven) << command;
  }

  template <typename W>
  static void DriveNextModal(const std::function<void(W&)>& drive, bool& driven) {
    QTimer::singleShot(10, [drive, &driven] {
      QPointer<W> window = qobject_cast<W*>(QApplication::activeModalWidget());
      if (!window) {
        DriveNextModal<W>(drive, driven);
        return;
      }
      driven = true;
      drive(*window);
      if (window && window->isVisible()) window->reject();
    });
  }

  static void Press(QWidget& window, const char* name) {
    QTest::mouseClick(Find<QAbstractButton>(window, name), Qt::LeftButton);
  }

  const TlvFilesRecord& Record(int row) { return *Window().List().Row(row).Record; }

  // A second of 720x576 MPEG-4.
  std::string PalClip() {
    const std::string path = dir_.File("pal.avi");
    MediaFixtures::RunFfmpeg("-f lavfi -i testsrc=size=720x576:rate=25:duration=1 -c:v mpeg4 " +
                             test::ShellQuote(path));
    return path;
  }
};

// 720x576 in the 370x253 area: a picture 316 wide with 27-pixel sides. Up 10 by its arrows stores
// CropTop 22 and the entered 10; opened again, the boxes show what was entered; at 10 pixels high
// Down cannot grow but can shrink; Reset then OK stores eight zeros.
TEST_F(EditingWindowsTest, CropWindowStoresTheMarginsScaledToTheSource) {
  AddByButton({PalClip()});
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) {
    EXPECT_EQ(window.size(), QSize(615, 435));
    const TRect picture = window.Frame().Picture();
    EXPECT_EQ(picture.Left, 27);
    EXPECT_EQ(picture.Width(), 316);
    EXPECT_EQ(picture.Height(), 253);
    EXPECT_EQ(Find<QLabel>(window, "lblLength")->text(), "1.000 Second");
    auto* up = Find<QSpinBox>(window, "spedUp");
    for (int i = 0; i < 10; ++i) up->stepUp();
    EXPECT_EQ(window.Frame().Bounds().Top, 10);
    // The right edge's handle dragged 30 pixels in: the Right box follows.
    const TRect handle = TCropFrame::HandleRect(window.Frame().Bounds(), cgRight);
    const QPoint grab((handle.Left + handle.Right) / 2, (handle.Top + handle.Bottom) / 2);
    auto* area = Find<QWidget>(window, "imgPreview");
    QTest::mousePress(area, Qt::LeftButton, {}, grab);
    QTest::mouseMove(area, grab - QPoint(15, 0));
    QTest::mouseMove(area, grab - QPoint(30, 0));
    QTest::mouseRelease(area, Qt::LeftButton, {}, grab - QPoint(30, 0));
    EXPECT_EQ(Find<QSpinBox>(window, "spedRight")->value(), 30);
    EXPECT_EQ(Find<QSpinBox>(window, "spedUp")->value(), 10);
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).CropTopEntered, 10);
  EXPECT_EQ(Record(0).CropTop, 22);
  EXPECT_EQ(Record(0).CropRightEntered, 30);
  EXPECT_EQ(Record(0).CropRight, 68);  // 30 x 720 / 316 = 68.4
  EXPECT_EQ(Record(0).CropBottom + Record(0).CropLeft, 0);

  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) {
    auto* up = Find<QSpinBox>(window, "spedUp");
    auto* down = Find<QSpinBox>(window, "spedDown");
    EXPECT_EQ(up->value(), 10);
    Find<QSpinBox>(window, "spedRight")->setValue(0);
    up->setValue(240);
    down->setValue(3);  // 253 - 240 - 3: the rectangle is 10 high
    down->stepUp();
    EXPECT_EQ(down->value(), 3);
    down->stepDown();
    EXPECT_EQ(down->value(), 2);
    Press(window, "btnReset");
    for (const char* name : {"spedUp", "spedLeft", "spedDown", "spedRight"})
      EXPECT_EQ(Find<QSpinBox>(window, name)->value(), 0) << name;
    Press(window, "btnOk");
  });
  const TlvFilesRecord& record = Record(0);
  for (int32_t value : {record.CropTop, record.CropLeft, record.CropBottom, record.CropRight, record.CropTopEntered,
                        record.CropLeftEntered, record.CropBottomEntered, record.CropRightEntered})
    EXPECT_EQ(value, 0);
}

// A clip held upright (stored 160x96, turned a quarter clockwise) is cropped as it is shown: the
// rectangle is tall, and the margins count the upright picture's 96 by 160 pixels.
TEST_F(EditingWindowsTest, CropWindowWorksOnTheUprightPicture) {
  AddByButton({test::RotatedMp4(90)});
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) {
    const TRect picture = window.Frame().Picture();
    EXPECT_EQ(picture.Height(), 253);
    EXPECT_NEAR(picture.Width(), 253 * 96 / 160, 2);
    Find<QSpinBox>(window, "spedRight")->setValue(30);
    Find<QSpinBox>(window, "spedUp")->setValue(50);
    Press(window, "btnOk");
  });
  const int width = static_cast<int>(std::lround(253.0 * 96 / 160));
  EXPECT_NEAR(Record(0).CropRight, 30.0 * 96 / width, 2);
  EXPECT_NEAR(Record(0).CropTop, 50.0 * 160 / 253, 2);
}

// Without a picture there is nothing to crop: the boxes are off and OK stores eight zeros, over
// whatever was stored; Cancel keeps the record.
TEST_F(EditingWindowsTest, CropWindowOnAFileWithoutVideo) {
  AddByButton({Media(MediaFixtures::Get().AudioOnly(), "sound.mp3")});
  TlvFilesRecord stored = Window().List().RecordCopy(0);
  stored.CropTop = 8;
  stored.CropLeftEntered = 4;
  Window().List().CommitRecord(0, stored);
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) { Press(window, "btnCancel"); });
  EXPECT_EQ(Record(0).CropTop, 8);
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) {
    EXPECT_FALSE(Find<QSpinBox>(window, "spedUp")->isEnabled());
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).CropTop, 0);
  EXPECT_EQ(Record(0).CropLeftEntered, 0);
}

// Each release of the slider seeks exactly, so Set Start and Set End take the picture on screen:
// 10 to 20 s of a minute stores 10 000 000 twice and the column shows 10. The window is kept and
// opens again on the stored range; Reset then OK stores zeros.
TEST_F(EditingWindowsTest, TrimWindowTakesTheRangeFromThePictureShown) {
  AddByButton({Media(MediaFixtures::Get().OneMinuteVideo(), "minute.avi")});
  Edit<TfrmTrim>("mnuTrim", [](TfrmTrim& window) {
    EXPECT_EQ(window.size(), QSize(598, 460));
    Press(window, "imgbtnPause");
    auto* slider = Find<TPositionSlider>(window, "trcPreview");
    ASSERT_EQ(slider->maximum(), 564);
    const struct {
      int Place;
      int64_t TimeUs;
      const char* Button;
      const char* Field;
      const char* Text;
    } steps[] = {{94, 10000000, "btnSetStart", "edtStart", "00:00:10.000"},
                 {188, 20000000, "btnSetEnd", "edtEnd", "00:00:20.000"}};
    for (const auto& step : steps) {
      emit slider->Released(step.Place);
      EXPECT_TRUE(QTest::qWaitFor([&] { return window.Player().CurrentPosition() == step.TimeUs; }, 5000))
          << window.Player().CurrentPosition();
      Press(window, step.Button);
      EXPECT_EQ(Find<QLineEdit>(window, step.Field)->text(), step.Text);
    }
    EXPECT_EQ(Find<QLabel>(window, "lblKeyFrame")->text(), "") << "an encoded format starts anywhere";
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).TrimStart, 10000000);
  EXPECT_EQ(Record(0).TrimLength, 10000000);
  EXPECT_EQ(Cell(0, 2), "10");

  Edit<TfrmTrim>("mnuTrim", [](TfrmTrim& window) {
    EXPECT_EQ(Find<QLineEdit>(window, "edtStart")->text(), "00:00:10.000");
    EXPECT_EQ(Find<QLineEdit>(window, "edtEnd")->text(), "00:00:20.000");
    Press(window, "btnReset");
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).TrimStart, 0);
  EXPECT_EQ(Record(0).TrimLength, 0);
  EXPECT_EQ(Window().TrimWindow()->Range().DurationUs() / 1000000, 60);
}

// With a copy format the window says, as the start is set, that the copy begins at the key frame
// before it (key frames every 4 s here), as the batch will; Reset takes the note away.
TEST_F(EditingWindowsTest, TrimWindowOfACopySaysWhereTheCopyBegins) {
  WriteSettings("[settings]\nFormatCode=300\nFormatName=MKV - Same as source (*.mkv)\nOutPutDir=" + dir_.File("out") +
                "\n");
  const std::string clip = dir_.File("keys.mp4");
  MediaFixtures::RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=20 -c:v libx264 -g 100 "
                           "-keyint_min 100 -sc_threshold 0 -pix_fmt yuv420p " + test::ShellQuote(clip));
  AddByButton({clip});
  Edit<TfrmTrim>("mnuTrim", [](TfrmTrim& window) {
    Press(window, "imgbtnPause");
    auto* slider = Find<TPositionSlider>(window, "trcPreview");
    emit slider->Released(slider->maximum() / 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Player().CurrentPosition() > 9000000; }, 5000));
    auto* note = Find<QLabel>(window, "lblKeyFrame");
    EXPECT_EQ(note->text(), "");
    Press(window, "btnSetStart");
    EXPECT_TRUE(note->text().startsWith("Copied from the key frame at 8.00 s, ")) << note->text().toStdString();
    Press(window, "btnReset");
    EXPECT_EQ(note->text(), "");
  });
}

class WatermarkWindowTest : public EditingWindowsTest {
protected:
  static QSlider* Transparence(QWidget& window) { return Find<QSlider>(window, "trcTransparence"); }
  static void ClickLine(QWidget& window, int line) {
    auto* list = Find<QListWidget>(window, "lsbox");
    const QRect place = list->visualItemRect(list->item(line));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
  }
};

// A row without watermarks opens with the start values and its own effects. A text typed in
// place, a picture added while the slider shows 60, an unreadable picture refused by name; each
// line keeps its own opacity when the selection moves between them; the range thumbs at 1 and 2;
// OK stores it all. Opened again, Up on the first and Down on the last change nothing, and
// deleting every line stores an empty list.
TEST_F(WatermarkWindowTest, LinesTheirOpacityAndRangeStoredOnOk) {
  AddByButton({Media(MediaFixtures::Get().FourColourSeconds(), "colours.avi")});
  TlvFilesRecord stored = Window().List().RecordCopy(0);
  stored.Brightness = 300;
  stored.Exposure = -20;
  Window().List().CommitRecord(0, stored);
  TBitmap24 logo;
  logo.SetSize(20, 10);
  logo.Fill(RgbColor(200, 30, 30));
  const std::string logoPath = dir_.File("logo.bmp");
  WriteBmpFile(logoPath, logo);
  const std::string broken = dir_.Write("broken.bmp", "BM not a bitmap");
  prompt_.Pictures = {broken, logoPath};

  Edit<TfrmWaterMark>("mnuEffects", [&](TfrmWaterMark& window) {
    EXPECT_EQ(window.size(), QSize(786, 605));
    EXPECT_EQ(Find<QListWidget>(window, "lsbox")->count(), 0);
    EXPECT_EQ(Transparence(window)->value(), 125);
    EXPECT_EQ(Find<QComboBox>(window, "cmbFontSize")->currentText(), "26");
    EXPECT_EQ(Find<QComboBox>(window, "cmbBackColor")->currentIndex(), 2);
    EXPECT_EQ(Find<QComboBox>(window, "cmbFontColor")->currentIndex(), 12);
    EXPECT_TRUE(Find<QRadioButton>(window, "rbBackColor")->isChecked());
    EXPECT_EQ(Find<QSlider>(window, "trcBrightness")->value(), 300);
    EXPECT_EQ(Find<QSpinBox>(window, "spedExposure")->value(), -20);

    Press(window, "btnAddText");
    auto* inPlace = Find<QLineEdit>(window, "edtInPlace");
    EXPECT_TRUE(inPlace->isVisible());
    inPlace->selectAll();
    QTest::keyClicks(inPlace, "Hello");
    EXPECT_EQ(window.Editor().Item(0).Watermark.Text, "Hello");
    QTest::keyClick(inPlace, Qt::Key_Return);  // ends the editing, not the window
    EXPECT_FALSE(inPlace->isVisible());
    EXPECT_TRUE(window.isVisible());
    // Dragged inside its frame in the view, the layer moves by frame pixels and the sliders follow.
    const TLayerRect placed = window.Editor().Item(0).Layer;
    const QPoint grab = window.View()->ToView(placed).center().toPoint();
    const QPoint moved = grab + QPoint(22, 11);  // 16 and 8 frame pixels at 1.375
    QTest::mousePress(window.View(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(window.View(), moved);
    QTest::mouseRelease(window.View(), Qt::LeftButton, {}, moved);
    EXPECT_NEAR(window.Editor().Item(0).Layer.Left, placed.Left + 16, 0.01);
    EXPECT_NEAR(window.Editor().Item(0).Layer.Top, placed.Top + 8, 0.01);
    EXPECT_EQ(Find<QSlider>(window, "trcHorizontal")->value(), std::lround(placed.Left + 16));
    EXPECT_EQ(Find<QSlider>(window, "trcVertical")->value(), std::lround(placed.Top + 8));
    Transparence(window)->setValue(90);
    EXPECT_EQ(window.Editor().Item(0).Opacity, 90);
    Find<QSpinBox>(window, "spedStartTime")->stepUp();
    Find<QSpinBox>(window, "spedEndTime")->setValue(2);

    Press(window, "btnAddImage");  // refused: no line, a message naming the file
    EXPECT_EQ(window.Editor().Count(), 1);
    ASSERT_EQ(prompt_.Boxes.size(), 1u);
    EXPECT_NE(prompt_.Boxes[0].Text.find(broken), std::string::npos) << prompt_.Boxes[0].Text;

    Transparence(window)->setValue(60);  // the text's opacity too, as it is selected
    Press(window, "btnAddImage");
    ASSERT_EQ(window.Editor().Count(), 2);
    EXPECT_EQ(window.Editor().Item(1).Opacity, 60);
    Transparence(window)->setValue(70);
    ClickLine(window, 0);
    EXPECT_EQ(Transparence(window)->value(), 60);
    Transparence(window)->setValue(90);
    ClickLine(window, 1);
    EXPECT_EQ(Transparence(window)->value(), 70);
    ClickLine(window, 0);
    EXPECT_EQ(Transparence(window)->value(), 90);
    EXPECT_EQ(Find<QSpinBox>(window, "spedStartTime")->value(), 1);
    Press(window, "btnOk");
  });
  ASSERT_EQ(Record(0).Watermarks.size(), 2u);
  const TWmRec& text = Record(0).Watermarks[0];
  EXPECT_EQ(text.Kind, wkText);
  EXPECT_EQ(text.Text, "Hello");
  EXPECT_EQ(text.TextOpacity, 90);
  EXPECT_EQ(text.StartTime, 1);
  EXPECT_EQ(text.EndTime, 2);
  const TWmRec& picture = Record(0).Watermarks[1];
  EXPECT_EQ(picture.Kind, wkImage);
  EXPECT_EQ(picture.ImageFile, logoPath);
  EXPECT_EQ(picture.ImageOpacity, 70);
  EXPECT_EQ(picture.ImageWidth, 20);
  EXPECT_EQ(picture.EndTime, 4);
  EXPECT_EQ(Record(0).Brightness, 300);

  Edit<TfrmWaterMark>("mnuEffects", [](TfrmWaterMark& window) {
    ASSERT_EQ(window.Editor().Count(), 2);
    ClickLine(window, 0);
    Press(window, "btnUp");
    ClickLine(window, 1);
    Press(window, "btnDown");
    EXPECT_EQ(window.Editor().Item(0).Watermark.Text, "Hello");
    Press(window, "btnDelete");
    Press(window, "btnDelete");
    EXPECT_EQ(Find<QListWidget>(window, "lsbox")->count(), 0);
    Press(window, "btnOk");
  });
  EXPECT_TRUE(Record(0).Watermarks.empty());
}

// A stored picture that can no longer be read keeps its line, marked, and OK stores it as it was
// beside the lines the user did change.
TEST_F(WatermarkWindowTest, StoredPictureThatCannotBeReadIsKeptAsItWas) {
  AddByButton({Media(MediaFixtures::Get().FourColourSeconds(), "colours.avi")});
  TlvFilesRecord stored = Window().List().RecordCopy(0);
  TWmRec gone;
  gone.Kind = wkImage;
  gone.ImageFile = dir_.File("gone.bmp");
  gone.ImageLeft = 7;
  gone.ImageTop = 9;
  gone.ImageWidth = 30;
  gone.ImageHeight = 20;
  gone.ImageOpacity = 33;
  gone.StartTime = 1;
  gone.EndTime = 3;
  stored.Watermarks = {gone};
  Window().List().CommitRecord(0, stored);
  Edit<TfrmWaterMark>("mnuEffects", [&](TfrmWaterMark& window) {
    auto* list = Find<QListWidget>(window, "lsbox");
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QString::fromStdString(gone.ImageFile)));
    EXPECT_TRUE(list->item(0)->text().endsWith("(cannot be read)"));
    EXPECT_FALSE(list->item(0)->toolTip().isEmpty());
    Press(window, "btnAddText");
    Press(window, "btnOk");
  });
  ASSERT_EQ(Record(0).Watermarks.size(), 2u);
  const TWmRec& kept = Record(0).Watermarks[0];
  EXPECT_EQ(kept.ImageFile, gone.ImageFile);
  EXPECT_EQ(std::vector<int32_t>({kept.ImageLeft, kept.ImageTop, kept.ImageWidth, kept.ImageHeight, kept.ImageOpacity,
                                  kept.StartTime, kept.EndTime}),
            std::vector<int32_t>({7, 9, 30, 20, 33, 1, 3}));
  EXPECT_EQ(Record(0).Watermarks[1].Kind, wkText);
}

// The mean difference of two pictures over a rectangle, channel by channel.
double MeanDifference(const TBitmap24& a, const TBitmap24& b, const TRect& rect) {
  double sum = 0;
  int count = 0;
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Left; x < rect.Right; ++x) {
      const TColor p = a.Pixel(x, y);
      const TColor q = b.Pixel(x, y);
      sum += std::abs(ColorRed(p) - ColorRed(q)) + std::abs(ColorGreen(p) - ColorGreen(q)) +
             std::abs(ColorBlue(p) - ColorBlue(q));
      count += 3;
    }
  }
  return count ? sum / count : 0;
}

// What you see is what you get: a text without background placed in the window shows in the
// converted frame at the same place with the same pixels as in the window's view (within the
// encoder's error), and only within its seconds on the source's time line, the row trimmed to
// start at 1 s.
TEST_F(WatermarkWindowTest, ConvertedFrameShowsTheTextAsTheWindowDid) {
  const std::string clip = dir_.File("grey.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i color=c=0x606060:s=320x240:r=25:d=6 -c:v mpeg4 -q:v 2 " +
                           test::ShellQuote(clip));
  AddByButton({clip});
  TlvFilesRecord trimmed = Window().List().RecordCopy(0);
  trimmed.TrimStart = 1000000;
  Window().List().CommitRecord(0, trimmed);

  TBitmap24 seen;
  TRect box;
  Edit<TfrmWaterMark>("mnuEffects", [&](TfrmWaterMark& window) {
    Press(window, "imgbtnPause");
    Press(window, "rbTransparence");
    Find<QComboBox>(window, "cmbFontColor")->setCurrentIndex(15);  // white
    Press(window, "btnAddText");
    auto* inPlace = Find<QLineEdit>(window, "edtInPlace");
    inPlace->selectAll();
    QTest::keyClicks(inPlace, "Quillon");
    Find<QSpinBox>(window, "spedEndTime")->setValue(3);
    Find<QSpinBox>(window, "spedStartTime")->setValue(2);  // seconds 2 and 3 of the source
    window.Player().SeekTo(kSeekExact, true, 2520000);     // a frame every 40 ms
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.View()->FrameTime() == 2520000; }, 5000))
        << window.View()->FrameTime().value_or(-1) << " " << window.Player().CurrentFrameTime();
    const TLayerRect layer = window.Editor().Item(0).Layer;
    EXPECT_FALSE(window.Editor().Item(0).Watermark.HasBackColor);
    box = {static_cast<int>(layer.Left), static_cast<int>(layer.Top), static_cast<int>(layer.Right()),
           static_cast<int>(layer.Bottom())};
    seen = window.View()->ComposedFrame();
    Press(window, "btnOk");
  });
  ASSERT_FALSE(seen.Empty());
  ASSERT_GT(box.Width(), 20);
  Window().Engine().SetProgressInterval(100);
  CloseProgressAtEnd();
  Click("btnStart");
  const std::string output = dir_.File("out/grey_(new).avi");
  const auto frameAt = [&](const char* seconds) {
    const std::string picture = dir_.File(std::string("at") + seconds + ".bmp");
    // The profile writes 640x480: back to the source's frame, where the window placed the text.
    MediaFixtures::RunFfmpeg(std::string("-ss ") + seconds + " -i " + test::ShellQuote(output) +
                             " -frames:v 1 -vf scale=320:240:flags=area " + test::ShellQuote(picture));
    return ReadBmpFile(picture);
  };
  const TBitmap24 inside = frameAt("1.5");  // source 2.5 s
  ASSERT_EQ(inside.Width(), 320);
  EXPECT_LT(MeanDifference(inside, seen, box), 6.0);
  TBitmap24 plain;
  plain.SetSize(320, 240);
  plain.Fill(RgbColor(0x60, 0x60, 0x60));
  EXPECT_GT(MeanDifference(seen, plain, box), 10.0) << "the text shows in the window";
  // No background: the box's corner is the video's grey.
  EXPECT_LT(MeanDifference(inside, plain, {box.Left, box.Top, box.Left + 2, box.Top + 2}), 6.0);
  for (const char* outside : {"0.5", "3.5"}) EXPECT_LT(MeanDifference(frameAt(outside), plain, box), 4.0) << outside;
}

// The Effect page previews through the player's hook: a picture decoded after the sliders moved
// shows the colours the conversion writes for the same values.
TEST_F(WatermarkWindowTest, EffectPreviewShowsTheColoursOfTheConversion) {
  const std::string clip = dir_.File("tone.avi");
  MediaFixtures::RunFfmpeg("-f lavfi -i color=c=0x705040:s=160x120:r=25:d=3 -c:v mpeg4 -q:v 2 " +
                           test::ShellQuote(clip));
  AddByButton({clip});
  TColor before = 0;
  TColor previewed = 0;
  Edit<TfrmWaterMark>("mnuEffects", [&](TfrmWaterMark& window) {
    Press(window, "imgbtnPause");
    window.Player().SeekTo(kSeekExact, true, 1000000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.View()->FrameTime() == 1000000; }, 5000));
    before = window.View()->ComposedFrame().Pixel(80, 60);
    Find<QTabWidget>(window, "pcMain")->setCurrentIndex(1);
    Find<QSlider>(window, "trcBrightness")->setValue(330);
    Find<QSpinBox>(window, "spedContrast")->setValue(30);
    Find<QSlider>(window, "trcSaturation")->setValue(400);
    window.Player().SeekTo(kSeekExact, true, 1520000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.View()->FrameTime() == 1520000; }, 5000));
    previewed = window.View()->ComposedFrame().Pixel(80, 60);
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).Brightness, 330);
  EXPECT_EQ(Record(0).Contrast, 30);
  EXPECT_EQ(Record(0).Saturation, 400);
  EXPECT_GT(std::abs(ColorRed(previewed) - ColorRed(before)) + std::abs(ColorBlue(previewed) - ColorBlue(before)), 30)
      << "the preview changed";
  Window().Engine().SetProgressInterval(100);
  CloseProgressAtEnd();
  Click("btnStart");
  const std::string picture = dir_.File("converted.bmp");
  MediaFixtures::RunFfmpeg("-ss 1.5 -i " + test::ShellQuote(dir_.File("out/tone_(new).avi")) +
                           " -frames:v 1 -vf scale=160:120 " + test::ShellQuote(picture));
  const TColor converted = ReadBmpFile(picture).Pixel(80, 60);
  EXPECT_NEAR(ColorRed(converted), ColorRed(previewed), 8);
  EXPECT_NEAR(ColorGreen(converted), ColorGreen(previewed), 8);
  EXPECT_NEAR(ColorBlue(converted), ColorBlue(previewed), 8);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

class ApplyToAllTest : public EditingWindowsTest {
protected:
  static QCheckBox* ApplyBox(QWidget& window) { return Find<QCheckBox>(window, "ckApplyToAll"); }
  void SelectAll() { Find<TFilesView>(Window(), "lvFiles")->selectAll(); }
};

// A crop drawn on a 720x576 row, ticked for all selected rows, lands on a 320x240 and a 160x120
// row as the same share of each side, stored even; a row left out of the selection keeps its own.
// With one row selected the box is not offered.
TEST_F(ApplyToAllTest, ACropIsRescaledOntoSourcesOfOtherSizes) {
  AddByButton({PalClip(), Media(MediaFixtures::Get().NtscVideo(), "ntsc.avi"),
               Media(MediaFixtures::Get().TenSeconds(), "small.avi"),
               Media(MediaFixtures::Get().NtscVideo(), "out.avi")});
  ASSERT_EQ(Window().List().Count(), 4);
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) { EXPECT_FALSE(ApplyBox(window)->isVisibleTo(&window)); });
  auto* view = Find<TFilesView>(Window(), "lvFiles");
  view->selectionModel()->select(QItemSelection(view->model()->index(0, 0), view->model()->index(2, 4)),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Window().List().Select(0);
  Edit<TfrmCrop>("mnuCrop", [](TfrmCrop& window) {
    ASSERT_TRUE(ApplyBox(window)->isVisibleTo(&window));
    EXPECT_FALSE(ApplyBox(window)->isChecked());
    Find<QSpinBox>(window, "spedUp")->setValue(40);
    Find<QSpinBox>(window, "spedLeft")->setValue(60);
    Find<QSpinBox>(window, "spedRight")->setValue(10);
    QTest::mouseClick(ApplyBox(window), Qt::LeftButton, {}, QPoint(5, ApplyBox(window)->height() / 2));
    ASSERT_TRUE(ApplyBox(window)->isChecked());
    Press(window, "btnOk");
  });
  const TlvFilesRecord& pal = Record(0);
  ASSERT_EQ(pal.CropTop, 90);    // 40 x 576 / 253 = 91.06, made even downwards
  ASSERT_EQ(pal.CropLeft, 136);  // 60 x 720 / 316 = 136.7
  const struct {
    int Row;
    int Width, Height;
  } targets[] = {{1, 320, 240}, {2, 160, 120}};
  for (const auto& target : targets) {
    const TlvFilesRecord& record = Record(target.Row);
    EXPECT_NEAR(double(record.CropTop) / target.Height, double(pal.CropTop) / 576, 0.02) << target.Row;
    EXPECT_NEAR(double(record.CropLeft) / target.Width, double(pal.CropLeft) / 720, 0.02) << target.Row;
    EXPECT_NEAR(double(record.CropRight) / target.Width, double(pal.CropRight) / 720, 0.02) << target.Row;
    EXPECT_EQ(record.CropBottom, 0) << target.Row;
    for (int32_t margin : {record.CropTop, record.CropLeft, record.CropRight}) EXPECT_EQ(margin % 2, 0) << target.Row;
    EXPECT_GT(record.CropTopEntered, 0) << target.Row;
  }
  EXPECT_EQ(Record(3).CropTop + Record(3).CropLeft + Record(3).CropTopEntered, 0);
}

// Effects and watermarks reach every selected row, each watermark at the same place relative to
// the picture.
TEST_F(ApplyToAllTest, EffectsAndWatermarksAreCopiedToTheSelectedRows) {
  AddByButton({PalClip(), Media(MediaFixtures::Get().NtscVideo(), "ntsc.avi")});
  TlvFilesRecord edited = Window().List().RecordCopy(0);
  TWmRec mark;
  mark.Text = "Corner";
  mark.TextLeft = 360, mark.TextTop = 288, mark.TextWidth = 100, mark.TextHeight = 30, mark.EndTime = 1;
  edited.Watermarks = {mark};
  Window().List().CommitRecord(0, edited);
  Window().FilesView()->selectAll();
  Edit<TfrmWaterMark>("mnuEffects", [](TfrmWaterMark& window) {
    Find<QSlider>(window, "trcBrightness")->setValue(320);
    ApplyBox(window)->setChecked(true);
    Press(window, "btnOk");
  });
  const TlvFilesRecord& copy = Record(1);
  EXPECT_EQ(copy.Brightness, 320);
  ASSERT_EQ(copy.Watermarks.size(), 1u);
  EXPECT_EQ(copy.Watermarks[0].Text, "Corner");
  EXPECT_EQ(copy.Watermarks[0].TextLeft, 160);  // the middle of 320x240, as of 720x576
  EXPECT_EQ(copy.Watermarks[0].TextTop, 120);
}

// A range of 5 s to 20 s set on a minute-long row, ticked for all: a 10 s row gets 5 s up to its
// end, and a 3 s row, which ends before the range starts, keeps its trim and is named.
TEST_F(ApplyToAllTest, ATrimIsClampedToEachSelectedSourcesLength) {
  const std::string minute = Media(MediaFixtures::Get().OneMinuteVideo(), "minute.avi");
  const std::string ten = Media(MediaFixtures::Get().TenSeconds(), "ten.avi");
  const std::string three = Media(MediaFixtures::Get().ThreeSeconds(), "three.avi");
  AddByButton({minute, ten, three});
  Window().FilesView()->selectAll();
  Edit<TfrmTrim>("mnuTrim", [](TfrmTrim& window) {
    ASSERT_TRUE(ApplyBox(window)->isVisibleTo(&window));
    Press(window, "imgbtnPause");
    auto* slider = Find<TPositionSlider>(window, "trcPreview");
    const struct {
      int Place;
      int64_t TimeUs;
      const char* Button;
    } steps[] = {{47, 5000000, "btnSetStart"}, {188, 20000000, "btnSetEnd"}};
    for (const auto& step : steps) {
      emit slider->Released(step.Place);
      ASSERT_TRUE(QTest::qWaitFor([&] { return window.Player().CurrentPosition() == step.TimeUs; }, 5000));
      Press(window, step.Button);
    }
    ApplyBox(window)->setChecked(true);
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(0).TrimStart, 5000000);
  EXPECT_EQ(Record(0).TrimLength, 15000000);
  EXPECT_EQ(Cell(0, 2), "15");
  EXPECT_EQ(Record(1).TrimStart, 5000000);
  EXPECT_EQ(Record(1).TrimLength, 0);
  EXPECT_EQ(Cell(1, 2), "5");
  EXPECT_EQ(Record(2).TrimStart + Record(2).TrimLength, 0);
  EXPECT_EQ(Cell(2, 2), "3");
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_NE(prompt_.Boxes[0].Text.find(three), std::string::npos) << prompt_.Boxes[0].Text;
  EXPECT_EQ(prompt_.Boxes[0].Text.find(ten), std::string::npos) << prompt_.Boxes[0].Text;
}

// The trim window opened on a file that no longer opens names that file, says why nothing can be
// set, and OK leaves the row's trim and its Trimmed Length column as they were.
TEST_F(EditingWindowsTest, TrimWindowOnAFileThatWillNotOpenChangesNothing) {
  const std::string good = Media(MediaFixtures::Get().TenSeconds(), "good.avi");
  const std::string broken = Media(MediaFixtures::Get().TenSeconds(), "broken.avi");
  AddByButton({good, broken});
  TlvFilesRecord record = Window().List().RecordCopy(1);
  record.TrimStart = 2000000;
  record.TrimLength = 3000000;
  Window().List().CommitRecord(1, record, record.TrimLength);
  Edit<TfrmTrim>("mnuTrim", [](TfrmTrim& window) { Press(window, "btnCancel"); });
  dir_.Write("broken.avi", "no longer a video");
  Window().List().Select(1);
  Window().FilesView()->ShowSelection();
  Edit<TfrmTrim>("mnuTrim", [&](TfrmTrim& window) {
    EXPECT_NE(window.windowTitle().indexOf("broken.avi"), -1) << window.windowTitle().toStdString();
    EXPECT_EQ(window.windowTitle().indexOf("good.avi"), -1) << window.windowTitle().toStdString();
    EXPECT_NE(Find<QLabel>(window, "lblDuration")->text().indexOf("cannot be played"), -1);
    Press(window, "btnOk");
  });
  EXPECT_EQ(Record(1).TrimStart, 2000000);
  EXPECT_EQ(Record(1).TrimLength, 3000000);
  EXPECT_EQ(Cell(1, 2), "3");
}

// A click beside every layer leaves no layer picked: the place and opacity sliders are off until
// a layer is picked again, and moving them meanwhile moves nothing.
TEST_F(WatermarkWindowTest, AClickOutsideEveryLayerUnbindsTheSliders) {
  AddByButton({Media(MediaFixtures::Get().FourColourSeconds(), "colours.avi")});
  Edit<TfrmWaterMark>("mnuEffects", [](TfrmWaterMark& window) {
    Press(window, "btnAddText");
    QTest::keyClick(Find<QLineEdit>(window, "edtInPlace"), Qt::Key_Return);
    const TLayerRect placed = window.Editor().Item(0).Layer;
    auto* horizontal = Find<QSlider>(window, "trcHorizontal");
    EXPECT_TRUE(horizontal->isEnabled());
    const QRect layer = window.View()->ToView(placed).toRect();
    const QPoint beside = layer.bottomRight() + QPoint(30, 30);
    ASSERT_TRUE(window.View()->rect().contains(beside));
    QTest::mouseClick(window.View(), Qt::LeftButton, {}, beside);
    EXPECT_EQ(window.Editor().Selected(), -1);
    for (const char* name : {"trcHorizontal", "trcVertical", "trcTransparence"})
      EXPECT_FALSE(Find<QSlider>(window, name)->isEnabled()) << name;
    QTest::mouseClick(window.View(), Qt::LeftButton, {}, layer.center());
    EXPECT_EQ(window.Editor().Selected(), 0);
    EXPECT_TRUE(horizontal->isEnabled());
    EXPECT_TRUE(Transparence(window)->isEnabled());
  });
}

}  // namespace
}  // namespace quillon
