/*
 * Builds the end-of-batch notification text and sends it over a session-bus connection of this
 * object's own, keeping each shown notification's id with its output folder so a click can open
 * it. Connect opens the named connection on the first send and subscribes to ActionInvoked;
 * BatchEnded sends Notify without waiting and records the id when the reply comes; OnActionInvoked
 * opens the folder once and forgets the id.
 */
#include "gui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <cstdlib>

namespace quillon {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// 1 gives "1 file", 3 gives "3 files".
std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

// The address the environment names now, or the usual one of the user's session: the library
// would keep whichever it found at its first use of a bus.
QString SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return QString::fromLocal8Bit(address);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return "unix:path=" + QString::fromLocal8Bit(runtime) + "/bus";
  }
  return {};
}

}  // namespace

TNotificationText BatchNotificationText(const TBatchOutcome& outcome) {
  TNotificationText text;
  text.Summary = outcome.Cancelled ? "Quillon: the conversion was stopped" : "Quillon: the conversion has ended";
  // 3 finished, 1 failed and none stopped give "3 files converted, 1 failed. Click to open the
  // output folder."
  text.Body = Files(outcome.Finished) + " converted, " + std::to_string(outcome.Count(bfFailed)) + " failed";
  if (const int stopped = outcome.Count(bfStopped)) text.Body += ", " + std::to_string(stopped) + " stopped";
  text.Body += ". Click to open the output folder.";
  return text;
}

TDesktopNotifier::TDesktopNotifier(TShell& shell, QObject* parent)
    : QObject(parent), shell_(shell), connection_(QString("quillon-notifications-%1").arg(reinterpret_cast<quintptr>(this))) {}

TDesktopNotifier::~TDesktopNotifier() {
  if (connected_) QDBusConnection::disconnectFromBus(connection_);
}

bool TDesktopNotifier::Connect() {
  if (connected_) return true;
  const QString address = SessionBusAddress();
  if (address.isEmpty()) return false;
  QDBusConnection bus = QDBusConnection::connectToBus(address, connection_);
  if (!bus.isConnected()) {
    // A failed connection's name is released, so the next batch can try again.
    QDBusConnection::disconnectFromBus(connection_);
    return false;
  }
  // An empty service matches ActionInvoked from any sender on the path; ids not ours are filtered
  // in OnActionInvoked.
  bus.connect(QString(), kPath, kInterface, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
  connected_ = true;
  return true;
}

void TDesktopNotifier::BatchEnded(const TBatchOutcome& outcome) {
  if (!Connect()) return;
  const TNotificationText text = BatchNotificationText(outcome);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // Notify's arguments in order: app name, replaced id 0 for a new notification, icon, summary,
  // body, action key and label pairs where "default" is the click, no hints, and -1 for the
  // server's own timeout.
  call << QString("Quillon") << uint{0} << QString("quillon") << QString::fromStdString(text.Summary)
       << QString::fromStdString(text.Body) << QStringList{"default", "Open the output folder"} << QVariantMap{}
       << int{-1};
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connection_).asyncCall(call), this);
  // The folder is copied for the reply handler, which runs after BatchEnded has returned.
  const std::string folder = outcome.OutputFolder;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<uint> reply = *done;
    // No service, or one that failed: the summary window has said it all.
    if (!reply.isError()) folders_[reply.value()] = folder;
    done->deleteLater();
  });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action) {
  const auto shown = folders_.find(id);
  // Unknown ids and other actions are ignored; the entry is erased before opening, so a second
  // click does nothing.
  if (shown == folders_.end() || action != "default") return;
  const std::string folder = shown->second;
  folders_.erase(shown);
  shell_.OpenFolder(folder);
}

}  // namespace quillon
