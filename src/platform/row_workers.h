#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

// Spreads one job over parts of a range of rows: the calling thread does a part and helper
// threads the others. The helpers are made by the first call that needs them, on the calling
// thread, so they take its scheduling (a conversion's work priority), and they wait for the next
// job until the object goes. One thread at a time calls Run.
class TRowWorkers {
public:
  TRowWorkers() = default;
  ~TRowWorkers();
  TRowWorkers(const TRowWorkers&) = delete;
  TRowWorkers& operator=(const TRowWorkers&) = delete;

  // Calls job(first, end) for consecutive parts of [0, rows) on up to threads threads (0: one a
  // core) and returns once every part is done. An exception of a part is thrown here, after the
  // others have ended.
  void Run(int rows, int threads, const std::function<void(int first, int end)>& job);

  // The threads Run would use for a count of 0.
  static int Cores();

private:
  void Help(int index);

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  const std::function<void(int, int)>* job_ = nullptr;
  int rows_ = 0;
  int parts_ = 0;
  unsigned generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
  std::exception_ptr failure_;
};

}  // namespace quillon
