#include "gui/main_window.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <stdexcept>

#include "engine/ffmpeg_exception.h"
#include "engine/loader.h"
#include "gui/about_window.h"
#include "gui/application.h"
#include "gui/format_picker.h"
#include "gui/main_window_test_support.h"
#include "gui/output_group.h"
#include "gui/preview_pane.h"
#include "gui/progress_window.h"
#include "gui/qt_prompt.h"
#include "gui/skins.h"
#include "gui/splash_window.h"
#include "gui/video_panel.h"
#include "platform/paths.h"

namespace quillon {
namespace {

using test::MediaFixtures;
using MainWindowTest = test::MainWindowTest;

TEST_F(MainWindowTest, FirstShowWithoutASettingsFile) {
  std::filesystem::remove(SettingsPath());
  TfrmMain& window = Window();
  EXPECT_EQ(window.size(), QSize(760, 512));
  EXPECT_EQ(window.windowTitle(), "Quillon version 3.610 ");
  EXPECT_EQ(CurrentSkin(), 0);
  EXPECT_EQ(Text("edDirectory").toStdString(), DefaultFolder());
  EXPECT_EQ(Find<QSlider>(window, "trcVolume")->value(), 0);
  EXPECT_FALSE(Find<QCheckBox>(window, "ckMute")->isChecked());
  EXPECT_EQ(Text("edt1"), "Apple iPod Video MPEG-4 Movie (*.mp4)");
  EXPECT_EQ(Text("lblTime"), "00:00:00");
  EXPECT_TRUE(Enabled("imgbtnPlay"));
  for (const char* name : {"imgbtnPause", "imgbtnStop", "imgbtnSnap", "tbRemove", "tbClear", "tbStart"})
    EXPECT_FALSE(Enabled(name)) << name;
  EXPECT_EQ(Find<TFilesView>(window, "lvFiles")->model()->columnCount(), 0);
}

TEST_F(MainWindowTest, StoredVolumeMuteAndSkin) {
  const struct {
    const char* Stored;
    int Volume;
    bool Muted;
    int Skin;
  } cases[] = {
      {"volume=200\nmute=1\nskinIndex=1\n", 64, true, 1},
      {"volume=-1\nmute=2\nskinIndex=9\n", 64, false, kDesignedSkin},  // mute 2 leaves the box as designed
      {"volume=0\nmute=0\nskinIndex=3\n", 0, false, 3},
      {"volume=128\n", 128, false, 0},
  };
  for (const auto& c : cases) {
    WriteSettings(std::string("[settings]\n") + c.Stored);
    TfrmMain window(Context());
    test::ShowActive(window);
    EXPECT_EQ(Find<QSlider>(window, "trcVolume")->value(), c.Volume) << c.Stored;
    EXPECT_EQ(window.Preview()->Player().AudioVolume(), c.Volume) << c.Stored;
    EXPECT_EQ(Find<QCheckBox>(window, "ckMute")->isChecked(), c.Muted) << c.Stored;
    EXPECT_EQ(CurrentSkin(), c.Skin) << c.Stored;
  }
}

TEST_F(MainWindowTest, SkinMenuChecksTheStoredSkinAndStoresAChoice) {
  WriteSettings("[settings]\nskinIndex=3\n");
  TfrmMain& window = Window();
  auto* skins = Find<QMenu>(window, "mnuSkin");
  emit skins->aboutToShow();
  EXPECT_TRUE(Find<QAction>(window, "mnuSkin3")->isChecked());
  EXPECT_EQ(Find<QAction>(window, "mnuSkin3")->text(), "Purple");
  Trigger("mnuSkin6");
  EXPECT_EQ(CurrentSkin(), 6);
  EXPECT_EQ(Settings().ReadInteger("settings", "skinIndex", -1), 6);
  EXPECT_TRUE(window.isVisible());
}

// Without a stored skin the Default one is drawn, and ticked; Gray then takes effect.
TEST_F(MainWindowTest, SkinMenuTicksTheSkinDrawn) {
  WriteSettings("[settings]\nFormatCode=9\n");
  TfrmMain& window = Window();
  emit Find<QMenu>(window, "mnuSkin")->aboutToShow();
  EXPECT_TRUE(Find<QAction>(window, "mnuSkin0")->isChecked());
  EXPECT_FALSE(Find<QAction>(window, "mnuSkin1")->isChecked());
  Trigger("mnuSkin1");
  EXPECT_EQ(CurrentSkin(), 1);
  EXPECT_EQ(Settings().ReadInteger("settings", "skinIndex", -1), 1);
}

// The list's commands through the menus and buttons; the Destination File column names what the
// batch will write, with the current format and folder.
TEST_F(MainWindowTest, ListCommandsAndDestinationNames) {
  const std::string a = Media(MediaFixtures::Get().NtscVideo(), "a.mpg");
  const std::string b = Media(MediaFixtures::Get().NtscVideo(), "b.avi");
  const std::string c = Media(MediaFixtures::Get().NtscVideo(), "c.avi");
  TfrmMain& window = Window();
  // Nothing selected in an empty list: the row commands are off, in the Edit menu and the
  // context menu alike (but Add).
  emit Find<QMenu>(window, "mnuEdit")->aboutToShow();
  EXPECT_FALSE(Find<QAction>(window, "mnuCrop")->isEnabled());
  emit window.ContextMenu()->aboutToShow();
  EXPECT_FALSE(Find<QAction>(window, "pmInfo")->isEnabled());
  EXPECT_TRUE(Find<QAction>(window, "pmAdd")->isEnabled());

  AddByButton({a, b, c});
  ASSERT_EQ(window.List().Count(), 3);
  EXPECT_EQ(Cell(0, 0).toStdString(), a);
  EXPECT_EQ(Cell(0, 1), "1");
  EXPECT_EQ(Cell(0, 3), "a_(new).avi");
  EXPECT_TRUE(Enabled("tbStart") && Enabled("tbRemove") && Enabled("tbClear"));
  EXPECT_EQ(window.List().Selected(), 0);
  emit Find<QMenu>(window, "mnuEdit")->aboutToShow();
  EXPECT_TRUE(Find<QAction>(window, "mnuCrop")->isEnabled());
  EXPECT_TRUE(Find<QAction>(window, "mnuUncheck")->isEnabled());

  // The folder and the format change what the batch will write.
  std::filesystem::create_directories(dir_.File("other"));
  std::filesystem::copy_file(a, dir_.File("other/a_(new).mpg"));
  prompt_.Folders.push_back(dir_.File("other"));
  Click("btnBrows");
  EXPECT_EQ(Settings().ReadString("settings", "OutPutDir", ""), dir_.File("other"));
  EXPECT_EQ(Cell(0, 3), "a_(new).avi");
  TFormatPicker* picker = window.Output()->Picker();
  picker->OpenList();
  if (picker->List()->count() == 4) QTest::mousePress(picker->List()->viewport(), Qt::LeftButton, {}, {5, 10});
  int mpeg1 = -1;
  for (int row = 0; row < picker->List()->count(); ++row) {
    if (picker->List()->item(row)->text() == "MPEG-1 Video (*.mpg)") mpeg1 = row;
  }
  ASSERT_GE(mpeg1, 0);
  QTest::mousePress(picker->List()->viewport(), Qt::LeftButton, {},
                    picker->List()->visualItemRect(picker->List()->item(mpeg1)).center());
  // The folder holds a_(new).mpg already: the batch would take the next name.
  EXPECT_EQ(Cell(0, 3), "a_(new_1).mpg");
  EXPECT_EQ(Cell(1, 3), "b_(new).mpg");

  // Remove from the File menu removes the selected row and selects the one in its place.
  window.List().Select(1);
  Trigger("mnuRemove");
  ASSERT_EQ(window.List().Count(), 2);
  EXPECT_EQ(Cell(1, 0).toStdString(), c);
  EXPECT_EQ(window.List().Selected(), 1);
  // Uncheck from the Edit menu; Reverse Check.
  Trigger("mnuUncheck");
  EXPECT_FALSE(window.List().Row(1).Checked);
  Trigger("mnuReverseCheck");
  EXPECT_FALSE(window.List().Row(0).Checked);
  EXPECT_TRUE(window.List().Row(1).Checked);
  Click("tbClear");
  EXPECT_EQ(window.List().Count(), 0);
  EXPECT_EQ(Find<TFilesView>(window, "lvFiles")->model()->columnCount(), 0);
  EXPECT_TRUE(prompt_.Boxes.empty()) << prompt_.Boxes[0].Text;
}

// The Add dialog offers the filter list in its order, and files it cannot take are named.
TEST_F(MainWindowTest, AddTellsWhatItCannotTake) {
  const QStringList filters = AddDialogFilterText().split(";;");
  ASSERT_EQ(filters.size(), 37);
  // The one the dialog opens with takes sound files too.
  EXPECT_TRUE(filters[0].startsWith("All Supported Media Formats (*.avi *.AVI *.avm"));
  EXPECT_TRUE(filters[0].contains("*.mp3 *.MP3"));
  EXPECT_TRUE(filters[1].startsWith("All Supported Video Formats (*.avi *.AVI *.avm"));
  EXPECT_EQ(filters[21], "Maceomeida Flash files (*.swf) (*.swf *.SWF)");
  EXPECT_EQ(filters[36], "All files (*.*) (*)");  // names without an extension too

  const std::string broken = dir_.Write("broken.avi", "not a video at all");
  AddByButton({broken, Media(MediaFixtures::Get().NtscVideo(), "good.avi")});
  EXPECT_EQ(Window().List().Count(), 1);
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Icon, TMessageIcon::Warning);
  EXPECT_NE(prompt_.Boxes[0].Text.find(broken), std::string::npos) << prompt_.Boxes[0].Text;
  // A cancelled dialog adds nothing; the dialog opens where it was last used.
  Click("tbAdd");
  EXPECT_EQ(Window().List().Count(), 1);
  const std::string elsewhere = dir_.File("elsewhere/");
  std::filesystem::create_directories(elsewhere);
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "elsewhere/other.avi")});
  Click("tbAdd");
  EXPECT_EQ(prompt_.FileDialogStarts.back(), elsewhere);
  Window().List().Select(1);
  Click("tbRemove");
  Click("tbAdd");
  EXPECT_EQ(prompt_.FileDialogStarts.back(), elsewhere) << "where it was used, not the last row's folder";
}

// Libraries that cannot be loaded: Add and Play say so with the loader's text, and the window
// goes on.
TEST_F(MainWindowTest, LibrariesThatCannotLoad) {
  // The first library of the table, so nothing else is opened and closed again.
  TFFmpegLoader& loader = FFmpegLoader();
  loader.UnloadSet(kEngineSet | kPlayerSet);
  const std::string first = loader.LibraryFileName(liAVUtil);
  loader.SetLibraryFileName(liAVUtil, "libquillon-missing.so.57");
  TfrmMain& window = Window();
  Click("tbAdd");
  Click("imgbtnPlay");
  loader.SetLibraryFileName(liAVUtil, first);
  ASSERT_EQ(prompt_.Boxes.size(), 2u);
  for (const auto& box : prompt_.Boxes) {
    EXPECT_NE(box.Text.find("libquillon-missing.so.57"), std::string::npos) << box.Text;
    EXPECT_EQ(box.Icon, TMessageIcon::Warning);
  }
  EXPECT_TRUE(prompt_.FileDialogStarts.empty());
  EXPECT_TRUE(window.Preview()->State().Stopped());
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "a.avi")});
  EXPECT_EQ(window.List().Count(), 1);
}

// Play on an empty list opens the Add dialog and plays the first row; the pane shows the
// pictures; Pause and Play; the end of the file rewinds and returns to stopped.
TEST_F(MainWindowTest, PlayOnAnEmptyListAddsAndPlaysToTheEnd) {
  TfrmMain& window = Window();
  prompt_.FilesToAdd.push_back(
      {Media(MediaFixtures::Get().NtscVideo(), "a.avi"), Media(MediaFixtures::Get().PalVideoWithAudio(), "b.avi")});
  Click("imgbtnPlay");
  ASSERT_EQ(window.List().Count(), 2);
  EXPECT_EQ(window.List().Selected(), 0);
  ASSERT_FALSE(window.Preview()->State().Stopped()) << (prompt_.Boxes.empty() ? "" : prompt_.Boxes[0].Text);
  EXPECT_FALSE(Enabled("imgbtnPlay"));
  EXPECT_TRUE(Enabled("imgbtnPause") && Enabled("imgbtnStop") && Enabled("imgbtnSnap"));

  TVideoPanel* panel = window.Preview()->Panel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->PicturesReceived() > 3; }, 5000));
  QTest::qWait(100);
  const QImage shown = panel->grab().toImage();
  int lit = 0;
  for (int y = 0; y < shown.height(); y += 4)
    for (int x = 0; x < shown.width(); x += 4) lit += qGray(shown.pixel(x, y)) > 40 ? 1 : 0;
  EXPECT_GT(lit, 100) << "the panel stays black";
  EXPECT_EQ(Text("lblPTS"), "0:00:01");

  Click("imgbtnPause");
  EXPECT_TRUE(window.Preview()->State().Paused());
  EXPECT_TRUE(Enabled("imgbtnPlay") && Enabled("imgbtnStop") && !Enabled("imgbtnPause"));
  Click("imgbtnPlay");
  EXPECT_FALSE(window.Preview()->State().Paused());

  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Preview()->State().Stopped(); }, 10000));
  EXPECT_EQ(Text("lblTime"), "00:00:00");
  EXPECT_EQ(Text("lblPTS"), "00:00:00");
  EXPECT_TRUE(Enabled("imgbtnPlay"));
  EXPECT_FALSE(Enabled("imgbtnPause") || Enabled("imgbtnStop") || Enabled("imgbtnSnap"));
  EXPECT_TRUE(prompt_.Boxes.empty());
}

// The snapshot button writes what the settings ask for and opens the folder.
TEST_F(MainWindowTest, SnapshotOfThePreview) {
  WriteSettings("[settings]\nSnapOutPutDir=" + dir_.File("snaps") + "\nsnapBmp=0\nvolume=30\nmute=1\n");
  TfrmMain& window = Window();
  AddByButton({Media(MediaFixtures::Get().PalVideoWithAudio(), "a.avi")});
  Click("imgbtnPlay");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Preview()->Panel()->PicturesReceived() > 2; }, 5000));
  EXPECT_TRUE(window.Preview()->Player().Mute());
  Click("imgbtnPause");
  Click("imgbtnSnap");
  EXPECT_TRUE(std::filesystem::exists(dir_.File("snaps/Snapshot_full.jpg")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("snaps/Snapshot_small.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("snaps/Snapshot_full.bmp")));
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"open " + dir_.File("snaps/")});
  // It says where the pictures went without waiting for an answer.
  EXPECT_TRUE(Find<QWidget>(*window.Preview(), "imgbtnSnap")->toolTip().contains(QString::fromStdString(dir_.File("snaps/"))));
  // Volume and Mute are stored as the user sets them.
  auto* volume = Find<QSlider>(window, "trcVolume");
  volume->setValue(90);
  emit volume->sliderReleased();
  EXPECT_EQ(window.Preview()->Player().AudioVolume(), 90);
  EXPECT_EQ(Settings().ReadInteger("settings", "volume", 0), 90);
  // A key is stored too, not only a drag of the handle.
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_PageUp);
  EXPECT_EQ(volume->value(), 106);
  QTRY_COMPARE(Settings().ReadInteger("settings", "volume", 0), 106);
  Click("ckMute");
  EXPECT_EQ(Settings().ReadInteger("settings", "mute", -1), 0);
  EXPECT_FALSE(window.Preview()->Player().Mute());
}

// The splash takes its built-in picture when there is no skin/quilloncover.jpg; About shows the
// title and version.
TEST_F(MainWindowTest, SplashAndAbout) {
  TfrmCover cover;
  EXPECT_EQ(cover.Picture().size(), QSize(399, 239));
  TfrmAbout about(global_);
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(Find<QLabel>(about, "lblTitle")->text(), "Quillon version ver 3.30 ");
}

// The format list's group state is stored when the window closes.
TEST_F(MainWindowTest, GroupStateIsStoredOnClose) {
  TfrmMain& window = Window();
  TFormatPicker* picker = window.Output()->Picker();
  QTest::mouseClick(picker->ArrowButton(), Qt::LeftButton);
  ASSERT_EQ(picker->List()->count(), 4);  // the four groups' headers
  QTest::mousePress(picker->List()->viewport(), Qt::LeftButton, {}, {5, 10});
  ASSERT_EQ(picker->List()->count(), 16);
  EXPECT_FALSE(Settings().ValueExists("lstformat", "0"));
  window.close();
  EXPECT_EQ(Settings().ReadString("lstformat", "0", ""), "0");
}

// An exception thrown in an event handler reaches the application's handler, which shows it
// and lets the program go on; the windows' commands hand theirs over where they are thrown.
class TThrowing : public QObject {
public:
  std::function<void()> Thrower;
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    Thrower();
    return true;
  }
};

TEST_F(MainWindowTest, ErrorHandlerShowsWhatAHandlerThrows) {
  TQuillonApplication::SetErrorPrompt(&prompt_);
  const struct {
    std::function<void()> Thrower;
    std::string Shown;
    TMessageIcon Icon;
  } cases[] = {
      {[] { throw FFmpegException("Unknown encoder x"); }, "Unknown encoder x.", TMessageIcon::Warning},
      {[] { throw FFmpegException("Unknown encoder 'x'"); }, "Unknown encoder 'x'", TMessageIcon::Warning},
      {[] { throw std::runtime_error("Disk full!"); }, "Disk full!", TMessageIcon::Error},
      {[] { throw std::runtime_error("Really?"); }, "Really?.", TMessageIcon::Error},
      {[] { throw std::runtime_error(""); }, "", TMessageIcon::Error},
  };
  TThrowing receiver;
  for (const auto& c : cases) {
    prompt_.Boxes.clear();
    receiver.Thrower = c.Thrower;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &event);
    ASSERT_EQ(prompt_.Boxes.size(), 1u) << c.Shown;
    EXPECT_EQ(prompt_.Boxes[0].Text, c.Shown);
    EXPECT_EQ(prompt_.Boxes[0].Icon, c.Icon) << c.Shown;
    EXPECT_EQ(prompt_.Boxes[0].Caption, "");  // the application's title
  }

  // A stored volume that is not a number is named once, and the batch converts at the source's level.
  WriteSettings("[settings]\nFormatCode=9\nOutPutDir=" + dir_.File("out") +
                "\n[formatInfo9]\nparaVideoEncoder=mpeg4\nparaVideoSize=as source\nparaVolume=loud\n");
  CloseProgressAtEnd();
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "a.avi")});
  prompt_.Boxes.clear();
  Click("btnStart");
  ASSERT_GE(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, SettingsPath() + " [formatInfo9] paraVolume: 'loud' is not a volume in 256ths "
                                                    "(0 to 4096); 256 (100 %) is used instead");
  EXPECT_EQ(prompt_.Boxes[0].Icon, TMessageIcon::Warning);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir_.File("out/a_(new).avi")); }, 20000))
      << prompt_.Boxes.back().Text;
  TQuillonApplication::SetErrorPrompt(nullptr);
}

// Ctrl+click on the selected row keeps it selected on screen, as it stays for the commands.
TEST_F(MainWindowTest, CtrlClickKeepsTheSelectedRow) {
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "a.avi"), Media(MediaFixtures::Get().NtscVideo(), "b.avi")});
  auto* view = Find<TFilesView>(Window(), "lvFiles");
  const QPoint second = view->visualRect(view->model()->index(1, 2)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
  EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));
  EXPECT_EQ(Window().List().Selected(), 1);
  Click("tbRemove");
  ASSERT_EQ(Window().List().Count(), 1);
  EXPECT_EQ(Cell(0, 0).toStdString(), dir_.File("a.avi"));
}

// Help opens the README that comes with the program, in whatever the desktop has for it.
TEST_F(MainWindowTest, HelpOpensTheReadmeBesideTheProgram) {
  Trigger("mnuHelpPage");
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"document " + ExecutableFolder() + "README.md"});
  EXPECT_TRUE(prompt_.Boxes.empty());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

using test::MediaFixtures;
using MainWindowTest = test::MainWindowTest;

// Another writer (a command-line run, a second window) stores another folder and format while the
// window is open: the window's batch still does what its controls show.
TEST_F(MainWindowTest, StartDoesWhatTheControlsShowNotWhatAnotherWriterStored) {
  AddByButton({Media(MediaFixtures::Get().NtscVideo(), "a.avi")});
  const std::string elsewhere = dir_.File("elsewhere");
  WriteSettings("[settings]\nFormatCode=10\nFormatName=other\nOutPutDir=" + elsewhere + "\n");
  CloseProgressAtEnd();
  const std::string stored = test::ReadFile(SettingsPath());
  Trigger("mnuCheckAll");
  EXPECT_EQ(Cell(0, 3), "a_(new).avi") << "the Destination File column follows the controls";
  Click("btnStart");
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir_.File("out/a_(new).avi")); }, 20000));
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_EQ(Text("edDirectory").toStdString(), dir_.File("out"));
  EXPECT_EQ(test::ReadFile(SettingsPath()), stored) << "a batch stores nothing of its own";
}

}  // namespace
}  // namespace quillon
