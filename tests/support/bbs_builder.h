// The bytes of a BBS installation as tlvmnt finds it, for the tests, the
// benchmarks and the tree generator (tools/gen_tree.cpp): USER.BBS records,
// TALVERIN.DAT entry lines, configuration text, and whole realistic trees
// written to disk, the same bytes for the same seed. Needs neither
// GoogleTest nor the program's library (target tlvmnt_bbsbuilder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlv::test {

// ---- USER.BBS ----

// A user record: the name at offset 0, zero filled; byte 161 holds the record
// length divided by 20.
inline constexpr std::size_t kUserRecordSize = 180;
inline constexpr std::size_t kRecordLengthOffset = 161;
inline constexpr unsigned char kRecordLengthByte = kUserRecordSize / 20;

// One record: the name bytes (give the byte 0 after the name yourself when
// the record should hold one beyond its zero fill), zero filled to `length`,
// with `lengthByte` at offset 161 when the record is long enough to hold it.
std::string UserRecord(const std::string& nameBytes, std::size_t length = kUserRecordSize,
                       unsigned char lengthByte = kRecordLengthByte);

// A USER.BBS of 180-byte records, each name ended by byte 0; the length byte
// is in the first record only (the one the scan takes it from).
std::string UserFile(const std::vector<std::string>& names);

// The names each followed by byte 0, as the user-file scan collects them.
std::string NameList(const std::vector<std::string>& names);

// ---- TALVERIN.DAT ----

// The line that starts the verified section.
inline constexpr const char* kVerifiedMarker = "[VERIFIED]";

// An entry line of the verified section, without its line end: the phone
// field padded to 12 columns, a blank, the name padded to column 48, then
// `tail` (the date and flags of the verification).
std::string EntryLine(const std::string& phone, const std::string& name,
                      const std::string& tail = " 03-07-94");

// An entry line with the tail " 03-07-94  20" and CR LF.
std::string Entry(const std::string& phone, const std::string& name);

// A data file: the head lines, the marker, the lines of the verified
// section (entries and comments); every line ended by CR LF.
std::string DataFile(const std::vector<std::string>& head, const std::vector<std::string>& lines);

// ---- TALVERIN.CFG and text files ----

// The lines, each ended by CR LF.
std::string TextLines(const std::vector<std::string>& lines);

struct ConfigOptions {
  std::vector<std::string> head;  // comments and other keywords before
  std::string logFile = "C:\\BBS\\BBS.LOG";
  std::string logStyle = "FD";  // FD: the short log style; MAX: the long one
  std::string dataDirectory = "C:\\BBS";
  std::string lastUser = "C:\\BBS\\LASTUS01.BBS";
  std::vector<std::string> tail;  // keywords after
};

// BBSLOGFILE, LOGSTYLE, TLVLOG and LASTUSER lines between the head and the
// tail lines, CR LF after each.
std::string ConfigText(const ConfigOptions& options);

// ---- Realistic trees ----

struct NameSet {
  std::vector<std::string> users;    // in USER.BBS order; about one in a thousand is empty
  std::vector<std::string> deleted;  // none of them is a user's whole name
};

// `userCount` names of 3 to 35 characters (some names inside others, some that
// differ only in case, a few with PC characters above 127) and `deleted`
// further names (`deletedCount`).
NameSet MakeNames(std::uint64_t userCount, std::uint64_t deletedCount, std::uint64_t seed);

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

// Writes OUT/BBS/{USER.BBS,TALVERIN.DAT,TALVERIN.CFG,BBS.LOG}: records with
// an alias, a city, a password and counters after the name, entries with
// random phone numbers and dates. Exits the process with a message on a
// failure to write.
TreeSummary WriteTree(const TreeOptions& options);

}  // namespace tlv::test
