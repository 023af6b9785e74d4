#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "app/batch_session.h"
#include "app/shell.h"

namespace quillon {

// The summary and body of the notification at the end of a batch: how many files converted and
// failed (and were stopped, when some were).
struct TNotificationText {
  std::string Summary;
  std::string Body;
};
TNotificationText BatchNotificationText(const TBatchOutcome& outcome);

// Desktop notifications (org.freedesktop.Notifications on the session bus) of batches that ended
// while the user was elsewhere; clicking one opens the batch's output folder through the shell.
// Where no session bus or notification service answers nothing is shown, and nothing is said:
// the summary window has the same facts.
class TDesktopNotifier : public QObject {
  Q_OBJECT

public:
  explicit TDesktopNotifier(TShell& shell, QObject* parent = nullptr);
  ~TDesktopNotifier() override;

  // Sends the notification without waiting for the service.
  void BatchEnded(const TBatchOutcome& outcome);

private slots:
  void OnActionInvoked(uint id, const QString& action);

private:
  bool Connect();

  TShell& shell_;
  QString connection_;
  bool connected_ = false;
  std::map<uint, std::string> folders_;  // the output folder of each notification shown
};

}  // namespace quillon
