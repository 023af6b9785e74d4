#include "gui/folder_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "gui/window_test_support.h"

namespace quillon {
namespace {

using FolderChooserTest = test::WindowTest;

// Presses a button of the chooser once its modal loop runs.
void PressLater(TfmDirectory& chooser, const char* button, const std::string& select = {}) {
  QTimer::singleShot(0, &chooser, [&chooser, button, select] {
    if (!select.empty()) chooser.SelectFolder(select);
    chooser.findChild<QPushButton*>(button)->click();
  });
}

TEST_F(FolderChooserTest, OpensOnTheStartFolderAndAnswersTheChosenOne) {
  const std::string shots = dir_.File("home/shots");
  ASSERT_EQ(mkdir(shots.c_str(), 0755), 0);
  TfmDirectory chooser(prompt_);
  EXPECT_EQ(chooser.size(), QSize(322, 351));
  EXPECT_EQ(chooser.windowTitle(), "Brows");

  PressLater(chooser, "btnOk");
  EXPECT_EQ(chooser.ChooseFolder(shots), shots);

  // A start folder that is gone: the home folder is offered.
  PressLater(chooser, "btnOk");
  EXPECT_EQ(chooser.ChooseFolder(dir_.File("gone")), dir_.File("home"));

  PressLater(chooser, "btnCancel", "/");
  EXPECT_EQ(chooser.ChooseFolder(shots), "");
  EXPECT_TRUE(prompt_.Boxes.empty());

  // Folders outside the home folder are reached from the root.
  ASSERT_TRUE(chooser.SelectFolder(dir_.Path()));
  EXPECT_EQ(chooser.SelectedFolder(), dir_.Path());
  EXPECT_FALSE(chooser.SelectFolder(dir_.File("gone")));
}

TEST_F(FolderChooserTest, RefusesAFolderThatCannotBeWrittenAndStaysOpen) {
  // Root writes anywhere but in the kernel's read-only trees.
  std::string locked = "/proc/sys";
  if (geteuid() != 0) {
    locked = dir_.File("home/locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  }
  TfmDirectory chooser(prompt_);
  bool stillOpen = false;
  QTimer::singleShot(0, &chooser, [&] {
    chooser.SelectFolder(locked);
    chooser.findChild<QPushButton*>("btnOk")->click();
    stillOpen = chooser.isVisible();
    chooser.findChild<QPushButton*>("btnCancel")->click();
  });
  EXPECT_EQ(chooser.ChooseFolder(dir_.Path()), "");
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, "Output folder cannot be written to. Please select another folder.");
  EXPECT_EQ(prompt_.Boxes[0].Icon, TMessageIcon::Information);
}

}  // namespace
}  // namespace quillon
