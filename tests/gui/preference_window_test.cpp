/*
 * Drives the preference window by its controls' object names and checks what it shows from
 * settings written beforehand and what OK, Cancel, Default and Browse leave in the settings file.
 * Each test writes settings text, opens the window, clicks, and reads the file back. Along the way
 * it checks the pair rules of the size and kind boxes, the quality slider and spin box moving
 * together, and the folder chooser answered by the recording prompt.
 */
#include "gui/preference_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "gui/window_test_support.h"
#include "app/files_at_once.h"
#include "platform/paths.h"

namespace quillon {
namespace {

class PreferenceTest : public test::WindowTest {
protected:
  // Settings are written before the window is made or shown, so showing it reads them. Later Opens
  // in one test reuse the same window, so they check that showing it again reloads the settings
  // instead of keeping edits that were never stored.
  void Open(const std::string& settings) {
    WriteSettings(settings);
    if (!window_) window_ = std::make_unique<TfrmPreference>(Context());
    test::ShowActive(*window_);
  }
  template <typename T>
  T* Get(const char* name) {
    return test::WindowTest::Find<T>(*window_, name);
  }
  // A real mouse click runs the window's click handlers, which a plain setChecked would not.
  void Click(const char* name) { QTest::mouseClick(Get<QAbstractButton>(name), Qt::LeftButton); }

  std::unique_ptr<TfrmPreference> window_;
};

TEST_F(PreferenceTest, OneBoxOfEachPairStaysCheckedAndJpgSwitchesTheQuality) {
  Open("[settings]\nsnapSmallSize=0\nsnapBmp=1\nsnapJpg=1\njpgCmp=45\n");
  EXPECT_EQ(window_->size(), QSize(480, 390));
  auto* full = Get<QCheckBox>("ckFullSize");
  auto* small = Get<QCheckBox>("ckSmallSize");
  auto* bmp = Get<QCheckBox>("ckBmp");
  auto* jpg = Get<QCheckBox>("ckJpg");
  EXPECT_TRUE(full->isChecked());
  EXPECT_FALSE(small->isChecked());
  EXPECT_EQ(Get<QSpinBox>("spedCmp")->value(), 45);
  EXPECT_EQ(Get<QSlider>("trcCmp")->value(), 45);

  // Full is the only size checked, so its click is refused; once Small is checked, Full can be
  // cleared.
  Click("ckFullSize");
  EXPECT_TRUE(full->isChecked()) << "the only size may not be cleared";
  Click("ckSmallSize");
  Click("ckFullSize");
  EXPECT_FALSE(full->isChecked());
  EXPECT_TRUE(small->isChecked());

  // Bmp is still checked, so Jpg may be cleared, and that disables both quality controls; Bmp is
  // then the only kind and cannot be cleared.
  Click("ckJpg");
  EXPECT_FALSE(jpg->isChecked());
  EXPECT_FALSE(Get<QSpinBox>("spedCmp")->isEnabled());
  EXPECT_FALSE(Get<QSlider>("trcCmp")->isEnabled());
  Click("ckBmp");
  EXPECT_TRUE(bmp->isChecked()) << "the only kind may not be cleared";
  Click("ckJpg");
  EXPECT_TRUE(Get<QSpinBox>("spedCmp")->isEnabled());

  // The slider and spin box follow each other: 70 on one shows 70 on the other.
  Get<QSlider>("trcCmp")->setValue(70);
  EXPECT_EQ(Get<QSpinBox>("spedCmp")->value(), 70);
}

TEST_F(PreferenceTest, DefaultThenCancelStoresNothingAndOkStoresWhatIsShown) {
  Open("[settings]\nSnapOutPutDir=/srv/snaps\nsnapJpg=1\njpgCmp=45\npriority=3\n");
  const std::string before = test::ReadFile(SettingsPath());
  // Default only changes what the window shows; the unchanged file bytes after Cancel prove
  // nothing was written.
  Click("btnDefault");
  EXPECT_EQ(Get<QLineEdit>("edtSnapDirectory")->text().toStdString(), DefaultFolder());
  EXPECT_FALSE(Get<QCheckBox>("ckJpg")->isChecked());
  EXPECT_FALSE(Get<QCheckBox>("ckSmallSize")->isChecked());
  EXPECT_EQ(Get<QSpinBox>("spedCmp")->value(), 20);
  EXPECT_TRUE(Get<QRadioButton>("rdPriorityNormal")->isChecked());
  Click("btnCancel");
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(test::ReadFile(SettingsPath()), before);

  // Shown again, the window forgets what was not stored.
  Open(before);
  EXPECT_EQ(Get<QLineEdit>("edtSnapDirectory")->text(), "/srv/snaps");
  EXPECT_TRUE(Get<QRadioButton>("rdPriorityLowest")->isChecked());
  Click("btnDefault");
  // Default then OK stores the defaults: Bmp on, Jpg and Small off, quality 20, and priority
  // Normal as "1".
  Click("btnOk");
  const IniFile settings = Settings();
  EXPECT_EQ(settings.ReadString("settings", "SnapOutPutDir", ""), DefaultFolder());
  EXPECT_EQ(settings.ReadString("settings", "snapJpg", ""), "0");
  EXPECT_EQ(settings.ReadString("settings", "snapSmallSize", ""), "0");
  EXPECT_EQ(settings.ReadString("settings", "snapBmp", ""), "1");
  EXPECT_EQ(settings.ReadString("settings", "jpgCmp", ""), "20");
  EXPECT_EQ(settings.ReadString("settings", "priority", ""), "1");
}

// The box shows the stored choice (on unless a 0 is stored) and OK stores what it shows.
TEST_F(PreferenceTest, KeepDatesBox) {
  Open("[settings]\nKeepDates=0\n");
  EXPECT_FALSE(Get<QCheckBox>("ckKeepDates")->isChecked());
  Click("btnDefault");
  EXPECT_TRUE(Get<QCheckBox>("ckKeepDates")->isChecked());
  Click("btnOk");
  EXPECT_EQ(Settings().ReadString("settings", "KeepDates", ""), "1");
}

// "Files at once" offers Automatic and 1 up to the cores; a stored count beyond them reads as
// Automatic, and Default goes back to it.
TEST_F(PreferenceTest, FilesAtOnce) {
  // Item 0 is Automatic and item i stands for i files, so there are cores plus one items; 999 is
  // beyond them and shows as Automatic.
  Open("[settings]\nFilesAtOnce=999\n");
  auto* files = Get<QComboBox>("cbFilesAtOnce");
  ASSERT_EQ(files->count(), CoreCount() + 1);
  EXPECT_EQ(files->itemText(0), "Automatic");
  EXPECT_EQ(files->itemText(1), "1");
  EXPECT_EQ(files->itemText(CoreCount()), QString::number(CoreCount()));
  EXPECT_EQ(files->currentIndex(), 0);
  files->setCurrentIndex(1);
  Click("btnOk");
  EXPECT_EQ(Settings().ReadString("settings", "FilesAtOnce", ""), "1");
  // Open reuses the window, so the pointer to the combo box taken earlier stays valid.
  Open(test::ReadFile(SettingsPath()));
  EXPECT_EQ(files->currentText(), "1");
  Click("btnDefault");
  EXPECT_EQ(files->currentText(), "Automatic");
}

TEST_F(PreferenceTest, BrowseStoresTheFolderEvenWhenTheWindowIsCancelled) {
  Open("[settings]\nSnapOutPutDir=/srv/snaps\n");
  const std::string chosen = dir_.File("shots");
  // The prompt answers the two choosers in order: the first gets the folder, the second an empty
  // string, which counts as cancelled.
  prompt_.Folders = {chosen, ""};
  Click("btnBrows");
  EXPECT_EQ(prompt_.ChooserStarts.at(0), "/srv/snaps");
  EXPECT_EQ(Get<QLineEdit>("edtSnapDirectory")->text().toStdString(), chosen);
  Click("btnCancel");
  // Browse writes the folder straight to the settings, so Cancel on the window does not undo it.
  EXPECT_EQ(Settings().ReadString("settings", "SnapOutPutDir", ""), chosen);

  // A cancelled chooser changes nothing.
  Open(test::ReadFile(SettingsPath()));
  Click("btnBrows");
  EXPECT_EQ(Get<QLineEdit>("edtSnapDirectory")->text().toStdString(), chosen);

  Click("btnOpen");
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"open " + chosen});
}

TEST_F(PreferenceTest, AQualityOfZeroIsNotStored) {
  Open("[settings]\njpgCmp=45\npriority=7\n");
  // A stored priority of 7 leaves Normal unchecked, and OK then stores "-1".
  EXPECT_EQ(Get<QRadioButton>("rdPriorityNormal")->isChecked(), false);
  auto* quality = Get<QSpinBox>("spedCmp");
  quality->setFocus();
  quality->selectAll();
  // The spin box shows 0, yet OK keeps the stored 45.
  QTest::keyClicks(quality, "0");
  EXPECT_EQ(quality->cleanText(), "0");
  Click("btnOk");
  EXPECT_EQ(Settings().ReadString("settings", "jpgCmp", ""), "45");
  EXPECT_EQ(Settings().ReadString("settings", "priority", ""), "-1");
}

}  // namespace
}  // namespace quillon
