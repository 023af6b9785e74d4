#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/global_object.h"
#include "app/recording_shell.h"
#include "app/shell.h"
#include "gui/window_context.h"
#include "gui/window_prompt.h"
#include "support/temp_dir.h"

namespace quillon::test {

// Records every box and beep, and answers the folder chooser from a queue.
class RecordingWindowPrompt : public TWindowPrompt {
public:
  struct TBox {
    std::string Caption;
    std::string Text;
    TMessageIcon Icon;
  };

  void Warning(const std::string& text) override { Boxes.push_back({"Warning", text, TMessageIcon::Warning}); }
  bool Question(const std::string& text) override {
    Boxes.push_back({"Warning", text, TMessageIcon::Warning});
    return Answer;
  }
  void Message(const std::string& caption, const std::string& text, TMessageIcon icon) override {
    Boxes.push_back({caption, text, icon});
  }
  std::string ChooseFolder(const std::string& startFolder) override {
    ChooserStarts.push_back(startFolder);
    if (Folders.empty()) return {};
    std::string folder = Folders.front();
    Folders.pop_front();
    return folder;
  }
  std::vector<std::string> ChooseFiles(const std::string& startFolder) override {
    FileDialogStarts.push_back(startFolder);
    if (FilesToAdd.empty()) return {};
    std::vector<std::string> files = FilesToAdd.front();
    FilesToAdd.pop_front();
    return files;
  }
  std::string ChoosePicture() override {
    ++PictureDialogs;
    if (Pictures.empty()) return {};
    std::string picture = Pictures.front();
    Pictures.pop_front();
    return picture;
  }
  void Beep() override { ++Beeps; }

  std::vector<TBox> Boxes;
  std::vector<std::string> ChooserStarts;
  std::deque<std::string> Folders;
  std::vector<std::string> FileDialogStarts;
  // The answers of the Add dialog, one a use; an empty queue cancels it.
  std::deque<std::vector<std::string>> FilesToAdd;
  // The answers of the Add Image dialog, one a use; an empty queue cancels it.
  std::deque<std::string> Pictures;
  int PictureDialogs = 0;
  int Beeps = 0;
  bool Answer = false;
};

// A settings file of the test's own beside the shipped catalogue (or one the test writes), with
// HOME pointed at the test's folder.
class WindowTest : public ::testing::Test {
protected:
  WindowTest() : home_(dir_.File("home")) {
    global_.SetSettingsFileName(dir_.File("quillonmain.ini"));
    global_.SetFormatFileName(QUILLON_SOURCE_DIR "/data/quillonformat.ini");
  }

  TWindowContext Context() { return {global_, prompt_, shell_}; }
  std::string SettingsPath() const { return dir_.File("quillonmain.ini"); }
  IniFile Settings() const { return IniFile(SettingsPath()); }
  void WriteSettings(const std::string& content) const { dir_.Write("quillonmain.ini", content); }
  void WriteCatalogue(const std::string& content) {
    global_.SetFormatFileName(dir_.Write("quillonformat.ini", content));
  }

  template <typename T>
  static T* Find(const QWidget& window, const char* name) {
    T* child = window.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  TempDir dir_;
  ScopedHome home_;
  TGlobalObject global_;
  RecordingWindowPrompt prompt_;
  RecordingShell shell_;
};

// Shows a window and waits until it can take the focus, as a user's window would.
inline void ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// What a modal message box showed.
struct SeenBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Presses a button of the next message box once its modal loop runs, noting what it showed.
inline void AnswerNextBox(QMessageBox::StandardButton button, SeenBox& seen) {
  QTimer::singleShot(0, [button, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      AnswerNextBox(button, seen);  // not open yet
      return;
    }
    seen = {box->windowTitle(), box->text(), box->icon()};
    box->button(button)->click();
  });
}

}  // namespace quillon::test
