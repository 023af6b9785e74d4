#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "gui/files_view.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/window_test_support.h"
#include "support/media_fixtures.h"

namespace quillon::test {

// A main window over a settings file that picks AVI and an output folder of the test's own.
class MainWindowTest : public WindowTest {
protected:
  void SetUp() override {
    // One file at a time, so that a test knows which file a batch converts when.
    WriteSettings("[settings]\nFormatCode=9\nFormatName=AVI Video (*.avi)\nFilesAtOnce=1\nOutPutDir=" +
                  dir_.File("out") + "\n");
  }

  TfrmMain& Window() {
    if (!window_) {
      window_ = std::make_unique<TfrmMain>(Context());
      ShowActive(*window_);
    }
    return *window_;
  }

  // A copy of a fixture under a name of the test's own.
  std::string Media(const std::string& fixture, const std::string& name) {
    const std::string path = dir_.File(name);
    std::filesystem::copy_file(fixture, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // Adds the files through the Add button, the dialog answered with them.
  void AddByButton(const std::vector<std::string>& files) {
    prompt_.FilesToAdd.push_back(files);
    Click("tbAdd");
  }

  // The progress window closes by itself at the end of a batch, as a user may ask with its box.
  void CloseProgressAtEnd() { Find<QCheckBox>(*Window().ProgressWindow(), "ckClose")->setChecked(true); }

  void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(Window(), name), Qt::LeftButton); }
  void Trigger(const char* name) { Find<QAction>(Window(), name)->trigger(); }
  QString Text(const char* name) { return Find<QWidget>(Window(), name)->property("text").toString(); }
  bool Enabled(const char* name) { return Find<QWidget>(Window(), name)->isEnabled(); }
  // What the list shows in a cell, and its tooltip.
  QString Cell(int row, int column, int role = Qt::DisplayRole) {
    auto* view = Find<TFilesView>(Window(), "lvFiles");
    return view->model()->index(row, column).data(role).toString();
  }

  std::unique_ptr<TfrmMain> window_;
};

}  // namespace quillon::test
