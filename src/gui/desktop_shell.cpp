#include "gui/desktop_shell.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

namespace quillon {

namespace {

QString PowerOffNotice(int seconds) {
  return QString("The conversion has ended. The computer powers off in %1 second%2.")
      .arg(seconds)
      .arg(seconds == 1 ? "" : "s");
}

// The notice counts down in place; true when it ran out, false when the user cancelled it.
bool WaitOutNotice(int seconds) {
  QMessageBox notice(QMessageBox::Information, "Shut down", PowerOffNotice(seconds), QMessageBox::NoButton);
  notice.setObjectName("msgPowerOff");
  QPushButton* now = notice.addButton("Power Off Now", QMessageBox::AcceptRole);
  now->setObjectName("btnPowerOffNow");
  QPushButton* cancel = notice.addButton(QMessageBox::Cancel);
  cancel->setObjectName("btnPowerOffCancel");
  notice.setEscapeButton(cancel);
  notice.setDefaultButton(cancel);
  int left = seconds;
  QTimer tick;
  tick.setInterval(1000);
  QObject::connect(&tick, &QTimer::timeout, &notice, [&] {
    if (--left > 0) {
      notice.setText(PowerOffNotice(left));
      return;
    }
    now->click();
  });
  tick.start();
  notice.exec();
  return notice.clickedButton() == now;
}

}  // namespace

void TQtShell::OpenLocal(const std::string& path, const char* what) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)))) return;
  prompt_.Message("",
                  std::string("Nothing on this desktop could open the ") + what + ":\n" + path +
                      "\nOpen it with your file manager.",
                  TMessageIcon::Warning);
}

void TQtShell::OpenFolder(const std::string& folder) { OpenLocal(folder, "folder"); }

void TQtShell::OpenDocument(const std::string& path) { OpenLocal(path, "file"); }

// logind decides, asking for a password where its policy wants one (interactive); the
// refusal is the user's to see.
void TQtShell::PowerOff() {
  if (!WaitOutNotice(NoticeSeconds)) return;
  // A connection of its own, to the address the environment names now: the library would keep
  // whichever it found at its first use of any bus.
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const QString name = "quillon-power-off";
  std::string refusal;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(
        address && *address ? QString::fromLocal8Bit(address) : QString("unix:path=/run/dbus/system_bus_socket"),
        name);
    if (!bus.isConnected()) {
      refusal = "the system bus cannot be reached (" + bus.lastError().message().toStdString() + ")";
    } else {
      QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PowerOff");
      call.setInteractiveAuthorizationAllowed(true);
      call << true;
      const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, 120000);
      if (reply.type() == QDBusMessage::ErrorMessage) refusal = reply.errorMessage().toStdString();
    }
  }
  QDBusConnection::disconnectFromBus(name);
  if (!refusal.empty()) {
    prompt_.Message("", "The computer could not be powered off: " + refusal, TMessageIcon::Warning);
  }
}

}  // namespace quillon
