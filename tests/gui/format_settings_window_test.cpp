/*
 * Tests the window that edits a stored format's encoding choices against a small catalogue of
 * three formats (9 with video, 0 audio only, 103 with rate control) written before each test. Open
 * writes the user's settings and makes a fresh window, so a test may open several times and each
 * window reads the files anew. The tests drive controls by focus, keys and clicks, then read back
 * what the window shows, the boxes and beeps it gave, and the keys OK wrote to the settings file.
 * Cancel and Default are checked against the same files.
 */
#include "gui/format_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "gui/format_picker.h"
#include "gui/window_test_support.h"

namespace quillon {
namespace {

// In each section a list key holds the choices and its "i" key gives the default index. For
// example iVideoSize=1 picks "640x480" and iVideoEncoder=1 picks "xvid", which the Default test
// expects. Format 0 has no video keys and a "abc%" volume; format 103 alone has RateControl,
// QualityRange and Speed.
constexpr const char* kCatalogue =
    "[formatInfo9]\nFormat=avi\nFileExt=avi\n"
    "VideoSize=320x240,640x480,as source\niVideoSize=1\n"
    "VideoBitRate=512,800,1000\niVideoBitRate=2\n"
    "FrameRate=25,29.97\niFrameRate=1\n"
    "VideoEncoder=mpeg-4,xvid\niVideoEncoder=1\n"
    "AudioBitRate=64,128\niAudioBitRate=1\n"
    "SampleRate=22050,44100\niSampleRate=1\n"
    "AudioEncoder=mp3\nChannel=mono 1 channel,stereo 2 channels\niChannel=1\n"
    "Volume=50%,100%\niVolume=1\n"
    "[formatInfo0]\nFormat=flv\nFileExt=flv\n"
    "AudioBitRate=64,128\nSampleRate=44100\nAudioEncoder=mp3\nChannel=stereo 2 channels\nVolume=100%,abc%\n"
    "[formatInfo103]\nFormat=webm\nFileExt=webm\nVideoSize=as source,1080p,720p\nVideoBitRate=1000,2000\n"
    "VideoEncoder=VP9\nRateControl=Quality,Bit rate,Size\niRateControl=0\nQualityRange=0-63\nQualityDefault=31\n"
    "Speed=0,1,2,3,4\niSpeed=4\nAudioEncoder=Opus\nAudioBitRate=96,128\nSampleRate=48000\n"
    "Channel=stereo 2 channels\nVolume=100%\n";

class FormatSettingsTest : public test::WindowTest {
protected:
  // The catalogue is written before any window exists, so every Open reads it.
  FormatSettingsTest() { WriteCatalogue(kCatalogue); }

  // Shows the window for a stored format, with the user's own section for it.
  void Open(int code, const std::string& userSection = "") {
    // The whole settings file is rewritten, so a user section given to an earlier Open does not
    // carry over.
    WriteSettings("[settings]\nFormatCode=" + std::to_string(code) + "\n" + userSection);
    // Assigning the new window destroys the one before, which is what lets a test call Open more
    // than once.
    window_ = std::make_unique<TfrmSettings>(Context());
    test::ShowActive(*window_);
  }
  QComboBox* Combo(const char* name) { return test::WindowTest::Find<QComboBox>(*window_, name); }
  QPushButton* Button(const char* name) { return test::WindowTest::Find<QPushButton>(*window_, name); }

  // Types into a value control and moves on to the next control, as Tab would.
  void TypeAndLeave(QComboBox* combo, const QString& text) {
    // Select-all then Backspace empties the field, so the typed text replaces the old value; an
    // empty text leaves it empty.
    combo->setFocus(Qt::TabFocusReason);
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo, Qt::Key_Backspace);
    QTest::keyClicks(combo, text);
    // The value check runs when focus leaves the control; events are processed so it has run
    // before the caller asserts.
    Combo("cmbZoom")->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }

  std::unique_ptr<TfrmSettings> window_;
};

// Format 0 lists no video settings, so every video control and the group are expected disabled
// while the audio ones stay usable.
TEST_F(FormatSettingsTest, AFormatWithoutVideoEncodersGreysTheVideoGroup) {
  Open(0);
  for (const char* name : {"cmbVideoSize", "cmbVideoBitRate", "cmbFrameRate", "cmbVideoEncoder", "cmbZoom"}) {
    EXPECT_FALSE(Combo(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(Find<QGroupBox>(*window_, "grpbxVideo")->isEnabled());
  for (const char* name : {"cmbSamplerate", "cmbAudioEncoder", "cmbChannel", "cmbVolume", "cmbAudioBitRate"}) {
    EXPECT_TRUE(Combo(name)->isEnabled()) << name;
  }
  EXPECT_EQ(window_->size(), QSize(475, 370));
  EXPECT_EQ(window_->windowTitle(), "Settings");
}

TEST_F(FormatSettingsTest, LeavingAValueControlChecksWhatWasTyped) {
  Open(9);
  struct Case {
    const char* Control;
    QString Typed;
    QString Shown;  // the control's text afterwards
    std::string Caption;
    std::string Message;
  };
  // The cases run in order on one window. An odd size is rounded down to even, as in 321x241
  // giving 320x240, and 0x0 is raised to 2x2; both come with the "Input Error!" caption. A text
  // that is not a size gives a captionless box and shows 640x480, not the 2x2 left by the case
  // before. Empty rates are refused and a listed value comes back.
  const Case cases[] = {
      {"cmbVideoSize", "321x241", "320x240", "Input Error!",
       "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
      {"cmbVideoSize", "0x0", "2x2", "Input Error!", "Frame Size must be a multiple of 2.\nThe correct value:2x2"},
      {"cmbVideoSize", "640", "640x480", "", "Frame Size is not a valid value!"},
      {"cmbVideoSize", "352x288", "352x288", "", ""},
      {"cmbVideoBitRate", "", "800", "", "Video BitRate is not a valid value!"},
      {"cmbVideoBitRate", "1200", "1200", "", ""},
      {"cmbSamplerate", "", "44100", "", "Audio SampleRate is not a valid value!"},
      {"cmbAudioBitRate", "96", "96", "", ""},
  };
  for (const Case& c : cases) {
    // Cleared per case so the count below belongs to this case alone.
    prompt_.Boxes.clear();
    QComboBox* combo = Combo(c.Control);
    TypeAndLeave(combo, c.Typed);
    EXPECT_EQ(combo->currentText(), c.Shown) << c.Control << " " << c.Typed.toStdString();
    if (c.Message.empty()) {
      EXPECT_TRUE(prompt_.Boxes.empty()) << c.Typed.toStdString();
      continue;
    }
    ASSERT_EQ(prompt_.Boxes.size(), 1u) << c.Typed.toStdString();
    EXPECT_EQ(prompt_.Boxes[0].Caption, c.Caption);
    EXPECT_EQ(prompt_.Boxes[0].Text, c.Message);
    // After a refusal the user is kept in the control to correct it.
    EXPECT_TRUE(combo->hasFocus()) << "the control keeps the focus";
  }
}

TEST_F(FormatSettingsTest, KeysTheValueControlsRefuse) {
  Open(9);
  QComboBox* size = Combo("cmbVideoSize");
  size->setFocus();
  size->lineEdit()->setText("320x240");
  // A second "x" and a letter are each refused with a beep and no box, so two beeps and an
  // unchanged text.
  QTest::keyClicks(size, "x");
  QTest::keyClicks(size, "a");
  EXPECT_EQ(size->currentText(), "320x240");
  EXPECT_EQ(prompt_.Beeps, 2);
  EXPECT_TRUE(prompt_.Boxes.empty());
  // The "x" that a selection will replace may be typed again.
  size->lineEdit()->setSelection(3, 4);
  QTest::keyClicks(size, "x");
  EXPECT_EQ(size->currentText(), "320x");
  QTest::keyClick(size, Qt::Key_Backspace);
  EXPECT_EQ(size->currentText(), "320");

  QComboBox* bitRate = Combo("cmbVideoBitRate");
  bitRate->setFocus();
  bitRate->lineEdit()->setText("8");
  // In the bit rate, "k" brings the numeric message as a box and not a beep, and the following "0"
  // is still taken, giving "80".
  QTest::keyClicks(bitRate, "k0");
  EXPECT_EQ(bitRate->currentText(), "80");
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, "Please enter numerical.");
}

TEST_F(FormatSettingsTest, OkStoresTheChoicesOfThePickedFormatAndCancelStoresNothing) {
  // An index of -1 together with a para key is how a typed value is stored, here for format 9
  // while the window opens on format 0.
  Open(0, "[formatInfo9]\niFrameRate=-1\nparaFrameRate=23.976\niVideoSize=-1\nparaVideoSize=400x300\n");
  Button("btnCancel")->click();
  // Read after Cancel, so the check below proves only that showing the window again writes
  // nothing.
  const std::string before = test::ReadFile(SettingsPath());

  window_->show();
  EXPECT_EQ(test::ReadFile(SettingsPath()), before);
  TFormatPicker& picker = *window_->Picker();
  QTest::mouseClick(picker.ArrowButton(), Qt::LeftButton);
  // The two presses must leave format 9 picked, as the assertion requires; changed positions must
  // keep that.
  QTest::mousePress(picker.List()->viewport(), Qt::LeftButton, {}, QPoint(8, 10));
  QTest::mousePress(picker.List()->viewport(), Qt::LeftButton, {}, QPoint(60, 10 * 20 + 10));
  ASSERT_EQ(window_->FormatCode(), 9);
  // The picked format's lists, with what the user typed before.
  EXPECT_EQ(Combo("cmbVideoSize")->count(), 3);
  // Switching formats loads that format's stored user values: the typed size shows as text and the
  // typed frame rate leaves no list entry current.
  EXPECT_EQ(Combo("cmbVideoSize")->currentText(), "400x300");
  EXPECT_EQ(Combo("cmbFrameRate")->currentIndex(), -1);
  EXPECT_TRUE(Combo("cmbVideoEncoder")->isEnabled());
  Combo("cmbVideoEncoder")->setCurrentIndex(1);
  Combo("cmbZoom")->setCurrentIndex(1);

  QSignalSpy saved(window_.get(), &TfrmSettings::Saved);
  Button("btnOk")->click();
  EXPECT_EQ(saved.count(), 1);
  EXPECT_FALSE(window_->isVisible());
  const IniFile settings = Settings();
  // What OK writes is not always the shown text: "xvid" is stored as "libxvid" and the second zoom
  // choice as "lbox", and the format's description is stored with it.
  EXPECT_EQ(settings.ReadString("formatInfo9", "Description", ""), "AVI Video (*.avi)");
  EXPECT_EQ(settings.ReadInteger("formatInfo9", "iVideoSize", 0), -1);
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraVideoSize", ""), "400x300");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraFrameRate", ""), "23.976");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraVideoEncoder", ""), "libxvid");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraZoom", ""), "lbox");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraVolume", ""), "128");
  EXPECT_EQ(settings.ReadString("lstformat", "0", ""), "0");
  EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "9");
  EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "AVI Video (*.avi)");
}

// The rate control shows only for the formats that have it, and is saved with their choices.
TEST_F(FormatSettingsTest, RateControlOfTheModernFormats) {
  Open(9);
  // Format 9 has no RateControl key, so the group stays hidden and the window keeps its designed
  // size.
  EXPECT_FALSE(window_->RateControlGroup()->isVisible());
  EXPECT_EQ(window_->size(), QSize(475, 370));

  Open(103, "[formatInfo103]\nparaRateControl=size\nparaSize=12.5\nparaSpeed=2\n");
  ASSERT_TRUE(window_->RateControlGroup()->isVisible());
  EXPECT_GT(window_->height(), 370);
  // The stored "size" is matched to the "Size" entry, which enables only the size field; the
  // quality maximum of 63 comes from QualityRange=0-63.
  EXPECT_EQ(Combo("cmbRateControl")->currentText(), "Size");
  auto* quality = Find<QSpinBox>(*window_, "spedQuality");
  auto* size = Find<QDoubleSpinBox>(*window_, "spedSize");
  EXPECT_FALSE(quality->isEnabled());
  EXPECT_TRUE(size->isEnabled());
  EXPECT_DOUBLE_EQ(size->value(), 12.5);
  EXPECT_EQ(quality->maximum(), 63);
  EXPECT_EQ(Combo("cmbSpeed")->currentText(), "2");
  EXPECT_FALSE(Combo("cmbZoom")->isEnabled()) << "the frame size choices keep the shape themselves";

  // Default takes iRateControl=0 ("Quality"), QualityDefault=31 and iSpeed=4.
  Button("btnDefault")->click();
  EXPECT_EQ(Combo("cmbRateControl")->currentText(), "Quality");
  EXPECT_EQ(quality->value(), 31);
  EXPECT_EQ(Combo("cmbSpeed")->currentText(), "4");
  quality->setValue(40);
  // A listed size passes the check on leaving, though it is no width by height.
  Combo("cmbVideoSize")->setCurrentIndex(2);
  Combo("cmbVideoSize")->setFocus(Qt::TabFocusReason);
  Combo("cmbSpeed")->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(prompt_.Boxes.empty());
  Button("btnOk")->click();
  EXPECT_FALSE(window_->isVisible());
  const IniFile settings = Settings();
  // The rate control is stored in lower case and "VP9" as "libvpx-vp9".
  EXPECT_EQ(settings.ReadString("formatInfo103", "paraRateControl", ""), "quality");
  EXPECT_EQ(settings.ReadString("formatInfo103", "paraQuality", ""), "40");
  EXPECT_EQ(settings.ReadString("formatInfo103", "paraSpeed", ""), "4");
  EXPECT_EQ(settings.ReadString("formatInfo103", "paraVideoSize", ""), "720p");
  EXPECT_EQ(settings.ReadString("formatInfo103", "paraVideoEncoder", ""), "libvpx-vp9");

  // Reopening on format 9 checks that the group and the larger height do not stay behind.
  Open(9);
  EXPECT_FALSE(window_->RateControlGroup()->isVisible()) << "and it goes again for a format without";
  EXPECT_EQ(window_->size(), QSize(475, 370));
}

TEST_F(FormatSettingsTest, LoudnessIsStoredInTheFormatsSection) {
  // The switch and its target live in the format's own section and are loaded from there.
  Open(9, "[formatInfo9]\nparaLoudnorm=1\nparaLoudnormTarget=-20\n");
  auto* check = Find<QCheckBox>(*window_, "chkLoudnorm");
  auto* target = Find<QDoubleSpinBox>(*window_, "spedLoudnessTarget");
  EXPECT_TRUE(check->isChecked());
  EXPECT_DOUBLE_EQ(target->value(), -20);
  EXPECT_TRUE(target->isEnabled());
  // It takes the audio group's free row: the window keeps its size and the caption is whole.
  EXPECT_EQ(window_->size(), QSize(475, 370));
  EXPECT_GE(check->width(), check->sizeHint().width());
  // The spin box's geometry is in its parent's coordinates; adding the parent's position maps it
  // one level up for the containment check.
  EXPECT_TRUE(window_->rect().contains(target->geometry().translated(target->parentWidget()->pos())));

  // Default unticks the switch, disables the target and sets it back to -16.
  Button("btnDefault")->click();
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(target->isEnabled());
  EXPECT_DOUBLE_EQ(target->value(), -16);
  // Pressed near the left edge, vertically centred, as a user ticks the box.
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  ASSERT_TRUE(check->isChecked());
  EXPECT_TRUE(target->isEnabled());
  EXPECT_DOUBLE_EQ(target->minimum(), -70);
  EXPECT_DOUBLE_EQ(target->maximum(), -5);
  target->setFocus();
  target->selectAll();
  QTest::keyClicks(target, "-18.5");
  Button("btnOk")->click();
  ASSERT_FALSE(window_->isVisible());
  IniFile settings = Settings();
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraLoudnorm", ""), "1");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraLoudnormTarget", ""), "-18.5");

  // Unticked, the target stays for the next time.
  window_->show();
  EXPECT_TRUE(check->isChecked());
  EXPECT_DOUBLE_EQ(target->value(), -18.5);
  check->click();
  Button("btnOk")->click();
  settings = Settings();
  // Unticking stores "0" but keeps the last target.
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraLoudnorm", ""), "0");
  EXPECT_EQ(settings.ReadString("formatInfo9", "paraLoudnormTarget", ""), "-18.5");
}

TEST_F(FormatSettingsTest, DefaultTakesTheCataloguesChoices) {
  // The user's stored indices and zoom differ from the catalogue's, so Default has something to
  // undo.
  Open(9, "[formatInfo9]\niVideoSize=2\niVideoEncoder=0\nparaZoom=pan\n");
  EXPECT_EQ(Combo("cmbVideoSize")->currentText(), "as source");
  EXPECT_EQ(Combo("cmbZoom")->currentIndex(), 2);
  Button("btnDefault")->click();
  // These are the entries that the catalogue's "i" keys point to: 640x480, 1000, xvid, 100%, and
  // zoom index 0.
  EXPECT_EQ(Combo("cmbVideoSize")->currentText(), "640x480");
  EXPECT_EQ(Combo("cmbVideoBitRate")->currentText(), "1000");
  EXPECT_EQ(Combo("cmbVideoEncoder")->currentText(), "xvid");
  EXPECT_EQ(Combo("cmbVolume")->currentText(), "100%");
  EXPECT_EQ(Combo("cmbZoom")->currentIndex(), 0);
}

TEST_F(FormatSettingsTest, AVolumeThatIsNotANumberStopsTheSaveAndKeepsTheWindowOpen) {
  // iVolume=1 picks format 0's "abc%" entry, whose number part is not an integer.
  Open(0, "[formatInfo0]\niVolume=1\n");
  Button("btnOk")->click();
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, "'abc' is not a valid integer value");
  EXPECT_TRUE(window_->isVisible());
  // The save stops at the volume: the sample rate was already written, while the audio encoder and
  // FormatName were not.
  EXPECT_EQ(Settings().ReadString("formatInfo0", "paraSampleRate", ""), "44100");
  EXPECT_FALSE(Settings().ValueExists("formatInfo0", "paraAudioEncoder"));
  EXPECT_FALSE(Settings().ValueExists("settings", "FormatName"));
}

}  // namespace
}  // namespace quillon
