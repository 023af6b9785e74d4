// quillon [FILE...]: the main window, with the given files in the conversion list.
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/global_object.h"
#include "gui/application.h"
#include "gui/desktop_shell.h"
#include "gui/display_check.h"
#include "gui/main_window.h"
#include "gui/qt_prompt.h"
#include "gui/screenshot_tour.h"
#include "gui/signal_watcher.h"
#include "gui/splash_window.h"

int main(int argc, char** argv) {
  using namespace quillon;
  // Without a display the toolkit would abort; say so in one line instead.
  if (const std::string problem = DisplayProblem(); !problem.empty()) {
    std::fprintf(stderr, "quillon: %s\n", problem.c_str());
    return 1;
  }
  TQuillonApplication app(argc, argv);
  TfrmCover cover;
  cover.show();
  cover.repaint();
  QApplication::processEvents();
  // No display name: X11 would append it to every window's caption.
  QApplication::setApplicationName("Quillon");

  TGlobalObject global;
  TQtPrompt prompt(global);
  TQtShell shell(prompt);
  TQuillonApplication::SetErrorPrompt(&prompt);

  int result = 0;
  {
    TfrmMain window({global, prompt, shell});
    TSignalWatcher watcher;
    QObject::connect(&watcher, &TSignalWatcher::Received, &window, [&window] { window.CloseForSignal(); });
    cover.WatchFor(&window);
    window.show();
    std::vector<std::string> files;
    // As a file dialog would name them: whole paths.
    for (int i = 1; i < argc; ++i)
      files.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath().toStdString());
    if (!files.empty()) window.AddPaths(files);
    if (const char* folder = std::getenv("QUILLON_SCREENSHOTS")) StartScreenshotTour(window, folder);
    // A hidden switch for tests that need a batch running in the real program.
    if (const char* start = std::getenv("QUILLON_START"); start && std::string(start) == "1" && !files.empty()) {
      QTimer::singleShot(0, &window, [&window] { window.StartBatch(); });
    }
    // A signal taken while a box of the start waited has closed the window already.
    if (!window.Signalled()) result = QApplication::exec();
    if (window.StoppedBySignal()) result = 1;
  }
  TQuillonApplication::SetErrorPrompt(nullptr);
  return result;
}
