// A small BBS installation in a temporary directory, mapped as drive C:, for
// whole runs of the program (the bytes from bbs_builder.h):
//
//   BBS/TALVERIN.CFG   log C:\BBS\BBS.LOG (short style), data in C:\DOOR,
//                      last-user file C:\BBS\LASTUS01.BBS
//   BBS/USER.BBS       180-byte records
//   BBS/BBS.LOG        earlier lines of other programs
//   DOOR/TALVERIN.DAT  a head, the marker, entries of present and deleted users
//   DOOR/TALVERIN.BAK  an old backup
//   DOOR/TALVERIN.TMP  a work file left by an earlier, interrupted run
#pragma once

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/run_context.h"
#include "app/run_program.h"
#include "host/terminal.h"
#include "reference_model.h"
#include "support/bbs_builder.h"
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

class BbsTree {
 public:
  explicit BbsTree(const Contents& contents = StandardContents()) : contents_(contents) {
    std::filesystem::create_directories(dir_ / Host("BBS"));
    std::filesystem::create_directories(dir_ / Host("DOOR"));
    WriteFile(dir_ / Host("BBS/TALVERIN.CFG"), contents.config);
    WriteFile(dir_ / Host("BBS/USER.BBS"), contents.users);
    WriteFile(dir_ / Host("BBS/BBS.LOG"), contents.log);
    WriteFile(dir_ / Host("DOOR/TALVERIN.DAT"), contents.data);
#ifndef _WIN32
    for (const auto& [name, value] : contents.dataAttributes) {
      const std::string path = dir_ / Host("DOOR/TALVERIN.DAT");
      if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        throw std::runtime_error("attribute " + name + " not set on " + path);
      }
    }
#endif
    if (!contents.oldBackup.empty()) {
      WriteFile(dir_ / Host("DOOR/TALVERIN.BAK"), contents.oldBackup);
    }
    if (!contents.oldWork.empty()) WriteFile(dir_ / Host("DOOR/TALVERIN.TMP"), contents.oldWork);
  }

  const Contents& contents() const { return contents_; }
  const std::string& root() const { return dir_.path(); }
  // Host paths of the files, found as the program finds them: without regard
  // to case, the exact (upper-case) spelling first.
  std::string Config() const { return Find("BBS", "TALVERIN.CFG"); }
  std::string Users() const { return Find("BBS", "USER.BBS"); }
  std::string Log() const { return Find("BBS", "BBS.LOG"); }
  std::string Data() const { return Find("DOOR", "TALVERIN.DAT"); }
  std::string Backup() const { return Find("DOOR", "TALVERIN.BAK"); }
  std::string Work() const { return Find("DOOR", "TALVERIN.TMP"); }

  // The environment of a run: drive C: is the tree, TLV its BBS directory.
  std::vector<std::string> Environment() const {
    return {"TLVMNT_DRIVE_C=" + root(), "TLV=C:\\BBS"};
  }

  // Every regular file under the tree, by path relative to it.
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
  // The host spelling of a name the tree creates.
  std::string Host(const std::string& dos) const {
    if (!contents_.lowerCaseNames) return dos;
    std::string lower = dos;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }

  std::string Find(const std::string& dosDirectory, const std::string& dosName) const {
    const std::string directory = dir_ / Match(root(), dosDirectory);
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
    return found.empty() ? Host(dos) : found;
  }

  TempDir dir_{MemoryBackedBase()};
  Contents contents_;
};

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

// One whole run inside this process, its standard output in memory (stream
// mode), every file call through `host`.
inline RunResult RunInProcess(Host& host, const RunOptions& options = RunOptions()) {
  MemoryTerminal terminal;
  RunContext run;
  run.dos.host = &host;
  run.terminal = &terminal;
  RunResult result;
  run.options = options;
  result.exitStatus = RunProgram(run, RunDriver);
  result.output = terminal.output;
  result.errors = terminal.errors;
  return result;
}

}  // namespace tlv::test
