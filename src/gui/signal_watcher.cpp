/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Received Qt signal. The handler writes the signal
 * number as one byte into a socket pair, and a socket notifier reads it on the other end inside
 * the event loop. The two descriptors live in one file-wide array, so only one watcher can work at
 * a time.
 */
#include "gui/signal_watcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace quillon {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

// Only what is safe in a handler: one byte down the pipe; the event loop does the rest.
void OnSignal(int number) {
  // Saved and restored so the interrupted code never sees errno changed by the write.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent) {
  // If the pair cannot be made, no handler is installed and notifier_ stays null, so the
  // destructor does nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    // The socket is nonblocking, so this loop drains every pending byte and stops once the read
    // fails.
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) emit Received(byte);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls that the signal interrupts instead of failing them.
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher() {
  if (!notifier_) return;
  // Default handlers go back before the descriptors close, so a late signal cannot write to a
  // closed descriptor.
  for (int number : kSignals) std::signal(number, SIG_DFL);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace quillon
