#pragma once

#include <QObject>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/media_scan.h"

namespace quillon {

// The files of a drop, gathered and probed on a thread of its own so that the window stays
// responsive however many come. Its signals arrive in the user-interface thread.
class TDropScan : public QObject {
  Q_OBJECT

public:
  explicit TDropScan(std::vector<std::string> paths, QObject* parent = nullptr);
  // Once the signals are connected (a small drop may end at once); the FFmpeg libraries must be
  // loaded.
  void Start();
  // Cancels and waits for the thread.
  ~TDropScan() override;

  void Cancel() { cancel_ = true; }
  bool Cancelled() const { return cancel_; }
  bool Done() const { return done_; }
  // After Finished: every file looked at, media or not.
  std::vector<TProbedFile> TakeResult();
  // After Finished: why the files could not be looked at (the result is then what was reached).
  const std::string& Error() const { return error_; }

signals:
  // total is 0 while the folders are still being walked.
  void Progress(int done, int total);
  void Finished();

private:
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::vector<std::string> paths_;
  std::vector<TProbedFile> result_;  // the thread's until done_
  std::string error_;                // the same
  std::thread thread_;
};

}  // namespace quillon
