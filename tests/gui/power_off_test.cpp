// Powering off through logind, against a stand-in logind on a private system bus.
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "gui/desktop_shell.h"
#include "gui/window_test_support.h"
#include "support/process.h"

namespace quillon {
namespace {

// One bus for the whole suite: the process's system-bus connection is made once, on first use.
class PowerOffTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (test::RunProcess("command -v dbus-daemon").Status != 0) return;
    busDir_ = new test::TempDir;
    const std::string socket = busDir_->File("system_bus_socket");
    busDir_->Write("bus.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>system</type><listen>unix:path=" + socket +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                   "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                   "</busconfig>\n");
    const test::ProcessResult started = test::RunProcess("dbus-daemon --config-file=" + busDir_->File("bus.conf") +
                                                         " --fork --print-pid --nopidfile");
    busPid_ = std::atoi(started.Output.c_str());
    if (started.Status != 0 || busPid_ <= 0) return;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    delete busDir_;
  }

  void TearDown() override {
    if (standinPid_ > 0) ::kill(standinPid_, SIGTERM);
  }

  // The stand-in answering "accept" or "refuse"; false when there is no bus to put it on.
  bool StartLogind(const std::string& answer) {
    if (busPid_ <= 0) return false;
    record_ = dir_.File("calls");
    const test::ProcessResult started = test::RunProcess(std::string(LOGIND_STANDIN) + " " + answer + " " + record_ +
                                                         " >/dev/null 2>&1 & echo $!");
    standinPid_ = std::atoi(started.Output.c_str());
    return QTest::qWaitFor([&] { return test::ReadFile(record_).rfind("ready", 0) == 0; }, 10000);
  }
  std::string Calls() const { return test::ReadFile(record_).substr(std::string("ready\n").size()); }

  // Presses a button of the notice once it shows, noting its text.
  void AnswerNotice(const char* button) {
    QTimer::singleShot(0, [this, button] {
      auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!notice || notice->objectName() != "msgPowerOff") return AnswerNotice(button);
      noticeText_ = notice->text();
      notice->findChild<QPushButton*>(button)->click();
    });
  }

  static inline test::TempDir* busDir_ = nullptr;
  static inline int busPid_ = 0;
  test::TempDir dir_;
  std::string record_;
  int standinPid_ = 0;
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
