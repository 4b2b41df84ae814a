// The one temporary drive C: of the tests, the benchmarks and the fuzz
// targets: a temporary directory mapped as drive C:, reached through a
// FaultInjectingHost over the real host with a fixed clock, environment and
// arguments, and the context of a run on it. It may hold a small BBS
// installation (the bytes from bbs_builder.h):
//
//   BBS/TALVERIN.CFG   log C:\BBS\BBS.LOG (short style), data in C:\DOOR,
//                      last-user file C:\BBS\LASTUS01.BBS
//   BBS/USER.BBS       180-byte records
//   BBS/BBS.LOG        earlier lines of other programs
//   DOOR/TALVERIN.DAT  a head, the marker, entries of present and deleted users
//   DOOR/TALVERIN.BAK  an old backup
//   DOOR/TALVERIN.TMP  a work file left by an earlier, interrupted run
//
// RunInProcess is the one whole run of the program inside the test process.
#pragma once

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/run_context.h"
#include "app/run_program.h"
#include "app/run_state.h"
#include "dos/drives.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "screen/screen.h"
#include "support/bbs_builder.h"
#include "support/fault_host.h"
#include "support/files.h"
#include "support/memory_terminal.h"
#include "support/reference_model.h"

namespace tlv::test {

struct Contents {
  std::string config;
  std::string users;
  std::string data;
  std::string oldBackup;
  std::string oldWork;  // empty: no old work file
  std::string log;
  // Extended attributes of TALVERIN.DAT, name and value (POSIX only).
  std::map<std::string, std::string> dataAttributes;
  // The tree's own files and directories get lower-case host names.
  bool lowerCaseNames = false;
};

// The standard tree: several entries of deleted users among present ones.
inline Contents StandardContents() {
  Contents c;
  ConfigOptions config;
  config.head = {"; Talverin configuration"};
  config.dataDirectory = "C:\\DOOR";
  config.tail = {"REGISTER 1234"};
  c.config = ConfigText(config);
  c.users = UserFile({"JOHN SMITH", "MARY ROE", "SYSOP", "ANN LEE", "BOB STONE"});
  c.data =
      DataFile({"; Talverin data", "[SETTINGS]", "CALLBACK=1"},
               {EntryLine("555-555-0001", "JOHN SMITH"), EntryLine("555-555-0002", "GONE ONE"),
                EntryLine("555-555-0003", "MARY ROE"), "; a comment line",
                EntryLine("555-555-0004", "GONE TWO"), EntryLine("555-555-0005", "SYSOP"),
                EntryLine("555-555-0006", "GONE THREE"), EntryLine("555-555-0007", "ANN LEE"),
                EntryLine("555-555-0008", "GONE FOUR"), EntryLine("555-555-0009", "BOB STONE")});
  c.oldBackup = "an old backup\r\n";
  c.oldWork = "half a work file";
  c.log = "+  8:00:00  MaxBBS:  Started\r\n";
  return c;
}

// A larger tree for runs that take a while: `users` users, `entries`
// entries of which every third names a user who is gone.
inline Contents LargeContents(int users, int entries) {
  Contents c = StandardContents();
  std::vector<std::string> names;
  char name[32];
  for (int i = 0; i < users; ++i) {
    std::snprintf(name, sizeof name, "USER %06d", i);
    names.push_back(name);
  }
  c.users = UserFile(names);
  std::vector<std::string> lines;
  char field[32];
  for (int i = 0; i < entries; ++i) {
    const int user = i % 3 == 2 ? users + i : i % users;
    std::snprintf(name, sizeof name, "USER %06d", user);
    std::snprintf(field, sizeof field, "%012d", i);
    lines.push_back(EntryLine(field, name));
  }
  c.data = DataFile({"; Talverin data"}, lines);
  return c;
}

// The user-name list the scan of `users` gives.
inline std::string UserNames(const std::string& users) { return model::ScanUsers(users).userNames; }

// The clock of every run on the fixture: 7 March 1994, 09:05:03.
inline constexpr LocalTime kFixtureNow{1994, 3, 7, 9, 5, 3, 0};

// The short-style log line for the fixture's clock.
inline std::string ShortLogLine(const std::string& message) {
  return "+  9:05:03  TlvMnt:  " + message + "\r\n";
}

// The one place where the context of a run is made: fresh, on `host`,
// printing to `terminal`.
inline void MakeRunContext(RunContext& run, Host& host, Terminal& terminal) {
  run = RunContext{};
  run.dos.host = &host;
  run.terminal = &terminal;
}

struct RunResult {
  int exitStatus = -1;
  std::string output;  // standard output (stream mode)
  std::string errors;  // standard error
  // The number in "Error NN occurred", or 0 when there is no report.
  int reportedError() const {
    const std::size_t at = output.find(" occurred in line 0 of module TLVMNT");
    if (at == std::string::npos || at < 8) return 0;
    const std::string digits = output.substr(at - 2, 2);
    return (digits[0] - '0') * 10 + (digits[1] - '0');
  }
};

// One whole run inside this process: the driver with `options`, every file
// call through `host`, standard output in `terminal` (stream mode unless the
// test makes it a terminal).
inline RunResult RunInProcess(Host& host, MemoryTerminal& terminal,
                              const RunOptions& options = RunOptions()) {
  RunContext run;
  MakeRunContext(run, host, terminal);
  run.options = options;
  RunResult result;
  result.exitStatus = RunProgram(run, RunDriver);
  result.output = terminal.output;
  result.errors = terminal.errors;
  return result;
}
inline RunResult RunInProcess(Host& host, const RunOptions& options = RunOptions()) {
  MemoryTerminal terminal;
  return RunInProcess(host, terminal, options);
}

// How a fixture is made.
struct BbsOptions {
  // The terminal is a console, so the screen model is drawn; otherwise stream
  // mode, with the printed bytes in terminal.output.
  bool console = false;
  // The temporary directory in memory where the system has such a place.
  bool memoryBacked = false;
  // An empty C:\BBS for the run's files.
  bool bbsDirectory = true;
  // The file layer's drives prepared at once, for the file layer's own tests
  // (a run prepares them itself).
  bool prepareDrives = false;
  // The working directory inside drive C: (made when missing).
  std::string workingSubdirectory;
  // More NAME=value entries of the environment (other drives).
  std::vector<std::string> environment;
};

// The terminal a console (or not): the screen model is drawn.
inline BbsOptions OnConsole(bool console = true) {
  BbsOptions options;
  options.console = console;
  return options;
}

// For the file layer's own tests: an empty drive C:, the drives prepared,
// the working directory `workingSubdirectory` in it.
inline BbsOptions FileLayerOnly(std::string workingSubdirectory = "",
                                std::vector<std::string> environment = {}) {
  BbsOptions options;
  options.bbsDirectory = false;
  options.prepareDrives = true;
  options.workingSubdirectory = std::move(workingSubdirectory);
  options.environment = {"PATH=/usr/bin"};
  for (std::string& entry : environment) options.environment.push_back(std::move(entry));
  return options;
}

class BbsFixture {
 public:
  // An empty drive C: (with C:\BBS unless told otherwise); the run's paths
  // are C:\BBS\BBS.LOG (short style), C:\BBS\TALVERIN.DAT and
  // C:\BBS\USER.BBS.
  explicit BbsFixture(const BbsOptions& options = BbsOptions())
      : options_(options), dir(options.memoryBacked ? MemoryBackedBase() : "") {
    if (!options_.workingSubdirectory.empty()) dir.MakeDir(options_.workingSubdirectory);
    if (options_.bbsDirectory) std::filesystem::create_directories(dir.At("BBS"));
    Prepare(host);
    terminal.stdoutIsTerminal = options_.console;
    MakeRunContext(run, host, terminal);
    if (options_.prepareDrives) PrepareDrives(dos);
    state.log.logPath = "C:\\BBS\\BBS.LOG";
    state.log.shortLogStyle = true;
    state.dataPath = "C:\\BBS\\TALVERIN.DAT";
    state.userPath = "C:\\BBS\\USER.BBS";
  }

  // A BBS installation with `contents` (the whole runs' tree: the
  // configuration names C:\DOOR for the data, TLV names C:\BBS).
  explicit BbsFixture(const Contents& contents) : BbsFixture(TreeOptions()) {
    contents_ = contents;
    Prepare(host);  // now as a tree's
    std::filesystem::create_directories(dir / HostName("BBS"));
    std::filesystem::create_directories(dir / HostName("DOOR"));
    WriteFile(dir / HostName("BBS/TALVERIN.CFG"), contents.config);
    WriteFile(dir / HostName("BBS/USER.BBS"), contents.users);
    WriteFile(dir / HostName("BBS/BBS.LOG"), contents.log);
    WriteFile(dir / HostName("DOOR/TALVERIN.DAT"), contents.data);
#ifndef _WIN32
    for (const auto& [name, value] : contents.dataAttributes) {
      const std::string path = dir / HostName("DOOR/TALVERIN.DAT");
      if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        throw std::runtime_error("attribute " + name + " not set on " + path);
      }
    }
#endif
    if (!contents.oldBackup.empty()) {
      WriteFile(dir / HostName("DOOR/TALVERIN.BAK"), contents.oldBackup);
    }
    if (!contents.oldWork.empty()) WriteFile(dir / HostName("DOOR/TALVERIN.TMP"), contents.oldWork);
  }

  ~BbsFixture() {
    // Whatever a failing test left open.
    for (auto& [number, record] : dos.files.open) host.Close(record.handle);
    for (const HeldFile& held : dos.files.held) host.Close(held.handle);
  }
  BbsFixture(const BbsFixture&) = delete;
  BbsFixture& operator=(const BbsFixture&) = delete;

  // Makes `other` answer as the fixture's host does: the environment, the
  // working directory, no arguments, the fixed clock. For tests that make
  // a fresh host for each run.
  void Prepare(FaultInjectingHost& other) const {
    other.SetEnvironment(Environment());
    // The whole runs start outside the tree, as a scheduler starts them.
    other.SetWorkingDirectory(contents_ ? "/" : dir.At(options_.workingSubdirectory));
    other.SetArguments({});
    other.SetNow(kFixtureNow);
  }

  // The environment of a run: drive C: is the temporary directory (for a
  // tree TLV names C:\BBS), then the entries the options add.
  std::vector<std::string> Environment() const {
    std::vector<std::string> environment = {"TLVMNT_DRIVE_C=" + dir.path()};
    if (contents_) environment.emplace_back("TLV=C:\\BBS");
    for (const std::string& entry : options_.environment) environment.push_back(entry);
    return environment;
  }

  // ---- The context of a run and its state, for the modules' own tests. ----

  // A new run on the same drive: a fresh run context (its drives prepared
  // again where the options say so) and run state (the paths and log
  // settings kept), no faults, nothing printed yet.
  void Restart() {
    host.ClearFaults();
    terminal.output.clear();
    MakeRunContext(run, host, terminal);
    if (options_.prepareDrives) PrepareDrives(dos);
    RunState next;
    next.log = state.log;
    next.dataPath = state.dataPath;
    next.userPath = state.userPath;
    state = next;
  }

  // Runs `phase` as the program runs its logic (start, then the phase, then
  // the normal end) and returns the exit status: 0, or 255 after a failure,
  // whose report is then in terminal.output.
  int Run(const std::function<void(RunContext&, RunState&)>& phase) {
    return RunProgram(run, [&](RunContext& s) {
      phase(s, state);
      return 0;
    });
  }

  std::string Path(const std::string& relative) const { return dir.At(relative); }

  // The 80 bytes of a screen row, and the attribute of a cell.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= Screen::kWidth; ++column) {
      text.push_back(static_cast<char>(CellAt(run.screen, row, column).byte));
    }
    return text;
  }
  int Attribute(int row, int column) { return CellAt(run.screen, row, column).attribute; }

  // ---- The tree. ----

  const Contents& contents() const { return *contents_; }
  const std::string& root() const { return dir.path(); }
  // Host paths of the tree's files, found as the program finds them: without
  // regard to case, the exact (upper-case) spelling first.
  std::string Config() const { return Find("BBS", "TALVERIN.CFG"); }
  std::string Users() const { return Find("BBS", "USER.BBS"); }
  std::string Log() const { return Find("BBS", "BBS.LOG"); }
  std::string Data() const { return Find("DOOR", "TALVERIN.DAT"); }
  std::string Backup() const { return Find("DOOR", "TALVERIN.BAK"); }
  std::string Work() const { return Find("DOOR", "TALVERIN.TMP"); }

  // Every regular file under the drive, by path relative to it.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = std::filesystem::relative(entry.path(), root()).generic_string();
      files[relative] = *ReadFile(entry.path().string());
    }
    return files;
  }

 private:
  static BbsOptions TreeOptions() {
    BbsOptions options;
    options.memoryBacked = true;
    options.bbsDirectory = false;
    return options;
  }

  // The host spelling of a name the tree creates.
  std::string HostName(const std::string& dos) const {
    if (!contents_ || !contents_->lowerCaseNames) return dos;
    std::string lower = dos;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  std::string Find(const std::string& dosDirectory, const std::string& dosName) const {
    const std::string directory = dir / Match(root(), dosDirectory);
    return directory + "/" + Match(directory, dosName);
  }

  // The entry of `directory` for a DOS name: the exact spelling, else the
  // first in byte order that differs only in case, else the tree's spelling.
  std::string Match(const std::string& directory, const std::string& dos) const {
    std::string found;
    for (const std::string& name : ListNames(directory)) {
      if (name == dos) return name;
      if (found.empty() && model::UpperCase(name) == dos) found = name;
    }
    return found.empty() ? HostName(dos) : found;
  }

  BbsOptions options_;
  std::optional<Contents> contents_;

 public:
  TempDir dir;
  FaultInjectingHost host{RealHost()};
  MemoryTerminal terminal;
  // A whole run's context; the file layer's tests use its `dos`.
  RunContext run;
  DosContext& dos = run.dos;
  RunState state;
};

// The error number that `call` ends the run with; 0 when it returns.
template <typename Call>
int ErrorOf(Call&& call) {
  try {
    call();
  } catch (const FatalErrorSignal& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace tlv::test
