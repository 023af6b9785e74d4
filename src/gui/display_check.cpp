/*
 * Checks, before the toolkit starts, that a display it could use is there, returning an empty
 * string when one is and a message otherwise. DisplayProblem reads QT_QPA_PLATFORM, or without it
 * WAYLAND_DISPLAY and DISPLAY. Wayland counts as present when its variable is set, while an X
 * display is actually connected to, over its local socket or TCP, and the socket is closed at
 * once.
 */
#include "gui/display_check.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace quillon {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool ConnectUnix(const std::string& path, bool abstract) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts sun_path with a zero byte and its length counts that byte but no
  // terminator; a path name's length counts its terminating zero instead.
  const size_t offset = abstract ? 1 : 0;
  // A name that would not fit, leading byte or terminator included, fails without connecting.
  if (path.size() + offset >= sizeof(address.sun_path)) {
    ::close(fd);
    return false;
  }
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// A short wait: a display that does not answer within it is as good as none.
bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // Each resolved address is tried until one connects.
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t size = sizeof error;
      // The non-blocking connect waits up to 2000 ms for writability, then reads SO_ERROR, which
      // is 0 only for a completed connection.
      connected = ::poll(&p, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

// "[host]:display[.screen]", with "unix" or nothing as the host for the local socket.
bool XDisplayReachable(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  // The display number must parse and not be negative: "host:10.0" gives 10, ":x" fails.
  if (end == rest.c_str() || number < 0) return false;
  // "unix/:0" leaves an empty host, which means the local socket.
  if (host.rfind("unix/", 0) == 0) host = host.substr(5);
  if (host.empty() || host == "unix") {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // The abstract socket is tried first, then the file: ":1" gives "/tmp/.X11-unix/X1".
    return ConnectUnix(socket, true) || ConnectUnix(socket, false);
  }
  // "host:2" connects to TCP port 6002.
  return ConnectTcp(host, 6000 + static_cast<int>(number));
}

std::string XProblem() {
  const std::string display = Environment("DISPLAY");
  if (display.empty()) {
    return "no display to open the windows on: neither DISPLAY nor WAYLAND_DISPLAY is set (start it on a desktop)";
  }
  if (!XDisplayReachable(display)) return "the X display \"" + display + "\" cannot be reached (start it on a desktop)";
  return {};
}

}  // namespace

// QT_QPA_PLATFORM may name platforms to try in turn ("wayland;xcb"), each with options after a
// colon; the toolkit aborts only when none of them can start.
std::string DisplayProblem() {
  const std::string platforms = Environment("QT_QPA_PLATFORM");
  if (platforms.empty()) {
    if (!Environment("WAYLAND_DISPLAY").empty()) return {};
    return XProblem();
  }
  std::string problem;
  size_t start = 0;
  // start moves one past each ';', so after the last entry it exceeds the size and the loop ends;
  // a trailing ';' yields an empty entry, which is skipped.
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string::npos) end = platforms.size();
    const std::string entry = platforms.substr(start, end - start);
    // Options after a colon are dropped: "xcb:foo" gives "xcb".
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
      const std::string found = XProblem();
      // The first platform that can start ends the search; otherwise the first problem found is
      // kept.
      if (found.empty()) return {};
      if (problem.empty()) problem = found;
    } else if (name.rfind("wayland", 0) == 0) {
      if (!Environment("WAYLAND_DISPLAY").empty()) return {};
      if (problem.empty()) problem = "no Wayland display to open the windows on: WAYLAND_DISPLAY is not set";
    } else if (!name.empty()) {
      return {};  // offscreen, vnc and the like need no display of ours
    }
    start = end + 1;
  }
  // Every entry failed, or none named a platform; the first problem found, if any, is returned.
  return problem;
}

}  // namespace quillon
