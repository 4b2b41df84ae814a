// Writes a realistic BBS tree for trying out and measuring tlvmnt:
//
//   OUT/BBS/USER.BBS      user records of 180 bytes (name at offset 0 ended by
//                         byte 0, record length byte 9 at offset 161)
//   OUT/BBS/TALVERIN.DAT  a head, the "[VERIFIED]" marker, comments and entries
//   OUT/BBS/TALVERIN.CFG  BBSLOGFILE, LOGSTYLE, TLVLOG and LASTUSER lines
//   OUT/BBS/BBS.LOG       a few older log lines
//
// The tree is meant to be run with TLVMNT_DRIVE_C=OUT and TLV=C:\BBS. The same
// arguments always give the same bytes.
//
//   tlvmnt-gentree --out DIR [--users N] [--entries M] [--stale FRACTION]
//                  [--seed S] [--short-log]
//
// Entries name existing users at random; a FRACTION of them (0.01 by default)
// name users that were deleted from USER.BBS instead. A deleted name may still
// occur inside a remaining user's name, in which case tlvmnt keeps its entry;
// the summary printed at the end counts the entries written for deleted names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/bbs_builder.h"

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: tlvmnt-gentree --out DIR [--users N] [--entries M] [--stale FRACTION]\n"
               "                      [--seed S] [--short-log]\n");
  std::exit(2);
}

tlv::test::TreeOptions ParseOptions(int argc, char** argv) {
  tlv::test::TreeOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--short-log") {
      o.shortLog = true;
      continue;
    }
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (arg == "--out") {
      o.out = value;
    } else if (arg == "--users") {
      o.users = std::strtoull(value, nullptr, 10);
    } else if (arg == "--entries") {
      o.entries = std::strtoull(value, nullptr, 10);
    } else if (arg == "--stale") {
      o.stale = std::strtod(value, nullptr);
    } else if (arg == "--seed") {
      o.seed = std::strtoull(value, nullptr, 10);
    } else {
      Usage();
    }
  }
  if (o.out.empty() || !(o.stale >= 0 && o.stale <= 1)) Usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const tlv::test::TreeSummary s = tlv::test::WriteTree(ParseOptions(argc, argv));
  std::printf("users %llu, entries %llu (%llu for deleted users), comments %llu, in %s\n",
              static_cast<unsigned long long>(s.users), static_cast<unsigned long long>(s.entries),
              static_cast<unsigned long long>(s.staleEntries),
              static_cast<unsigned long long>(s.comments), s.directory.c_str());
  return 0;
}
