/*
 * Wraps a forwarding host so tests can record, count and disturb each file call the program makes.
 * Every wrapped method first calls Begin with its kind and a detail text (a path, "from -> to",
 * "path name" or "owner:group"). Begin logs the call, counts it overall and per kind, and matches
 * it against the queued faults. The method then returns the injected negative error, writes only
 * half its bytes, or forwards as usual. The clock, environment, arguments and working directory
 * can be fixed or queued, with the real host used when none is set. The file also holds two POSIX
 * helpers for descriptor-leak and process-exit tests.
 */
#include "support/fault_host.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/real_host.h"

namespace tlv::test {

// Gives a printable kind name for call logs and failure messages; any value outside the listed
// kinds gives "?".
const char* NameOf(CallKind kind) {
  switch (kind) {
    case CallKind::Open:
      return "Open";
    case CallKind::Close:
      return "Close";
    case CallKind::Read:
      return "Read";
    case CallKind::ReadAt:
      return "ReadAt";
    case CallKind::Write:
      return "Write";
    case CallKind::Seek:
      return "Seek";
    case CallKind::Truncate:
      return "Truncate";
    case CallKind::Sync:
      return "Sync";
    case CallKind::StatFd:
      return "StatFd";
    case CallKind::Stat:
      return "Stat";
    case CallKind::FinalPath:
      return "FinalPath";
    case CallKind::SetOwner:
      return "SetOwner";
    case CallKind::SetPermissions:
      return "SetPermissions";
    case CallKind::ListAttributes:
      return "ListAttributes";
    case CallKind::GetAttribute:
      return "GetAttribute";
    case CallKind::SetAttribute:
      return "SetAttribute";
    case CallKind::Lock:
      return "Lock";
    case CallKind::ListDirectory:
      return "ListDirectory";
    case CallKind::Unlink:
      return "Unlink";
    case CallKind::Rename:
      return "Rename";
    case CallKind::Link:
      return "Link";
    case CallKind::SyncDirectory:
      return "SyncDirectory";
    case CallKind::WorkingDirectory:
      return "WorkingDirectory";
    case CallKind::BecomeUser:
      return "BecomeUser";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, CallKind kind) { return out << NameOf(kind); }

// Adds a fault that matches only the call numbered `call` (counted from 1 over all kinds), with
// `error` as its errno value. The action is left at the Fault default.
void FaultInjectingHost::FailAt(int call, int error) {
  Fault fault;
  fault.call = call;
  fault.value = error;
  faults_.push_back(fault);
}

// Matches every call of `kind` whose detail text contains `pathPart`; an empty part matches any
// path. Such a fault is never marked spent, so it stays in force until ClearFaults.
void FaultInjectingHost::FailEvery(CallKind kind, int error, const std::string& pathPart) {
  Fault fault;
  fault.kind = kind;
  fault.pathPart = pathPart;
  fault.value = error;
  faults_.push_back(fault);
}

// `n` counts only calls of `kind`, from 1. With n = 2 and Write, the second write fails wherever
// it falls in the overall sequence.
void FaultInjectingHost::FailNthOf(CallKind kind, int n, int error) {
  Fault fault;
  fault.kind = kind;
  fault.nthOfKind = n;
  fault.value = error;
  faults_.push_back(fault);
}

// Sets the kind to Write so the short-write action cannot land on a call of another kind that
// shares the number.
void FaultInjectingHost::ShortWriteAt(int call) {
  Fault fault;
  fault.action = Action::ShortWrite;
  fault.call = call;
  fault.kind = CallKind::Write;
  faults_.push_back(fault);
}

void FaultInjectingHost::ShortWriteEvery(const std::string& pathPart) {
  Fault fault;
  fault.action = Action::ShortWrite;
  fault.kind = CallKind::Write;
  fault.pathPart = pathPart;
  faults_.push_back(fault);
}

// Ends the whole process with `exitCode` at call number `call`. No destructors run, so files stay
// exactly as that call found them.
void FaultInjectingHost::ExitAt(int call, int exitCode) {
  Fault fault;
  fault.action = Action::Exit;
  fault.call = call;
  fault.value = exitCode;
  faults_.push_back(fault);
}

// Runs `action` once, before the first matching call, which then goes on as usual; the fault is
// marked spent as it fires.
void FaultInjectingHost::BeforeFirst(CallKind kind, const std::string& pathPart,
                                     std::function<void()> action) {
  Fault fault;
  fault.action = Action::Run;
  fault.kind = kind;
  fault.pathPart = pathPart;
  fault.run = std::move(action);
  faults_.push_back(fault);
}

void FaultInjectingHost::BeforeCall(int call, std::function<void()> action) {
  Fault fault;
  fault.action = Action::Run;
  fault.call = call;
  fault.run = std::move(action);
  faults_.push_back(fault);
}

void FaultInjectingHost::ClearFaults() { faults_.clear(); }

// Calls are numbered from 1, so call 3 is calls_[2] and reads like "3 Open <path>". Numbers
// outside 1..callCount() are reported rather than indexed.
std::string FaultInjectingHost::DescribeCall(int call) const {
  if (call < 1 || call > callCount()) return std::to_string(call) + " (no such call)";
  const HostCall& c = calls_[static_cast<std::size_t>(call - 1)];
  return std::to_string(call) + " " + NameOf(c.kind) + " " + c.detail;
}

// Only descriptors opened through this wrapper and not yet closed through it are listed.
std::vector<int> FaultInjectingHost::OpenHandles() const {
  std::vector<int> handles;
  for (const auto& [fd, path] : openPaths_) handles.push_back(fd);
  return handles;
}

// An unknown descriptor falls back to "fd N", so a path-part filter matches it only if the part
// occurs in that text.
std::string FaultInjectingHost::PathOf(int fd) const {
  auto it = openPaths_.find(fd);
  return it == openPaths_.end() ? "fd " + std::to_string(fd) : it->second;
}

// The call is logged and both counters are raised before any fault is checked. Numbering therefore
// does not depend on whether earlier calls failed.
FaultInjectingHost::Decision FaultInjectingHost::Begin(CallKind kind, const std::string& detail) {
  calls_.push_back(HostCall{kind, detail});
  const int call = callCount();
  const int nth = ++callsOfKind_[kind];
  Decision decision;
  // Faults are tried in the order they were added. Run actions fire and the scan continues. The
  // first matching Exit, Fail or ShortWrite settles the call, and later faults are not consulted.
  for (Fault& fault : faults_) {
    if (fault.spent) continue;
    if (fault.call != 0 && fault.call != call) continue;
    if (fault.kind && *fault.kind != kind) continue;
    if (fault.nthOfKind != 0 && fault.nthOfKind != nth) continue;
    if (!fault.pathPart.empty() && detail.find(fault.pathPart) == std::string::npos) continue;
    switch (fault.action) {
      case Action::Run:
        // Not a fault: the call goes on as usual after it.
        fault.spent = true;
        fault.run();
        continue;
      case Action::Exit:
        // std::_Exit does not return, so there is no fall-through into the Fail case.
        std::_Exit(fault.value);
      case Action::Fail:
        decision.fail = true;
        // The stored errno is translated into the host's own error code. Each wrapper returns it
        // negated.
        decision.error = static_cast<int>(HostErrorFromErrno(fault.value));
        break;
      case Action::ShortWrite:
        decision.shortWrite = true;
        break;
    }
    // Only failures and short writes reach this count; Run actions skip it and Exit never returns.
    ++faultsInjected_;
    return decision;
  }
  return decision;
}

int FaultInjectingHost::Open(const std::string& path, const OpenMode& mode) {
  Decision d = Begin(CallKind::Open, path);
  if (d.fail) return -d.error;
  int fd = ForwardingHost::Open(path, mode);
  if (fd >= 0) openPaths_[fd] = path;
  return fd;
}

int FaultInjectingHost::Close(int fd) {
  Decision d = Begin(CallKind::Close, PathOf(fd));
  // A failing close still releases the descriptor, as close(2) does.
  int result = ForwardingHost::Close(fd);
  openPaths_.erase(fd);
  if (d.fail) return -d.error;
  return result;
}

std::int64_t FaultInjectingHost::Read(int fd, void* buffer, std::size_t size) {
  Decision d = Begin(CallKind::Read, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::Read(fd, buffer, size);
}

std::int64_t FaultInjectingHost::ReadAt(int fd, void* buffer, std::size_t size,
                                        std::int64_t offset) {
  Decision d = Begin(CallKind::ReadAt, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::ReadAt(fd, buffer, size, offset);
}

std::int64_t FaultInjectingHost::Write(int fd, const void* data, std::size_t size) {
  Decision d = Begin(CallKind::Write, PathOf(fd));
  if (d.fail) return -d.error;
  if (d.shortWrite) {
    // Writes the lower half: 9 bytes writes 4. A 1-byte write is not forwarded at all and reports
    // 0 bytes.
    std::size_t half = size / 2;
    if (half == 0) return 0;
    return ForwardingHost::Write(fd, data, half);
  }
  return ForwardingHost::Write(fd, data, size);
}

std::int64_t FaultInjectingHost::Seek(int fd, std::int64_t offset) {
  Decision d = Begin(CallKind::Seek, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::Seek(fd, offset);
}

int FaultInjectingHost::Truncate(int fd, std::int64_t length) {
  Decision d = Begin(CallKind::Truncate, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::Truncate(fd, length);
}

int FaultInjectingHost::Sync(int fd) {
  Decision d = Begin(CallKind::Sync, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::Sync(fd);
}

int FaultInjectingHost::StatFd(int fd, FileInfo* info) {
  Decision d = Begin(CallKind::StatFd, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::StatFd(fd, info);
}

int FaultInjectingHost::Stat(const std::string& path, FileInfo* info) {
  Decision d = Begin(CallKind::Stat, path);
  if (d.fail) return -d.error;
  return ForwardingHost::Stat(path, info);
}

int FaultInjectingHost::FinalPath(const std::string& path, std::string* final) {
  Decision d = Begin(CallKind::FinalPath, path);
  if (d.fail) return -d.error;
  return ForwardingHost::FinalPath(path, final);
}

int FaultInjectingHost::SetOwner(int fd, std::int64_t owner, std::int64_t group) {
  Decision d = Begin(CallKind::SetOwner, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::SetOwner(fd, owner, group);
}

int FaultInjectingHost::SetPermissions(int fd, int permissions) {
  Decision d = Begin(CallKind::SetPermissions, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::SetPermissions(fd, permissions);
}

int FaultInjectingHost::ListAttributes(const std::string& path, std::vector<std::string>* names) {
  Decision d = Begin(CallKind::ListAttributes, path);
  if (d.fail) return -d.error;
  return ForwardingHost::ListAttributes(path, names);
}

int FaultInjectingHost::GetAttribute(const std::string& path, const std::string& name,
                                     std::string* value) {
  Decision d = Begin(CallKind::GetAttribute, path + " " + name);
  if (d.fail) return -d.error;
  return ForwardingHost::GetAttribute(path, name, value);
}

int FaultInjectingHost::SetAttribute(int fd, const std::string& name, const std::string& value) {
  Decision d = Begin(CallKind::SetAttribute, PathOf(fd) + " " + name);
  if (d.fail) return -d.error;
  return ForwardingHost::SetAttribute(fd, name, value);
}

int FaultInjectingHost::Lock(int fd, bool exclusive) {
  Decision d = Begin(CallKind::Lock, PathOf(fd));
  if (d.fail) return -d.error;
  return ForwardingHost::Lock(fd, exclusive);
}

int FaultInjectingHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  Decision d = Begin(CallKind::ListDirectory, path);
  if (d.fail) return -d.error;
  return ForwardingHost::ListDirectory(path, names);
}

int FaultInjectingHost::Unlink(const std::string& path) {
  Decision d = Begin(CallKind::Unlink, path);
  if (d.fail) return -d.error;
  return ForwardingHost::Unlink(path);
}

int FaultInjectingHost::Rename(const std::string& from, const std::string& to) {
  Decision d = Begin(CallKind::Rename, from + " -> " + to);
  if (d.fail) return -d.error;
  return ForwardingHost::Rename(from, to);
}

int FaultInjectingHost::Link(const std::string& from, const std::string& to) {
  Decision d = Begin(CallKind::Link, from + " -> " + to);
  if (d.fail) return -d.error;
  return ForwardingHost::Link(from, to);
}

int FaultInjectingHost::SyncDirectory(const std::string& path) {
  Decision d = Begin(CallKind::SyncDirectory, path);
  if (d.fail) return -d.error;
  return ForwardingHost::SyncDirectory(path);
}

// The call still goes through Begin, so it can be failed even when a fixed directory is set.
int FaultInjectingHost::WorkingDirectory(std::string* path) {
  Decision d = Begin(CallKind::WorkingDirectory, "");
  if (d.fail) return -d.error;
  if (workingDirectory_) {
    *path = *workingDirectory_;
    return 0;
  }
  return ForwardingHost::WorkingDirectory(path);
}

// Not routed through Begin, so it is neither logged nor faultable.
std::uint32_t FaultInjectingHost::EffectiveUser() { return ForwardingHost::EffectiveUser(); }

int FaultInjectingHost::BecomeUser(std::uint32_t owner, std::uint32_t group) {
  Decision d = Begin(CallKind::BecomeUser, std::to_string(owner) + ":" + std::to_string(group));
  if (d.fail) return -d.error;
  return ForwardingHost::BecomeUser(owner, group);
}

// Every reading is counted, even one that fails. A nonzero clockFailure_ ends the run with that
// number through FatalError. Otherwise queued readings are consumed first, then the fixed time,
// then the real clock.
LocalTime FaultInjectingHost::Now() {
  ++clockReadings_;
  if (clockFailure_ != 0) FatalError(clockFailure_);
  if (!readings_.empty()) {
    const LocalTime reading = readings_.front();
    readings_.pop_front();
    return reading;
  }
  return now_ ? *now_ : ForwardingHost::Now();
}

std::vector<std::string> FaultInjectingHost::Environment() {
  return environment_ ? *environment_ : ForwardingHost::Environment();
}

std::vector<std::string> FaultInjectingHost::Arguments() {
  return arguments_ ? *arguments_ : ForwardingHost::Arguments();
}

#ifndef _WIN32
// Lists this process's descriptors from /proc/self/fd in ascending order, or none where that
// directory cannot be opened.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (struct dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", whose names do not start with a digit.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = std::atoi(entry->d_name);
    // The directory stream holds a descriptor of its own while listing; it is left out so it does
    // not look like a leak.
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Runs `body` in a forked child and gives the parent the child's outcome.
int RunInChild(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      // An escaping exception becomes exit status 125. _exit skips the child's atexit handlers and
      // stdio flushing, so buffers copied from the parent are not written twice.
      _exit(125);
    }
    _exit(0);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it. Any other wait error returns -1, like a failed
  // fork.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signalled child reports 128 plus the signal number, as shells do: a child killed by signal 9
  // gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

#else
// Windows has neither the descriptor list nor fork: the tests that need
// them are not built there.
std::vector<int> OpenDescriptors() { return {}; }
// Always reports -1 here, the same value the POSIX version gives when fork fails.
int RunInChild(const std::function<void()>&) { return -1; }
#endif

}  // namespace tlv::test
