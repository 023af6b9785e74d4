// A stand-in for logind on the bus that DBUS_SYSTEM_BUS_ADDRESS names: it answers PowerOff as its
// first argument says ("accept" or "refuse") and notes each call, and "ready" once it is
// listening, in the file its second argument names.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

// Opens for appending, so each call adds one line and the file builds a log; a file that cannot be
// opened is passed over.
void Note(const QString& file, const QByteArray& line) {
  QFile out(file);
  if (out.open(QIODevice::Append)) out.write(line + "\n");
}

class TManager : public QDBusVirtualObject {
public:
  TManager(bool accept, QString record) : accept_(accept), record_(std::move(record)) {}

  // The description advertises PowerOff with one boolean, "interactive".
  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.login1.Manager\"><method name=\"PowerOff\">"
           "<arg name=\"interactive\" type=\"b\" direction=\"in\"/></method></interface>";
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false for any other call leaves the bus to answer it as unhandled.
    if (message.interface() != "org.freedesktop.login1.Manager" || message.member() != "PowerOff") return false;
    // A call with no arguments is recorded as "quiet".
    const bool interactive = !message.arguments().isEmpty() && message.arguments().front().toBool();
    Note(record_, QByteArray("PowerOff ") + (interactive ? "interactive" : "quiet"));
    // Accepting sends an empty reply; refusing sends an AccessDenied error.
    connection.send(accept_ ? message.createReply()
                            : message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied",
                                                       "Interactive authentication required."));
    return true;
  }

private:
  bool accept_;
  QString record_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Bad usage exits with 2, kept apart from exit 1 for a bus failure.
  if (argc != 3) {
    std::fprintf(stderr, "usage: logind_standin accept|refuse RECORD\n");
    return 2;
  }
  // Any first argument other than "accept" means refuse.
  TManager manager(QByteArray(argv[1]) == "accept", QString::fromLocal8Bit(argv[2]));
  QDBusConnection bus = QDBusConnection::systemBus();
  // The object and the name must both register; the manager lives on main's stack for the whole
  // event loop.
  if (!bus.registerVirtualObject("/org/freedesktop/login1", &manager) ||
      !bus.registerService("org.freedesktop.login1")) {
    std::fprintf(stderr, "logind_standin: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  // Written only once both registrations succeeded, so a reader that waits for it finds the
  // service answering.
  Note(QString::fromLocal8Bit(argv[2]), "ready");
  return QCoreApplication::exec();
}
