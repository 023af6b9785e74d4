// A stand-in for the desktop's notification service on the bus that DBUS_SESSION_BUS_ADDRESS
// names: it notes each Notify call ("Notify SUMMARY|BODY|ACTIONS"), answers with id 7, and, when
// its first argument is "click", then says the user clicked it (ActionInvoked 7 "default"). It
// notes "ready" once it is listening, in the file its second argument names.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

// The same id goes in the Notify reply and in the later ActionInvoked signal, so a caller can
// match the click to its notification.
constexpr uint kId = 7;

// Appends one line per call and silently drops it if the file cannot be opened, so a missing
// record shows up only as absent lines.
void Note(const QString& file, const QByteArray& line) {
  QFile out(file);
  if (out.open(QIODevice::Append)) out.write(line + "\n");
}

// Serves the notification interface at a path without a generated adaptor, handling each incoming
// message by hand in handleMessage.
class TNotifications : public QDBusVirtualObject {
public:
  TNotifications(bool click, QString record) : click_(click), record_(std::move(record)) {}

  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
           "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
           "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
           "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
           "</method><signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal></interface>";
  }

  // Returns false for any other interface or member, leaving it to Qt's default handling; only a
  // Notify with exactly eight arguments is recorded and answered.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.Notifications" || message.member() != "Notify") return false;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 8) {
      connection.send(message.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "Notify takes 8 arguments"));
      return true;
    }
    // Arguments 3 and 4 are the summary and body strings and 5 the action list, joined by commas:
    // the actions "default" and "Open the output folder" give "default,Open the output folder".
    Note(record_, "Notify " + args[3].toString().toUtf8() + "|" + args[4].toString().toUtf8() + "|" +
                      args[5].toStringList().join(",").toUtf8());
    // The reply goes out before the click is scheduled, so the caller holds the id before
    // ActionInvoked arrives 100 ms later.
    connection.send(message.createReply(QVariant::fromValue(kId)));
    if (click_) {
      // The handler receives the connection by reference, so a copy is taken for the timer lambda
      // to send on after this call returns.
      QDBusConnection bus = connection;
      QTimer::singleShot(100, [bus]() mutable {
        QDBusMessage clicked = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "ActionInvoked");
        clicked << kId << QString("default");
        bus.send(clicked);
      });
    }
    return true;
  }

private:
  bool click_;
  QString record_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Exits with 2 on a usage error and with 1 when the object or the service name cannot be
  // registered.
  if (argc != 3) {
    std::fprintf(stderr, "usage: notifications_standin click|ignore RECORD\n");
    return 2;
  }
  TNotifications service(QByteArray(argv[1]) == "click", QString::fromLocal8Bit(argv[2]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject("/org/freedesktop/Notifications", &service) ||
      !bus.registerService("org.freedesktop.Notifications")) {
    std::fprintf(stderr, "notifications_standin: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // "ready" is written only after both registrations succeed, so anyone waiting for it can rely on
  // Notify being answered.
  Note(QString::fromLocal8Bit(argv[2]), "ready");
  return QCoreApplication::exec();
}
