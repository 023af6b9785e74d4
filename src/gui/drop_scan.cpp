/*
 * Gathers and probes the dropped paths on a worker thread and reports through the Progress and
 * Finished signals. The destructor sets the cancel flag and joins the thread, and TakeResult also
 * joins before handing the result over.
 */
#include "gui/drop_scan.h"

#include <exception>

namespace quillon {

TDropScan::TDropScan(std::vector<std::string> paths, QObject* parent) : QObject(parent), paths_(std::move(paths)) {}

void TDropScan::Start() {
  thread_ = std::thread([this] {
    emit Progress(0, 0);
    // An exception must not leave the thread: it would end the program.
    try {
      const std::vector<std::string> files = CollectDroppedFiles(paths_, cancel_);
      result_ = ProbeFiles(files, cancel_, [this](int done, int total) { emit Progress(done, total); });
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    done_ = true;
    emit Finished();
  });
}

TDropScan::~TDropScan() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<TProbedFile> TDropScan::TakeResult() {
  // Joining first makes the worker's writes to result_ visible here before they are moved out.
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

}  // namespace quillon
