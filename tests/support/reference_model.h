// Small, independent models of what the program does with its input files,
// written straight from the rules of the file formats and kept deliberately
// simple (no buffers, no file numbers, no screen). The fuzz targets and the
// whole-run tests compare the real program with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlv::model {

using Bytes = std::string;

// Longest line a text can hold; a line of this length or more is refused (5).
inline constexpr std::size_t kLineLimit = 32767;

// Text lines as a file read line by line gives them.
struct Lines {
  std::vector<Bytes> lines;
  // Set when a line reached kLineLimit bytes: reading stops there with error 5
  // after `lines` were handed out.
  bool tooLong = false;
};

// Line framing: the readable data ends at the first byte 26; a carriage
// return ends a line and takes one following line feed with it, except that a
// carriage return directly after a line feed in the line stays in the line; a
// line feed is an ordinary character; byte 0 is dropped (it does not break the
// "directly after a line feed" rule: it is simply not there); the end of the
// data ends the last line.
inline Lines ReadLines(const Bytes& data) {
  Lines out;
  std::size_t end = data.find('\x1a');
  if (end == Bytes::npos) end = data.size();
  std::size_t i = 0;
  while (i < end) {
    Bytes line;
    bool afterLineFeed = false;
    while (i < end) {
      const char b = data[i];
      if (b == '\r' && !afterLineFeed) {
        ++i;
        if (i < end && data[i] == '\n') ++i;
        break;
      }
      ++i;
      if (b == '\0') continue;
      line.push_back(b);
      afterLineFeed = (b == '\n');
      if (line.size() >= kLineLimit) {
        out.tooLong = true;
        return out;
      }
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

inline Bytes UpperCase(Bytes s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

inline Bytes TrimRight(const Bytes& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

inline Bytes TrimLeft(const Bytes& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

inline Bytes Trim(const Bytes& s) { return TrimLeft(TrimRight(s)); }

inline Bytes WithLineEnds(const std::vector<Bytes>& lines) {
  Bytes out;
  for (const Bytes& line : lines) out += line + "\r\n";
  return out;
}

// ---------------------------------------------------------------------------
// The purge of TALVERIN.DAT.

struct PurgeResult {
  bool tooLong = false;  // error 5 while reading; nothing replaced
  bool empty = false;    // no line at all: current, nothing written
  // Bytes other than 26 after the first byte 26 (lines appended after a DOS
  // end mark): a purge that drops anything stops with 5 before the swap.
  bool textAfterEndMark = false;
  Bytes work;                      // what the work file receives, CR LF after each line
  std::vector<Bytes> dropped;      // names, in order
  std::vector<Bytes> logMessages;  // "User: ..." lines, then the outcome
  bool droppedAny() const { return !dropped.empty(); }
};

// Name of an entry: columns 13 to 48, trailing then leading blanks removed.
inline Bytes EntryName(const Bytes& line) {
  if (line.size() < 13) return Bytes();
  return Trim(line.substr(12, 36));
}

// The user-name list holds the name as a substring; the empty name is found
// in any non-empty list.
inline bool ListHolds(const Bytes& userNames, const Bytes& name) {
  if (userNames.empty()) return false;
  return userNames.find(name) != Bytes::npos;
}

inline PurgeResult Purge(const Bytes& data, const Bytes& userNames) {
  PurgeResult r;
  const Lines read = ReadLines(data);
  std::vector<Bytes> kept;
  bool verified = false;
  for (const Bytes& line : read.lines) {
    if (!verified) {
      kept.push_back(line);
    } else {
      const Bytes name = EntryName(line);
      if (ListHolds(userNames, name) || (!line.empty() && line[0] == ';')) {
        kept.push_back(line);
      } else {
        const std::size_t blank = line.find(' ');
        const Bytes field = blank == Bytes::npos ? Bytes() : line.substr(0, blank + 1);
        r.dropped.push_back(name);
        r.logMessages.push_back("User: " + name + " @ " + field + " (Purged)");
      }
    }
    if (line.find("[VERIF") != Bytes::npos) verified = true;
  }
  r.work = WithLineEnds(kept);
  if (read.tooLong) {
    // The run ends at the long line: the entries dropped before it were
    // logged, the outcome is not, and nothing is replaced.
    r.tooLong = true;
    return r;
  }
  if (read.lines.empty()) r.empty = true;
  const std::size_t mark = data.find('\x1a');
  r.textAfterEndMark = mark != Bytes::npos && data.find_first_not_of('\x1a', mark) != Bytes::npos;
  if (r.droppedAny() && r.textAfterEndMark) {
    // The dropped entries were logged; the work file is deleted, nothing is
    // replaced and no outcome is logged.
    return r;
  }
  if (r.droppedAny()) {
    r.logMessages.push_back("BackingUp   TALVERIN.DAT  as  TALVERIN.BAK");
  } else {
    r.logMessages.push_back("TALVERIN.DAT Data File is Current");
  }
  return r;
}

// ---------------------------------------------------------------------------
// TALVERIN.CFG.

struct ConfigResult {
  bool tooLong = false;
  Bytes logPath;
  int shortLogStyle = 0;
  Bytes dataPath;
  Bytes userPath;
};

inline ConfigResult ReadConfiguration(const Bytes& data) {
  ConfigResult r;
  const Lines read = ReadLines(data);
  Bytes value;
  for (const Bytes& line : read.lines) {
    if (line.size() <= 3 || line[0] == ';') continue;
    Bytes key = UpperCase(line);
    const std::size_t blank = line.find(' ');
    if (blank != Bytes::npos) {
      key = TrimRight(UpperCase(line.substr(0, blank + 1)));
      value = UpperCase(Trim(line.substr(blank + 1)));
    }
    if (key == "BBSLOGFILE") {
      r.logPath = TrimRight(value.substr(0, 60));
    } else if (key == "LOGSTYLE") {
      if (value.compare(0, 2, "FD") == 0 && value.size() >= 2) r.shortLogStyle = 1;
    } else if (key == "TLVLOG") {
      r.dataPath = TrimRight(value.substr(0, 60)) + "\\TALVERIN.DAT";
    } else if (key == "LASTUSER") {
      const std::size_t at = value.find("\\LASTUS");
      r.userPath = at == Bytes::npos ? Bytes("USER.BBS") : value.substr(0, at + 1) + "USER.BBS";
    }
  }
  r.tooLong = read.tooLong;
  return r;
}

// ---------------------------------------------------------------------------
// USER.BBS.

struct ScanResult {
  bool damaged = false;  // record length 0 in a file of 240 bytes or more
  int recordLength = 0;
  Bytes userNames;
};

inline ScanResult ScanUsers(const Bytes& file) {
  ScanResult r;
  const std::size_t size = file.size();
  r.recordLength = size > 161 ? static_cast<unsigned char>(file[161]) * 20 : 0;
  const auto length = static_cast<std::size_t>(r.recordLength);
  if (length == 0) {
    // Every read asks for nothing; the probe alone decides whether the end
    // was seen. A full probe would loop for ever: the scan refuses the file.
    r.damaged = size >= 240;
    return r;
  }
  std::size_t position = 0;  // from 0
  for (;;) {
    const std::size_t got = position >= size ? 0 : std::min(length, size - position);
    const Bytes record = file.substr(std::min(position, size), got) + Bytes(length - got, '\0');
    const std::size_t zero = record.find('\0');
    if (zero != Bytes::npos) r.userNames += record.substr(0, zero + 1);
    position += length;
    if (got < length) break;
  }
  return r;
}

}  // namespace tlv::model
