// For the configuration and log tests: files go to the real host, in a
// temporary directory that is mapped as drive C:, while the clock, the
// environment and the arguments are fixed by the test. Writes and clock
// readings can be made to fail.
#pragma once

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "app/run_context.h"
#include "dos/drives.h"
#include "host/host.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "support/files.h"
#include "support/forwarding_host.h"
#include "support/memory_terminal.h"

namespace tlv::test {

// The real host's files under a scripted clock.
class ScriptedHost : public ForwardingHost {
 public:
  explicit ScriptedHost(const std::string& driveC) : ForwardingHost(RealHost()) {
    environment.push_back("TLVMNT_DRIVE_C=" + driveC);
    workingDirectory = driveC;
  }

  // What the test controls.
  LocalTime now;
  std::deque<LocalTime> readings;  // taken one per clock reading before `now`
  int clockReadings = 0;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  int writeErrno = 0;            // when set, every Write fails with it
  ErrorNumber clockFailure = 0;  // when set, reading the clock raises it
  int handlesOpen = 0;

  int Open(const std::string& path, const OpenMode& mode) override {
    const int fd = ForwardingHost::Open(path, mode);
    if (fd >= 0) ++handlesOpen;
    return fd;
  }
  int Close(int fd) override {
    const int result = ForwardingHost::Close(fd);
    if (result >= 0) --handlesOpen;
    return result;
  }
  std::int64_t Write(int fd, const void* data, std::size_t size) override {
    if (writeErrno != 0) return Failed(HostErrorFromErrno(writeErrno));
    return ForwardingHost::Write(fd, data, size);
  }
  int WorkingDirectory(std::string* path) override {
    *path = workingDirectory;
    return 0;
  }
  int BecomeUser(std::uint32_t, std::uint32_t) override { return Failed(HostError::NotPermitted); }

  LocalTime Now() override {
    ++clockReadings;
    if (clockFailure != 0) FatalError(clockFailure);
    if (readings.empty()) return now;
    const LocalTime reading = readings.front();
    readings.pop_front();
    return reading;
  }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }
};

inline LocalTime At(int year, int month, int day, int hour, int minute, int second,
                    int hundredths = 0) {
  return LocalTime{year, month, day, hour, minute, second, hundredths};
}

// The context of one run on the scripted host, drives prepared on demand.
struct TestRun {
  explicit TestRun(const std::string& driveC) : host(driveC) {
    context.dos.host = &host;
    context.terminal = &terminal;
  }
  void Prepare() { PrepareDrives(context.dos); }

  ScriptedHost host;
  MemoryTerminal terminal;
  RunContext context;
};

}  // namespace tlv::test
