// Renders the dialogs with real content into PNG files: window_screenshots FOLDER.
// Runs on any Qt platform; scripts/screenshots.sh uses the offscreen one.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <string>

#include "app/global_object.h"
#include "app/shell.h"
#include "gui/file_info_window.h"
#include "gui/folder_chooser.h"
#include "gui/format_picker.h"
#include "gui/format_settings_window.h"
#include "gui/preference_window.h"
#include "gui/qt_prompt.h"
#include "gui/skins.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace quillon {
namespace {

// The folder-opening and power-off requests do nothing, so the windows can be built and shown
// without acting on the desktop.
class NoShell : public TShell {
public:
  void OpenFolder(const std::string&) override {}
  void PowerOff() override {}
};

// processEvents lets the window lay out and paint before grab(). A failed save is reported on
// stderr, but the path is still printed and the run goes on.
void Save(QWidget& window, const QString& folder, const char* name) {
  window.show();
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(name);
  if (!window.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

// Builds each window against a temporary home, a settings file written here and the shipped format
// catalogue. Each window is shown, grabbed and hidden in turn.
void Shoot(const QString& folder) {
  test::TempDir dir;
  // HOME points into the temporary folder while this function runs. Its quillon and Videos/holiday
  // folders are created so that the settings and the chooser have real folders to show.
  test::ScopedHome home(dir.File("home"));
  QDir().mkpath(QString::fromStdString(dir.File("home/quillon")));
  QDir().mkpath(QString::fromStdString(dir.File("home/Videos/holiday")));
  TGlobalObject global;
  // The settings pick a format and put the snapshot output folder inside the temporary home.
  global.SetSettingsFileName(dir.Write("quillonmain.ini",
                                       "[settings]\nFormatCode=9\nFormatName=AVI Video (*.avi)\n"
                                       "SnapOutPutDir=" +
                                           dir.File("home/quillon") +
                                           "\njpgCmp=75\n"
                                           "[lstformat]\n0=0\n"));
  global.SetFormatFileName(QUILLON_SOURCE_DIR "/data/quillonformat.ini");
  TQtPrompt prompt(global);
  NoShell shell;
  const TWindowContext context{global, prompt, shell};

  TfrmSettings settings(context);
  Save(settings, folder, "format-settings.png");
  // The list is shot open and then closed again, so the skin shots that follow show the closed
  // picker.
  settings.Picker()->OpenList();
  Save(settings, folder, "format-settings-list.png");
  settings.Picker()->CloseList();
  for (int skin = 0; skin < kSkinCount; ++skin) {
    ApplySkin(skin);
    // The caption is lowercased with spaces turned into dashes. For example, skin 6 "Light blue"
    // is saved as skin-6-light-blue.png.
    const QString caption = QString(SkinCaptions()[static_cast<size_t>(skin)]).toLower().replace(' ', '-');
    Save(settings, folder, qPrintable(QString("skin-%1-%2.png").arg(skin).arg(caption)));
  }
  // Goes back to the skin main applied, so the remaining windows are shot in it.
  ApplySkin(kDesignedSkin);
  settings.hide();

  TfrmPreference preference(context);
  Save(preference, folder, "preference.png");
  preference.hide();

  TfmDirectory chooser(prompt);
  chooser.SelectFolder(dir.File("home/Videos/holiday"));
  Save(chooser, folder, "folder-chooser.png");
  chooser.hide();

  // A file where a user keeps one, so the shortened name reads like theirs.
  const std::string clip = dir.File("home/Videos/holiday/beach at sunset.avi");
  // The fixture clip is copied into the holiday folder made above, so the information window shows
  // a path inside the temporary home.
  QFile::copy(QString::fromStdString(test::MediaFixtures::Get().PalVideoWithAudio()), QString::fromStdString(clip));
  TfrmFileInfo info(context);
  info.ShowFile(clip);
  Save(info, folder, "file-information.png");
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is required. Otherwise usage is printed and the exit
  // code is 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshots FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  // The designed skin is applied before any window is built, and the output folder, parents
  // included, is created first.
  quillon::ApplySkin(quillon::kDesignedSkin);
  QDir().mkpath(argv[1]);
  quillon::Shoot(QString::fromLocal8Bit(argv[1]));
  return 0;
}
