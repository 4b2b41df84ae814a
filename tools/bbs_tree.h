// A realistic BBS tree for trying out and measuring tlvmnt: user names,
// USER.BBS, TALVERIN.DAT, TALVERIN.CFG and a log, the same bytes for the same
// seed. Used by the tree generator program and by the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlvtools {

struct NameSet {
  std::vector<std::string> users;    // in USER.BBS order; about one in a thousand is empty
  std::vector<std::string> deleted;  // none of them is a user's whole name
};

// `users` names of 3 to 35 characters (some names inside others, some that
// differ only in case, a few with PC characters above 127) and `deleted`
// further names.
NameSet MakeNames(std::uint64_t users, std::uint64_t deleted, std::uint64_t seed);

// The names each followed by byte 0, as the user-file scan collects them.
std::string NameList(const std::vector<std::string>& names);

// An entry line of the verified section: columns 1-12 a phone number, a
// blank, the name padded to column 48, then the date and flags.
std::string EntryLine(const std::string& name, std::uint64_t seed);

struct TreeOptions {
  std::string out;  // OUT/BBS is created
  std::uint64_t users = 1000;
  std::uint64_t entries = 1000;
  double stale = 0.01;  // share of the entries that name deleted users
  std::uint64_t seed = 1;
  bool shortLog = false;
};

struct TreeSummary {
  std::uint64_t users = 0;
  std::uint64_t entries = 0;
  std::uint64_t staleEntries = 0;  // entries written for deleted users
  std::uint64_t comments = 0;      // comment lines in the verified section
  std::string directory;           // OUT/BBS
};

// Writes OUT/BBS/{USER.BBS,TALVERIN.DAT,TALVERIN.CFG,BBS.LOG}. Exits the
// process with a message on a failure to write.
TreeSummary WriteTree(const TreeOptions& options);

}  // namespace tlvtools
