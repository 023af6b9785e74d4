#pragma once

#include <QTest>
#include <csignal>
#include <cstdlib>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace quillon::test {

// A dbus-daemon of the test suite's own, of the given type ("system" or "session"), its address
// put in the variable the program reads for that bus. Started once a suite: a process makes its
// bus connection once, on first use.
class PrivateBus {
public:
  // False when dbus-daemon is missing or did not start: the tests then have no bus.
  bool Start(const std::string& type, const char* addressVariable) {
    if (RunProcess("command -v dbus-daemon").Status != 0) return false;
    const std::string socket = dir_.File(type + "_bus_socket");
    dir_.Write("bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>" + type + "</type><listen>unix:path=" + socket +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
    const ProcessResult started =
        RunProcess("dbus-daemon --config-file=" + dir_.File("bus.conf") + " --fork --print-pid --nopidfile");
    pid_ = std::atoi(started.Output.c_str());
    if (started.Status != 0 || pid_ <= 0) return false;
    ::setenv(addressVariable, ("unix:path=" + socket).c_str(), 1);
    return true;
  }
  bool Running() const { return pid_ > 0; }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

private:
  TempDir dir_;
  int pid_ = 0;
};

// A stand-in service started in the background with its answer and the file it records its calls
// in; it writes "ready" there first. Ended when this goes.
class StandIn {
public:
  // False when it did not come up within 10 s.
  bool Start(const std::string& program, const std::string& answer, const std::string& record) {
    record_ = record;
    const ProcessResult started = RunProcess(program + " " + answer + " " + record + " >/dev/null 2>&1 & echo $!");
    pid_ = std::atoi(started.Output.c_str());
    return QTest::qWaitFor([&] { return ReadFile(record_).rfind("ready", 0) == 0; }, 10000);
  }
  // The calls it took, after its "ready" line.
  std::string Calls() const { return ReadFile(record_).substr(std::string("ready\n").size()); }
  void Stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pid_ = 0;
  }
  ~StandIn() { Stop(); }

private:
  std::string record_;
  int pid_ = 0;
};

}  // namespace quillon::test
