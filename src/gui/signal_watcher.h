#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillon {

// SIGTERM (logout, kill), SIGINT and SIGHUP as a Qt signal on the user-interface thread, so that
// they end the program as closing its window does instead of killing it mid-write. One at a time
// in a process.
class TSignalWatcher : public QObject {
  Q_OBJECT

public:
  explicit TSignalWatcher(QObject* parent = nullptr);
  ~TSignalWatcher() override;

signals:
  void Received(int signalNumber);

private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quillon
