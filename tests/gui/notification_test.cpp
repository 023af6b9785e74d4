// The desktop notification at the end of a batch, against a stand-in notification service on a
// private session bus.
#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "gui/desktop_notifier.h"
#include "main_window_test_support.h"
#include "support/process.h"

namespace quillon {
namespace {

using test::MediaFixtures;

// One bus for the whole suite; each test starts the stand-in it needs.
class NotificationTest : public test::MainWindowTest {
protected:
  static void SetUpTestSuite() {
    if (test::RunProcess("command -v dbus-daemon").Status != 0) return;
    busDir_ = new test::TempDir;
    const std::string socket = busDir_->File("session_bus_socket");
    busDir_->Write("bus.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" + socket +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                   "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                   "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
    const test::ProcessResult started = test::RunProcess("dbus-daemon --config-file=" + busDir_->File("bus.conf") +
                                                         " --fork --print-pid --nopidfile");
    busPid_ = std::atoi(started.Output.c_str());
    if (started.Status != 0 || busPid_ <= 0) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    delete busDir_;
  }

  void TearDown() override {
    if (standinPid_ > 0) ::kill(standinPid_, SIGTERM);
  }

  // The stand-in, clicking its notification or not; false when there is no bus to put it on.
  bool StartService(const std::string& answer) {
    if (busPid_ <= 0) return false;
    record_ = dir_.File("calls");
    const test::ProcessResult started = test::RunProcess(std::string(NOTIFICATIONS_STANDIN) + " " + answer + " " +
                                                         record_ + " >/dev/null 2>&1 & echo $!");
    standinPid_ = std::atoi(started.Output.c_str());
    return QTest::qWaitFor([&] { return test::ReadFile(record_).rfind("ready", 0) == 0; }, 10000);
  }
  std::string Calls() const { return test::ReadFile(record_).substr(std::string("ready\n").size()); }

  // Converts the list with one more file, the user elsewhere (no window of the program active) or watching.
  void Convert(const std::string& name, bool away) {
    CloseProgressAtEnd();
    AddByButton({Media(MediaFixtures::Get().NtscVideo(), name + ".avi")});
    QTimer leave;
    // The progress window takes the focus as it opens; the user then goes to another program,
    // which a window of no widget stands for.
    QWindow elsewhere;
    elsewhere.resize(100, 100);
    QObject::connect(&leave, &QTimer::timeout, [&elsewhere] {
      if (QGuiApplication::focusWindow() == &elsewhere) return;
      elsewhere.show();
      elsewhere.requestActivate();
    });
    if (away) leave.start(5);
    // Only the notification may open the folder: the box that opens it at the end is unticked.
    QTimer untick;
    QObject::connect(&untick, &QTimer::timeout, [this] {
      Find<QCheckBox>(*Window().ProgressWindow(), "ckOpen")->setChecked(false);
    });
    untick.start(1);
    Click("btnStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir_.File("out/" + name + "_(new).avi")); }, 20000));
    leave.stop();
    untick.stop();
  }

  static inline test::TempDir* busDir_ = nullptr;
  static inline int busPid_ = 0;
  std::string record_;
  int standinPid_ = 0;
};

TEST_F(NotificationTest, ABatchThatEndsElsewhereIsToldAndTheClickOpensTheFolder) {
  if (!StartService("click")) GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
  Convert("a", true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell_.Calls.empty(); }, 10000)) << Calls();
  EXPECT_EQ(Calls(),
            "Notify Quillon: the conversion has ended|1 file converted, 0 failed. Click to open the output "
            "folder.|default,Open the output folder\n");
  EXPECT_EQ(shell_.Calls, std::vector<std::string>{"open " + dir_.File("out")});
  EXPECT_TRUE(prompt_.Boxes.empty());
}

TEST_F(NotificationTest, NotToldWhileWatchingNorWithoutAService) {
  if (!StartService("click")) GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
  Convert("a", false);
  QTest::qWait(300);
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(shell_.Calls.empty()) << shell_.Calls.front();

  // No one answers for notifications: nothing happens, and nothing is said.
  ::kill(standinPid_, SIGTERM);
  standinPid_ = 0;
  Convert("b", true);
  QTest::qWait(300);
  EXPECT_TRUE(shell_.Calls.empty());
  EXPECT_TRUE(prompt_.Boxes.empty());
}

TEST(NotificationText, SaysHowManyConvertedFailedAndStopped) {
  TBatchOutcome outcome;
  outcome.Finished = 3;
  outcome.Failures = {{1, "b.avi", "cannot decode", {}, bfFailed}, {2, "c.avi", "", {"c_(partial).avi"}, bfStopped}};
  outcome.Cancelled = true;
  const TNotificationText text = BatchNotificationText(outcome);
  EXPECT_EQ(text.Summary, "Quillon: the conversion was stopped");
  EXPECT_EQ(text.Body, "3 files converted, 1 failed, 1 stopped. Click to open the output folder.");
}

}  // namespace
}  // namespace quillon
