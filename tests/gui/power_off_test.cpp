// Powering off through logind, against a stand-in logind on a private system bus.
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "gui/desktop_shell.h"
#include "gui/window_test_support.h"
#include "private_bus.h"
#include "support/process.h"

namespace quillon {
namespace {

// One bus for the whole suite: the process's system-bus connection is made once, on first use.
class PowerOffTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    bus_ = new test::PrivateBus;
    bus_->Start("system", "DBUS_SYSTEM_BUS_ADDRESS");
  }
  static void TearDownTestSuite() { delete bus_; }

  // The stand-in answering as asked; false when there is no bus to put it on.
  bool StartLogind(const std::string& answer) {
    return bus_->Running() && standin_.Start(LOGIND_STANDIN, answer, dir_.File("calls"));
  }
  std::string Calls() const { return standin_.Calls(); }

  // Presses a button of the notice once it shows, noting its text.
  void AnswerNotice(const char* button) {
    QTimer::singleShot(0, [this, button] {
      auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!notice || notice->objectName() != "msgPowerOff") return AnswerNotice(button);
      noticeText_ = notice->text();
      notice->findChild<QPushButton*>(button)->click();
    });
  }

  static inline test::PrivateBus* bus_ = nullptr;
  test::TempDir dir_;
  test::StandIn standin_;  // after the folder it writes in, so it ends first
  QString noticeText_;
  test::RecordingWindowPrompt prompt_;
};

// After the notice runs out logind is asked, interactively; its yes says nothing more.
TEST_F(PowerOffTest, AcceptedAfterTheNotice) {
  if (!StartLogind("accept")) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  TQtShell shell(prompt_);
  shell.NoticeSeconds = 1;
  shell.PowerOff();
  EXPECT_EQ(Calls(), "PowerOff interactive\n");
  EXPECT_TRUE(prompt_.Boxes.empty());
}

// A refusal is shown in words; Cancel on the notice asks nothing at all.
TEST_F(PowerOffTest, RefusedOrCancelled) {
  if (!StartLogind("refuse")) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  TQtShell shell(prompt_);
  AnswerNotice("btnPowerOffCancel");
  shell.PowerOff();
  EXPECT_EQ(noticeText_, "The conversion has ended. The computer powers off in 30 seconds.");
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(prompt_.Boxes.empty());

  AnswerNotice("btnPowerOffNow");
  shell.PowerOff();
  EXPECT_EQ(Calls(), "PowerOff interactive\n");
  ASSERT_EQ(prompt_.Boxes.size(), 1u);
  EXPECT_EQ(prompt_.Boxes[0].Text, "The computer could not be powered off: Interactive authentication required.");
  EXPECT_EQ(prompt_.Boxes[0].Icon, TMessageIcon::Warning);
}

// Under the offscreen platform nothing can show a folder: the message names it.
TEST(DesktopShell, AFolderNothingCanOpenIsNamed) {
  test::RecordingWindowPrompt prompt;
  TQtShell shell(prompt);
  shell.OpenFolder("/srv/my videos");
  ASSERT_EQ(prompt.Boxes.size(), 1u);
  EXPECT_NE(prompt.Boxes[0].Text.find("\n/srv/my videos\n"), std::string::npos) << prompt.Boxes[0].Text;
}

}  // namespace
}  // namespace quillon
