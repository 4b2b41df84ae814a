// Test support for the maintenance run: a BBS tree in a temporary directory
// mapped as drive C:, a host with a fixed clock and environment, and helpers
// to build user records and read back files and screen rows.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "host/posix_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "runtime/run_program.h"
#include "runtime/services.h"
#include "screen/screen.h"
#include "support/fault_host.h"

namespace tlv::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only files included) when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlvmnt-app-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

inline void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

// Modification time in nanoseconds.
inline long long ModificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// One USER.BBS record: the name bytes (give the byte 0 yourself), zero
// filled to `length`, with `lengthByte` at offset 161 when the record is
// long enough to hold it.
inline std::string UserRecord(const std::string& nameBytes, std::size_t length = 180,
                              unsigned char lengthByte = 9) {
  std::string record = nameBytes;
  record.resize(length, '\0');
  if (length > 161) record[161] = static_cast<char>(lengthByte);
  return record;
}

// A line of the verified section: the phone field, a blank, the name padded
// to column 48, a date after it. CR LF at the end.
inline std::string Entry(const std::string& phone, const std::string& name) {
  std::string line = phone + " " + name;
  if (line.size() < 48) line.resize(48, ' ');
  return line + " 03-07-94  20\r\n";
}

// A BBS under drive C: in a temporary directory, with a fixed clock
// (7 March 1994, 09:05:03) and the files of one run in C:\BBS.
struct TestBbs {
  TempDir dir;
  FaultInjectingHost host{RealHost()};
  MemoryTerminal terminal;
  Services services;
  RunState state;

  // `console`: the terminal is a console, so the screen model is drawn;
  // otherwise stream mode, with the printed bytes in terminal.output.
  explicit TestBbs(bool console = false) {
    host.SetEnvironment({"TLVMNT_DRIVE_C=" + dir.root()});
    host.SetWorkingDirectory(dir.root());
    LocalTime now;
    now.year = 1994;
    now.month = 3;
    now.day = 7;
    now.hour = 9;
    now.minute = 5;
    now.second = 3;
    host.SetNow(now);
    terminal.stdoutIsTerminal = console;
    services.host = &host;
    services.terminal = &terminal;
    std::filesystem::create_directories(dir.Path("BBS"));
    state.log.logPath = "C:\\BBS\\BBS.LOG";
    state.log.shortLogStyle = true;
    state.dataPath = "C:\\BBS\\TALVERIN.DAT";
    state.userPath = "C:\\BBS\\USER.BBS";
  }

  std::string Path(const std::string& relative) const { return dir.Path(relative); }

  // A new run on the same tree: fresh services and run state (the paths and
  // log settings kept), no faults, nothing printed yet.
  void Restart() {
    host.ClearFaults();
    terminal.output.clear();
    services = Services{};
    services.host = &host;
    services.terminal = &terminal;
    RunState next;
    next.log = state.log;
    next.dataPath = state.dataPath;
    next.userPath = state.userPath;
    state = next;
  }

  // Runs `phase` as the program runs its logic (start, then the phase, then
  // the normal end) and returns the exit status: 0, or 255 after a failure,
  // whose report is then in terminal.output.
  int Run(const std::function<void(Services&, RunState&)>& phase) {
    return RunProgram(services, [&](Services& s) {
      phase(s, state);
      EndRun();
    });
  }

  // The 80 bytes of a screen row.
  std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= Screen::kWidth; ++column) {
      text.push_back(static_cast<char>(CellAt(services.screen, row, column).byte));
    }
    return text;
  }
  int Attribute(int row, int column) { return CellAt(services.screen, row, column).attribute; }
};

// The short-style log line for 09:05:03, as TestBbs's clock gives it.
inline std::string ShortLogLine(const std::string& message) {
  return "+  9:05:03  TlvMnt:  " + message + "\r\n";
}

}  // namespace tlv::testing
