// Whole runs with the program's options and its lines on standard error:
// a dry run changes nothing and shows what a real run drops; --max-drop
// stops a purge over its limit and is the ordinary run under it; every stop,
// numbered failure and lost log line names its file on standard error while
// standard output keeps the plain run's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/run_context.h"
#include "app/run_program.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "support/bbs_builder.h"
#include "support/bbs_tree.h"
#include "support/fault_host.h"
#include "support/fault_runs.h"
#include "support/files.h"
#include "support/memory_terminal.h"
#include "support/process.h"

namespace tlv {
namespace {

using test::FaultInjectingHost;
using test::HostCall;
using test::RunInChild;

namespace fs = std::filesystem;

// A host path as standard error shows it: with backslashes on Windows.
std::string AsShown(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// One whole run in this process with `options`, on the tree, every file call
// through `host` (prepared for the tree), standard output in stream mode.
Outcome RunInProcess(FaultInjectingHost& host, const test::BbsTree& bbs,
                     const RunOptions& options = {}) {
  faults::PrepareHost(host, bbs);
  test::MemoryTerminal terminal;
  RunContext context;
  context.dos.host = &host;
  context.terminal = &terminal;
  Outcome run;
  context.options = options;
  run.status = RunProgram(context, RunDriver);
  run.out = terminal.output;
  run.err = terminal.errors;
  return run;
}

Outcome RunInProcess(const test::BbsTree& bbs, const RunOptions& options = {}) {
  FaultInjectingHost host(RealHost());
  return RunInProcess(host, bbs, options);
}

// The built program with `arguments` on the tree at `root` (drive C:, the
// configuration in C:\BBS), standard output and error into files.
Outcome RunBuilt(const std::vector<std::string>& arguments, const std::string& root) {
  test::TempDir capture;
  Outcome run;
  run.status = process::RunToEnd(TLVMNT_BINARY, arguments,
                                 {"PATH=/usr/bin:/bin", "TLVMNT_DRIVE_C=" + root, "TLV=C:\\BBS"},
                                 "", capture / "out", capture / "err")
                   .status;
  run.out = test::ReadFile(capture / "out").value_or("");
  run.err = test::ReadFile(capture / "err").value_or("");
  return run;
}

// Every entry under `root`: its contents (files), and its modification time
// to the nanosecond.
struct Entry {
  std::string contents;
  std::int64_t mtimeNanos = 0;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> Snapshot(const std::string& root) {
  std::map<std::string, Entry> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    Entry entry;
    if (item.is_regular_file()) entry.contents = *test::ReadFile(item.path().string());
    entry.mtimeNanos = test::ModificationTime(item.path().string());
    entries[fs::relative(item.path(), root).generic_string()] = entry;
  }
  return entries;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The names a stream-mode run showed as purged, in order. A text that does
// not fit the rest of its 80-column line starts the next one, so a mark may
// open a line, after its name at the end of the line before, and the next
// name may follow the mark on its line.
std::vector<std::string> ShownAsPurged(const std::string& out) {
  std::vector<std::string> names;
  const std::string mark = " (purged)";
  std::string lastSegment;  // the text after the last mark of the line before
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find("\r\n", start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    std::size_t from = 0;
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, from)) {
      std::string name = Trim(line.substr(from, at - from));
      if (name.empty() && from == 0) name = Trim(lastSegment);
      names.push_back(name);
      from = at + mark.size();
    }
    lastSegment = line.substr(from);
    start = end + 2;
  }
  return names;
}

// The names of the "User: NAME @ ... (Purged)" lines a log gained, in order.
std::vector<std::string> LoggedAsPurged(const std::string& log) {
  std::vector<std::string> names;
  for (std::size_t at = log.find("User: "); at != std::string::npos;
       at = log.find("User: ", at + 1)) {
    const std::size_t end = log.find(" @ ", at);
    names.push_back(log.substr(at + 6, end - at - 6));
  }
  return names;
}

// The messages of the short-style log lines after `from`.
std::vector<std::string> LogMessages(const std::string& log, std::size_t from) {
  std::vector<std::string> messages;
  while (from < log.size()) {
    const std::size_t end = log.find("\r\n", from);
    const std::string line = log.substr(from, end - from);
    from = end == std::string::npos ? log.size() : end + 2;
    messages.push_back(line.size() > 21 ? line.substr(21) : line);
  }
  return messages;
}

// A dry run over a tree changes nothing; its output is the real run's
// followed by the summary, and the names it shows as purged are the ones the
// real run then drops.
void CheckDryRunAgainstRealRun(const std::string& root, const std::string& logPath) {
  const auto before = Snapshot(root);
  const std::string oldLog = *test::ReadFile(logPath);

  for (const char* option : {"-n", "--dry-run"}) {
    SCOPED_TRACE(option);
    const Outcome dry = RunBuilt({option}, root);
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(Snapshot(root), before);
  }
  const Outcome dry = RunBuilt({"--dry-run"}, root);
  const Outcome real = RunBuilt({}, root);
  ASSERT_EQ(real.status, 0);
  EXPECT_EQ(real.err, "");

  const std::vector<std::string> shown = ShownAsPurged(dry.out);
  const std::vector<std::string> dropped =
      LoggedAsPurged(test::ReadFile(logPath)->substr(oldLog.size()));
  EXPECT_FALSE(dropped.empty());
  EXPECT_EQ(shown, dropped);
  for (std::size_t i = 0; i < std::min(shown.size(), dropped.size()); ++i) {
    if (shown[i] != dropped[i]) {
      ADD_FAILURE() << i << " [" << shown[i] << "] [" << dropped[i] << "]";
      break;
    }
  }
  EXPECT_EQ(shown.size(), dropped.size());
  // Every verified line of the old file that is not a comment is an entry.
  const std::string oldData = before.at("BBS/TALVERIN.DAT").contents;
  const std::size_t marker = oldData.find("[VERIF");
  std::size_t entries = 0;
  for (std::size_t at = oldData.find("\r\n", marker) + 2; at < oldData.size();
       at = oldData.find("\r\n", at) + 2) {
    if (oldData[at] != ';') ++entries;
  }
  EXPECT_EQ(dry.out, real.out + "Dry run: " + std::to_string(dropped.size()) + " of " +
                         std::to_string(entries) +
                         " entries would be purged; nothing was changed.\r\n");
}

TEST(DryRun, OnTheExampleBbsChangesNothingAndShowsWhatARealRunDrops) {
  test::TempDir dir;
  fs::copy(std::string(TLVMNT_SOURCE_DIR) + "/example", dir.path(), fs::copy_options::recursive);
  CheckDryRunAgainstRealRun(dir.path(), dir / "BBS/BBS.LOG");
  // The example's four gone callers.
  EXPECT_EQ(LoggedAsPurged(*test::ReadFile(dir / "BBS/BBS.LOG")),
            (std::vector<std::string>{"Mary Roe", "Tom Becker", "Paula Sand", "Victor Hale"}));
}

TEST(DryRun, OnAGeneratedTreeChangesNothingAndShowsWhatARealRunDrops) {
  test::TempDir dir;
  test::TreeOptions options;
  options.out = dir.path();
  options.users = 3000;
  options.entries = 3000;
  options.stale = 0.03;
  options.seed = 11;
  const test::TreeSummary summary = test::WriteTree(options);
  ASSERT_GT(summary.staleEntries, 23u);  // more than a screen's list
  CheckDryRunAgainstRealRun(dir.path(), dir / "BBS/BBS.LOG");
}

// The not-found stops and their standard-error lines are the same in a dry
// run; nothing is logged.
TEST(DryRun, StopsAreShownButNotLogged) {
  test::Contents contents = test::StandardContents();
  test::BbsTree bbs(contents);
  fs::remove(bbs.Data());
  const auto before = Snapshot(bbs.root());
  const Outcome real = [&] {
    test::BbsTree other(contents);
    fs::remove(other.Data());
    Outcome run = RunInProcess(other);
    const std::string root = AsShown(other.root());
    // The host paths differ between the trees; the rest does not.
    run.err.replace(run.err.find(root), root.size(), AsShown(bbs.root()));
    return run;
  }();
  RunOptions options;
  options.dryRun = true;
  const Outcome dry = RunInProcess(bbs, options);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, real.out);
  EXPECT_EQ(dry.err, real.err);
  EXPECT_EQ(dry.err, "tlvmnt: TALVERIN.DAT not found: C:\\DOOR\\TALVERIN.DAT (" +
                         AsShown(bbs.root() + "/DOOR/TALVERIN.DAT") + ")\n");
  EXPECT_EQ(Snapshot(bbs.root()), before);
}

// A tree with `present` entries of existing users, `gone` of deleted ones
// (after them) and `comments` comment lines in the verified section.
test::Contents Tree(int present, int gone, int comments) {
  test::Contents c = test::StandardContents();
  const char* users[] = {"JOHN SMITH", "MARY ROE", "SYSOP", "ANN LEE", "BOB STONE"};
  std::string data = "; Talverin data\r\n[VERIFIED]\r\n";
  for (int i = 0; i < comments; ++i) data += "; comment " + std::to_string(i) + "\r\n";
  for (int i = 0; i < present; ++i) {
    data += test::EntryLine("555-555-01" + std::to_string(10 + i), users[i % 5]) + "\r\n";
  }
  for (int i = 0; i < gone; ++i) {
    data += test::EntryLine("555-555-02" + std::to_string(10 + i), "GONE " + std::to_string(i)) +
            "\r\n";
  }
  c.data = data;
  c.oldWork.clear();
  return c;
}

TEST(MaxDrop, StopsOverTheLimitAndIsTheOrdinaryRunUpToIt) {
  const struct {
    const char* what;
    int present, gone, comments;
    const char* limit;
    bool dryRun;
    bool stops;
  } cases[] = {
      {"count: at the limit", 6, 2, 1, "2", false, false},
      {"count: just over", 6, 2, 1, "1", false, true},
      {"count: just under", 6, 2, 1, "3", false, false},
      {"share: at the limit (2 of 8 is 25%)", 6, 2, 1, "25%", false, false},
      {"share: just over", 6, 2, 1, "24%", false, true},
      {"share: just under", 6, 2, 1, "26%", false, false},
      {"share: 10% of 25 entries allows 2", 23, 2, 0, "10%", false, false},
      {"share: 10% of 25 entries stops 3", 22, 3, 0, "10%", false, true},
      {"a limit of 0 with one drop", 4, 1, 0, "0", false, true},
      {"a limit of 0% with one drop", 40, 1, 0, "0%", false, true},
      {"no entries, count 0", 0, 0, 0, "0", false, false},
      {"no entries, share 0%", 0, 0, 0, "0%", false, false},
      {"only comments, count 0", 0, 0, 3, "0", false, false},
      {"only comments, share 0%", 0, 0, 3, "0%", false, false},
      {"nothing to drop, share 0%", 5, 0, 1, "0%", false, false},
      {"a dry run over the limit stops the same way", 6, 2, 1, "1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::Contents contents = Tree(c.present, c.gone, c.comments);
    RunOptions options;
    options.maxDrop = ParseDropLimit(c.limit);
    options.dryRun = c.dryRun;
    ASSERT_TRUE(options.maxDrop.has_value());

    test::BbsTree bbs(contents);
    const auto before = Snapshot(bbs.root());
    const Outcome run = RunInProcess(bbs, options);

    if (!c.stops) {
      // Byte for byte the run without the option, on a tree of its own.
      test::BbsTree plain(contents);
      const Outcome ordinary = RunInProcess(plain);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, ordinary.out);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(ordinary.err, "");
      const auto after = bbs.Snapshot();
      EXPECT_EQ(after, plain.Snapshot());
      EXPECT_EQ(after.count("DOOR/TALVERIN.TMP"), 0u);
      continue;
    }

    const std::string what = std::to_string(c.gone) + " of " + std::to_string(c.present + c.gone) +
                             " entries would be purged, over the limit of " + c.limit;
    EXPECT_EQ(run.status, 3);
    const std::string tail = "Scanning TALVERIN.DAT: \r\nPurge stopped: " + what + "\r\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_EQ(run.err, "tlvmnt: purge of C:\\DOOR\\TALVERIN.DAT (" +
                           AsShown(bbs.root() + "/DOOR/TALVERIN.DAT") + ") stopped: " + what +
                           "\n");
    // Nothing but the log changed; no work file was made.
    auto after = Snapshot(bbs.root());
    const std::string log = after.at("BBS/BBS.LOG").contents;
    after.erase("BBS/BBS.LOG");
    auto expected = before;
    expected.erase("BBS/BBS.LOG");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after.count("DOOR/TALVERIN.TMP"), 0u);
    const std::vector<std::string> logged = LogMessages(log, contents.log.size());
    if (c.dryRun) {
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(logged, (std::vector<std::string>{"Processing Talverin Data File",
                                                  "Purge stopped: " + what}));
    }
  }
}

// The standard-error line of each stop and failure, and standard output as
// the plain run has it.
TEST(StandardError, EveryStopAndFailureNamesItsFile) {
  const std::string noLastUser =
      "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\DOOR\r\n";
  const std::string noDataDir =
      "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nLOGSTYLE FD\r\nLASTUSER C:\\BBS\\LASTUS01.BBS\r\n";
  const struct {
    const char* what;
    std::function<void(test::Contents&)> change;
    std::function<void(test::BbsTree&, FaultInjectingHost&)> prepare;
    int status;
    std::string err;     // "@" stands for the tree's root
    std::string report;  // the failure report on standard output, if any
  } cases[] = {
      {"no configuration file", [](test::Contents&) {},
       [](test::BbsTree& bbs, FaultInjectingHost&) { fs::remove(bbs.Config()); }, 0,
       "tlvmnt: TALVERIN.CFG not found: C:\\BBS\\TALVERIN.CFG (@/BBS/TALVERIN.CFG)\n", ""},
      {"no user file", [](test::Contents&) {},
       [](test::BbsTree& bbs, FaultInjectingHost&) { fs::remove(bbs.Users()); }, 0,
       "tlvmnt: USER.BBS not found: C:\\BBS\\USER.BBS (@/BBS/USER.BBS)\n", ""},
      {"no LASTUSER line", [&](test::Contents& c) { c.config = noLastUser; },
       [](test::BbsTree&, FaultInjectingHost&) {}, 0,
       "tlvmnt: USER.BBS not found: no LASTUSER line in C:\\BBS\\TALVERIN.CFG "
       "(@/BBS/TALVERIN.CFG)\n",
       ""},
      {"a user file with record length 0",
       [](test::Contents& c) { c.users = std::string(240, '\0'); },
       [](test::BbsTree&, FaultInjectingHost&) {}, 0,
       "tlvmnt: USER.BBS cannot be read (record length 0): C:\\BBS\\USER.BBS (@/BBS/USER.BBS)\n",
       ""},
      {"no data file", [](test::Contents&) {},
       [](test::BbsTree& bbs, FaultInjectingHost&) { fs::remove(bbs.Data()); }, 0,
       "tlvmnt: TALVERIN.DAT not found: C:\\DOOR\\TALVERIN.DAT (@/DOOR/TALVERIN.DAT)\n", ""},
      {"no TLVLOG line", [&](test::Contents& c) { c.config = noDataDir; },
       [](test::BbsTree&, FaultInjectingHost&) {}, 0,
       "tlvmnt: TALVERIN.DAT not found: no TLVLOG line in C:\\BBS\\TALVERIN.CFG "
       "(@/BBS/TALVERIN.CFG)\n",
       ""},
      {"75: the work file refused", [](test::Contents&) {},
       [](test::BbsTree&, FaultInjectingHost& host) {
         host.FailEvery("Open", EACCES, "TALVERIN.TMP");
       },
       255,
       "tlvmnt: error 75 opening C:\\DOOR\\TALVERIN.TMP (@/DOOR/TALVERIN.TMP) for writing: "
       "Permission denied\n",
       "Error 75 occurred"},
      {"75: a read-only old backup", [](test::Contents&) {},
       [](test::BbsTree& bbs, FaultInjectingHost&) {
         fs::permissions(bbs.Backup(), fs::perms::owner_read);
       },
       255,
       "tlvmnt: error 75 deleting C:\\DOOR\\TALVERIN.BAK (@/DOOR/TALVERIN.BAK): access denied "
       "(a read-only file, or not a regular file)\n",
       "Error 75 occurred"},
      {"76: a path component that is no directory", [](test::Contents&) {},
       [](test::BbsTree&, FaultInjectingHost& host) {
         host.FailEvery("Open", ENOTDIR, "TALVERIN.TMP");
       },
       255,
       "tlvmnt: error 76 opening C:\\DOOR\\TALVERIN.TMP (@/DOOR/TALVERIN.TMP) for writing: "
       "Not a directory\n",
       "Error 76 occurred"},
      {"61: the disk full while the work file is written", [](test::Contents&) {},
       [](test::BbsTree&, FaultInjectingHost& host) {
         host.FailEvery("Write", ENOSPC, "TALVERIN.TMP");
       },
       255,
       "tlvmnt: error 61 closing C:\\DOOR\\TALVERIN.TMP (@/DOOR/TALVERIN.TMP): No space left on "
       "device\n",
       "Error 61 occurred"},
      {"61: a short write of the work file", [](test::Contents&) {},
       [](test::BbsTree&, FaultInjectingHost& host) { host.ShortWriteEvery("TALVERIN.TMP"); }, 255,
       "tlvmnt: error 61 closing C:\\DOOR\\TALVERIN.TMP (@/DOOR/TALVERIN.TMP): disk full\n",
       "Error 61 occurred"},
      {"log lines lost in a missing directory: told once",
       [](test::Contents& c) {
         c.config =
             "BBSLOGFILE C:\\NOLOG\\BBS.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\DOOR\r\n"
             "LASTUSER C:\\BBS\\LASTUS01.BBS\r\n";
       },
       [](test::BbsTree&, FaultInjectingHost&) {}, 0,
       "tlvmnt: log line not written: error 76 opening C:\\NOLOG\\BBS.LOG (@/NOLOG/BBS.LOG) for "
       "appending: No such file or directory\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::Contents contents = test::StandardContents();
    c.change(contents);
    test::BbsTree bbs(contents);
    FaultInjectingHost host(RealHost());
    c.prepare(bbs, host);
    const Outcome run = RunInProcess(host, bbs);
    EXPECT_EQ(run.status, c.status);
    std::string err = c.err;
    // "@" is the tree's root; the host path runs to the ")".
    for (std::size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at)) {
      const std::size_t end = err.find(')', at);
      const std::string path = AsShown(bbs.root() + err.substr(at + 1, end - at - 1));
      err.replace(at, end - at, path);
      at += path.size();
    }
    EXPECT_EQ(run.err, err);
    // Standard output carries the plain run's bytes only.
    EXPECT_EQ(run.out.find("tlvmnt:"), std::string::npos);
    if (!c.report.empty()) {
      EXPECT_NE(run.out.find("\r\n" + c.report + " in line 0 of module TLVMNT   at address "),
                std::string::npos);
    }
  }
}

// A lost log line changes nothing on standard output: the run shows what it
// shows with a log that can be written.
TEST(StandardError, LostLogLinesLeaveStandardOutputAsItWas) {
  test::Contents lost = test::StandardContents();
  lost.config =
      "BBSLOGFILE C:\\NOLOG\\BBS.LOG\r\nLOGSTYLE FD\r\nTLVLOG C:\\DOOR\r\n"
      "LASTUSER C:\\BBS\\LASTUS01.BBS\r\n";
  test::BbsTree lostTree(lost);
  test::BbsTree goodTree;
  const Outcome withLoss = RunInProcess(lostTree);
  const Outcome without = RunInProcess(goodTree);
  EXPECT_EQ(withLoss.status, 0);
  EXPECT_EQ(withLoss.out, without.out);
  EXPECT_EQ(without.err, "");
  EXPECT_EQ(std::count(withLoss.err.begin(), withLoss.err.end(), '\n'), 1);
  EXPECT_EQ(*test::ReadFile(lostTree.Data()), *test::ReadFile(goodTree.Data()));
}

}  // namespace
}  // namespace tlv
