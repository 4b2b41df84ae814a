// A small BBS installation in a temporary directory, mapped as drive C:, for
// whole runs of the program:
//
//   BBS/TALVERIN.CFG   log C:\BBS\BBS.LOG (short style), data in C:\DOOR,
//                      last-user file C:\BBS\LASTUS01.BBS
//   BBS/USER.BBS       180-byte records
//   BBS/BBS.LOG        earlier lines of other programs
//   DOOR/TALVERIN.DAT  a head, the marker, entries of present and deleted users
//   DOOR/TALVERIN.BAK  an old backup
//   DOOR/TALVERIN.TMP  a work file left by an earlier, interrupted run
#pragma once

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/driver.h"
#include "host/terminal.h"
#include "reference_model.h"
#include "runtime/run_program.h"
#include "runtime/services.h"
#include "sandbox.h"

namespace tlv::tree {

inline std::string UserRecord(const std::string& name, std::size_t length = 180) {
  std::string record = name + std::string(1, '\0');
  record.resize(length, '\0');
  return record;
}

// A USER.BBS of 180-byte records.
inline std::string UserFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& name : names) file += UserRecord(name);
  if (file.size() > 161) file[161] = 9;
  return file;
}

// An entry line: the field in columns 1 to 12, the name in 13 to 48, a date.
inline std::string Entry(const std::string& field, const std::string& name) {
  std::string line = field;
  line.resize(12, ' ');
  line += name;
  line.resize(48, ' ');
  return line + " 03-07-94";
}

struct Contents {
  std::string config;
  std::string users;
  std::string data;
  std::string oldBackup;
  std::string oldWork;  // empty: no old work file
  std::string log;
  // The tree's own files and directories get lower-case host names.
  bool lowerCaseNames = false;
};

// The standard tree: several entries of deleted users among present ones.
inline Contents StandardContents() {
  Contents c;
  c.config =
      "; Talverin configuration\r\nBBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\n"
      "TLVLOG C:\\DOOR\r\nLASTUSER C:\\BBS\\LASTUS01.BBS\r\nREGISTER 1234\r\n";
  c.users = UserFile({"JOHN SMITH", "MARY ROE", "SYSOP", "ANN LEE", "BOB STONE"});
  c.data = "; Talverin data\r\n[SETTINGS]\r\nCALLBACK=1\r\n[VERIFIED]\r\n" +
           Entry("555-555-0001", " JOHN SMITH") + "\r\n" +  //
           Entry("555-555-0002", " GONE ONE") + "\r\n" +    //
           Entry("555-555-0003", " MARY ROE") + "\r\n" +    //
           "; a comment line\r\n" +                         //
           Entry("555-555-0004", " GONE TWO") + "\r\n" +    //
           Entry("555-555-0005", " SYSOP") + "\r\n" +       //
           Entry("555-555-0006", " GONE THREE") + "\r\n" +  //
           Entry("555-555-0007", " ANN LEE") + "\r\n" +     //
           Entry("555-555-0008", " GONE FOUR") + "\r\n" +   //
           Entry("555-555-0009", " BOB STONE") + "\r\n";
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
  std::string data = "; Talverin data\r\n[VERIFIED]\r\n";
  char field[32];
  for (int i = 0; i < entries; ++i) {
    const int user = i % 3 == 2 ? users + i : i % users;
    std::snprintf(name, sizeof name, " USER %06d", user);
    std::snprintf(field, sizeof field, "%012d", i);
    data += Entry(field, name) + "\r\n";
  }
  c.data = data;
  return c;
}

// The user-name list the scan of `users` gives.
inline std::string UserNames(const std::string& users) { return model::ScanUsers(users).userNames; }

class BbsTree {
 public:
  explicit BbsTree(const Contents& contents = StandardContents()) : contents_(contents) {
    std::filesystem::create_directories(dir_ / Host("BBS"));
    std::filesystem::create_directories(dir_ / Host("DOOR"));
    sandbox::WriteFile(dir_ / Host("BBS/TALVERIN.CFG"), contents.config);
    sandbox::WriteFile(dir_ / Host("BBS/USER.BBS"), contents.users);
    sandbox::WriteFile(dir_ / Host("BBS/BBS.LOG"), contents.log);
    sandbox::WriteFile(dir_ / Host("DOOR/TALVERIN.DAT"), contents.data);
    if (!contents.oldBackup.empty()) {
      sandbox::WriteFile(dir_ / Host("DOOR/TALVERIN.BAK"), contents.oldBackup);
    }
    if (!contents.oldWork.empty())
      sandbox::WriteFile(dir_ / Host("DOOR/TALVERIN.TMP"), contents.oldWork);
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
      const std::string relative = std::filesystem::relative(entry.path(), root()).string();
      files[relative] = *sandbox::ReadFile(entry.path().string());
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
    for (const std::string& name : sandbox::ListNames(directory)) {
      if (name == dos) return name;
      if (found.empty() && model::UpperCase(name) == dos) found = name;
    }
    return found.empty() ? Host(dos) : found;
  }

  sandbox::TempDir dir_{sandbox::MemoryBackedBase()};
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
inline RunResult RunInProcess(Host& host) {
  MemoryTerminal terminal;
  Services services;
  services.host = &host;
  services.terminal = &terminal;
  RunResult result;
  result.exitStatus = RunProgram(services, [](Services& s) { RunDriver(s); });
  result.output = terminal.output;
  result.errors = terminal.errors;
  return result;
}

}  // namespace tlv::tree
