// A host that wraps another one (a forwarding host) and can make its file calls fail, write
// short, or stop the process, at a chosen call. Tests use it to drive the
// program through every host failure and every crash point.
//
// Every file call (everything but Now, Environment and Arguments) gets the
// next call number, from 1, and is recorded in `calls()`. A run can
// therefore be repeated once per call index:
//
//   FaultInjectingHost probe(RealHost());
//   ... run the program once on `probe` ...
//   for (int k = 1; k <= probe.callCount(); ++k) {
//     FaultInjectingHost host(RealHost());
//     host.FailAt(k, EIO);            // or ShortWriteAt(k), ExitAt(k, 99)
//     ... run again on `host`, check the outcome, name calls()[k - 1] in
//     the failure message ...
//   }
//
// The environment, the working directory and the arguments can be fixed,
// so that tests never change the process's own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/forwarding_host.h"
#include "host/host.h"
#include "runtime/failure.h"

namespace tlv::test {

// The file calls of the host, one kind each. An enum rather than a name, so
// that a fault aimed at a kind that does not exist does not compile (a
// misspelt name would inject nothing and the test would pass).
enum class CallKind {
  Open,
  Close,
  Read,
  ReadAt,
  Write,
  Seek,
  Truncate,
  Sync,
  StatFd,
  Stat,
  FinalPath,
  SetOwner,
  SetPermissions,
  ListAttributes,
  GetAttribute,
  SetAttribute,
  Lock,
  ListDirectory,
  Unlink,
  Rename,
  Link,
  SyncDirectory,
  WorkingDirectory,
  BecomeUser,
};

// The kind's name as the host call is spelt ("Open"), for messages.
const char* NameOf(CallKind kind);
// For GoogleTest's messages.
std::ostream& operator<<(std::ostream& out, CallKind kind);

// One recorded file call: its kind and what it was about (the path, or the
// path the descriptor was opened with).
struct HostCall {
  CallKind kind = CallKind::Open;
  std::string detail;
};

class FaultInjectingHost : public ForwardingHost {
 public:
  explicit FaultInjectingHost(Host& inner) : ForwardingHost(inner) {}

  // ---- Faults. All may be combined; the first that applies wins. ----

  // File call number `call` (from 1) fails with `error`, an errno value that
  // the host's own table turns into the seam's failure, as the real host's
  // failure would be.
  void FailAt(int call, int error);
  // Every call of `kind` fails with `error`; with `pathPart` only those
  // whose path (for descriptor calls: the path it was opened with)
  // contains it.
  void FailEvery(CallKind kind, int error, const std::string& pathPart = "");
  // The n-th call (from 1) of `kind` fails with `error`.
  void FailNthOf(CallKind kind, int n, int error);
  // Write call number `call` takes only half of its bytes (rounded down)
  // and reports that count. Calls of another kind are not affected.
  void ShortWriteAt(int call);
  // Every Write (to a path containing `pathPart`) takes only half.
  void ShortWriteEvery(const std::string& pathPart = "");
  // Before file call number `call` is carried out, the process ends at once
  // with `_exit(exitCode)`: for crash tests in a forked child.
  void ExitAt(int call, int exitCode);
  // Before the first call of `kind` whose path contains `pathPart` is
  // carried out, `action` runs once: another program's work at a chosen
  // moment of the run.
  void BeforeFirst(CallKind kind, const std::string& pathPart, std::function<void()> action);
  // Before file call number `call` is carried out, `action` runs once.
  void BeforeCall(int call, std::function<void()> action);
  void ClearFaults();
  // Forgets the calls made so far: the next call is number 1 again (for a
  // host that serves run after run, such as a fuzz target's).
  void ClearCalls() {
    calls_.clear();
    callsOfKind_.clear();
  }

  // ---- A fixed world for tests. ----
  void SetEnvironment(std::vector<std::string> entries) { environment_ = std::move(entries); }
  // Whether the host can put a file in the place of an open one (the rest
  // of the layout stays the inner host's).
  void SetReplacesOpenFiles(bool replaces) { replacesOpenFiles_ = replaces; }
  HostLayout Layout() override {
    HostLayout layout = ForwardingHost::Layout();
    if (replacesOpenFiles_) layout.replacesOpenFiles = *replacesOpenFiles_;
    return layout;
  }
  void SetWorkingDirectory(std::string path) { workingDirectory_ = std::move(path); }
  void SetArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  void SetNow(LocalTime now) { now_ = now; }
  // Clock readings to give, one per reading, before the fixed time.
  void QueueClockReadings(std::deque<LocalTime> readings) { readings_ = std::move(readings); }
  // Every clock reading from now on ends the run with `number` (0: none
  // does), as a failure inside the log writer's step would.
  void RaiseAtClock(ErrorNumber number) { clockFailure_ = number; }

  // ---- What happened. ----
  int callCount() const { return static_cast<int>(calls_.size()); }
  // How often the clock was read.
  int clockReadings() const { return clockReadings_; }
  const std::vector<HostCall>& calls() const { return calls_; }
  // "17 Rename /tmp/x/TALVERIN.TMP" for call 17, for failure messages.
  std::string DescribeCall(int call) const;
  // How many faults were injected (failures, short writes).
  int faultsInjected() const { return faultsInjected_; }
  // Descriptors opened through this host and not yet closed.
  std::vector<int> OpenHandles() const;

  int Open(const std::string& path, const OpenMode& mode) override;
  int Close(int fd) override;
  std::int64_t Read(int fd, void* buffer, std::size_t size) override;
  std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
  std::int64_t Write(int fd, const void* data, std::size_t size) override;
  std::int64_t Seek(int fd, std::int64_t offset) override;
  int Truncate(int fd, std::int64_t length) override;
  int Sync(int fd) override;
  int StatFd(int fd, FileInfo* info) override;
  int Stat(const std::string& path, FileInfo* info) override;
  int FinalPath(const std::string& path, std::string* final) override;
  int SetOwner(int fd, std::int64_t owner, std::int64_t group) override;
  int SetPermissions(int fd, int permissions) override;
  int ListAttributes(const std::string& path, std::vector<std::string>* names) override;
  int GetAttribute(const std::string& path, const std::string& name, std::string* value) override;
  int SetAttribute(int fd, const std::string& name, const std::string& value) override;
  int Lock(int fd, bool exclusive) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int SyncDirectory(const std::string& path) override;
  int WorkingDirectory(std::string* path) override;
  std::uint32_t EffectiveUser() override;
  int BecomeUser(std::uint32_t owner, std::uint32_t group) override;
  LocalTime Now() override;
  std::vector<std::string> Environment() override;
  std::vector<std::string> Arguments() override;

 private:
  enum class Action { Fail, ShortWrite, Exit, Run };
  struct Fault {
    Action action = Action::Fail;
    int call = 0;                  // a call number, or 0 for any
    std::optional<CallKind> kind;  // a kind, or none for any
    int nthOfKind = 0;             // with kind: only its n-th call
    std::string pathPart;
    int value = 0;              // errno for Fail, exit code for Exit
    std::function<void()> run;  // for Run
    bool spent = false;         // a Run that has run
  };
  struct Decision {
    bool fail = false;
    bool shortWrite = false;
    int error = 0;
  };

  // Records the call and decides what to do with it (may end the process).
  Decision Begin(CallKind kind, const std::string& detail);
  std::string PathOf(int fd) const;

  std::vector<Fault> faults_;
  std::vector<HostCall> calls_;
  std::map<CallKind, int> callsOfKind_;
  std::map<int, std::string> openPaths_;
  int faultsInjected_ = 0;
  std::optional<std::vector<std::string>> environment_;
  std::optional<bool> replacesOpenFiles_;
  std::optional<std::string> workingDirectory_;
  std::optional<std::vector<std::string>> arguments_;
  std::optional<LocalTime> now_;
  std::deque<LocalTime> readings_;
  ErrorNumber clockFailure_ = 0;
  int clockReadings_ = 0;
};

// The descriptors the process has open (from /proc/self/fd), for leak
// checks: compare before and after a run.
std::vector<int> OpenDescriptors();

// Runs `body` in a forked child process, which ends with `_exit(0)` when the
// body returns, with `_exit(125)` when it throws (or with ExitAt's code
// earlier). Returns the child's
// exit status, or 128 + the signal number when a signal ended it; -1 when
// no child could be made.
int RunInChild(const std::function<void()>& body);

}  // namespace tlv::test
