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
#include "private_bus.h"
#include "support/process.h"

namespace quillon {
namespace {

using test::MediaFixtures;

// One bus for the whole suite; each test starts the stand-in it needs.
class NotificationTest : public test::MainWindowTest {
protected:
  static void SetUpTestSuite() {
    bus_ = new test::PrivateBus;
    bus_->Start("session", "DBUS_SESSION_BUS_ADDRESS");
  }
  static void TearDownTestSuite() { delete bus_; }

  // The stand-in answering as asked; false when there is no bus to put it on.
  bool StartService(const std::string& answer) {
    return bus_->Running() && standin_.Start(NOTIFICATIONS_STANDIN, answer, dir_.File("calls"));
  }
  std::string Calls() const { return standin_.Calls(); }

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

  static inline test::PrivateBus* bus_ = nullptr;
  test::StandIn standin_;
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
  standin_.Stop();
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
