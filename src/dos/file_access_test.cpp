/*
 * Tests of the file layer as the program sees it through file numbers: how ReadLine cuts the bytes
 * on disk into lines, how WriteLine and the Output and Append modes change a file, how ReadAt and
 * ReadAtView fill records at positions, and which numbers, paths and modes OpenFile takes or
 * refuses. Each test builds a BbsFixture with FileLayerOnly, puts files in place through w.dir and
 * calls the functions of dos/file_access.h on w.dos. ErrorOf runs a call and gives the error it
 * raised, 0 when it raised none, so a refusal and a success are checked the same way. Some tests
 * also steer the host through w.host: writes cut short, or another program's bytes appended
 * between two host calls.
 */
#include "dos/file_access.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"

namespace tlv {
namespace {

using test::CallKind;

using test::BbsFixture;
using test::ErrorOf;
using test::FileLayerOnly;

using namespace std::string_literals;

// Opens `path` under the next free number.
int Open(BbsFixture& w, const std::string& path, FileMode mode) {
  // The lowest free number is taken only by the OpenFile that follows, so two calls in a row
  // without a close get two different numbers.
  int number = FreeFileNumber(w.dos);
  OpenFile(w.dos, path, number, mode);
  return number;
}

// Every line of a file read as text, as the program reads it: a line, then
// the test for the end.
std::vector<std::string> ReadAllLines(BbsFixture& w, const std::string& path) {
  int n = Open(w, path, FileMode::Input);
  std::vector<std::string> lines;
  while (AtEnd(w.dos, n) == 0) lines.push_back(ReadLine(w.dos, n));
  CloseFile(w.dos, n);
  return lines;
}

TEST(ReadLineTest, LineFramingOfTheBytesOnDisk) {
  // Each of these lines is 998 bytes plus CR LF, 1000 in all: 65 of them fill offsets 0 to 64999,
  // and 535 bytes of 'm' fill up to 65534, which puts the CR at offset 65535.
  const std::string kilo(998, 'k');
  std::string acrossBlocks;
  for (int i = 0; i < 65; ++i) acrossBlocks += kilo + "\r\n";
  // The CR is the last byte of the first 64 KiB block, its LF the first of
  // the next one.
  acrossBlocks += std::string(535, 'm') + "\r\nB\r\n";
  std::vector<std::string> acrossExpected(65, kilo);
  acrossExpected.push_back(std::string(535, 'm'));
  acrossExpected.push_back("B");
  // A LF ends the first block; the CR after it starts the next one.
  std::string lfCase;
  for (int i = 0; i < 65; ++i) lfCase += kilo + "\r\n";
  // With the same arithmetic the LF lands at offset 65535 and the CR at 65536. A CR right after an
  // LF stays in the line, so the line runs on through "\n\rX" even across the block edge.
  lfCase += std::string(535, 'm') + "\n\rX\r\n";
  std::vector<std::string> lfExpected(65, kilo);
  lfExpected.push_back(std::string(535, 'm') + "\n\rX");

  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A CR ends a line, and an LF right after it is used up with it. A lone LF stays in the line,
  // and so does a CR right after one or more LFs, but a second CR ends it. Bytes 0 are dropped
  // anywhere. A byte 26 ends all the data, even in the middle of a line. The last bytes count as a
  // line even without a CR.
  const std::vector<Case> cases = {
      {"crlf, cr and the end", "A\r\nB\rC", {"A", "B", "C"}},
      {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
      {"lone lf stays in the line", "A\nB\r\n", {"A\nB"}},
      {"cr right after lf stays", "A\n\rB\r\n", {"A\n\rB"}},
      {"cr after lf lf stays", "A\n\n\rB\r", {"A\n\n\rB"}},
      {"second cr after lf cr ends", "A\n\r\rB", {"A\n\r", "B"}},
      {"byte 0 dropped", "A\0B\r"s, {"AB"}},
      {"byte 0 between lf and cr", "A\n\0\rB\r"s, {"A\n\rB"}},
      {"byte 26 ends the data",
       "A\r\n\x1a"
       "B",
       {"A"}},
      {"byte 26 inside a line",
       "AB\x1a"
       "CD\r\n",
       {"AB"}},
      {"cr then byte 26", "A\r\x1a\r\nB", {"A"}},
      {"empty last line", "A\r\nB\r\n\r\n", {"A", "B", ""}},
      {"blanks kept", "  A  \r\n", {"  A  "}},
      {"high bytes kept", "\xe1\xff\x7f\r\n", {"\xe1\xff\x7f"}},
      {"cr lf across blocks", acrossBlocks, acrossExpected},
      {"lf then cr across blocks", lfCase, lfExpected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so no file or open number is left over from the case before.
    BbsFixture w{FileLayerOnly()};
    w.dir.Write("DATA.TXT", c.bytes);
    EXPECT_EQ(ReadAllLines(w, "C:\\DATA.TXT"), c.lines);
  }
}

TEST(ReadLineTest, EmptyDataIsAtTheEndAtOnce) {
  // Empty data, a lone byte 26, and a byte 26 ahead of lines: in each case the file is at its end
  // from the open on, and the lines after the mark are never read.
  for (const std::string& bytes : {""s, "\x1a"s, "\x1a\r\nA\r\n"s}) {
    BbsFixture w{FileLayerOnly()};
    w.dir.Write("EMPTY.TXT", bytes);
    int n = Open(w, "EMPTY.TXT", FileMode::Input);
    EXPECT_EQ(AtEnd(w.dos, n), -1);
    // Reading at the end raises kErrInputPastEnd and leaves AtEnd at -1.
    EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, n); }), kErrInputPastEnd);
    EXPECT_EQ(AtEnd(w.dos, n), -1);
  }
}

TEST(ReadLineTest, ReadingPastTheLastLineIs62) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("A.TXT", "A\r\n");
  int n = Open(w, "A.TXT", FileMode::Input);
  EXPECT_EQ(ReadLine(w.dos, n), "A");
  // AtEnd is -1 straight after the last line, with no extra read attempt: the final CR LF does not
  // leave an empty line behind it.
  EXPECT_EQ(AtEnd(w.dos, n), -1);
  EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, n); }), kErrInputPastEnd);
}

TEST(ReadLineTest, LineLengthLimit) {
  BbsFixture w{FileLayerOnly()};
  // A line of 32766 bytes is read whole and one of 32767 raises kErrIllegalCall, so the limit lies
  // between the two.
  w.dir.Write("LONG.TXT", std::string(32766, 'a') + "\r\n" + std::string(32767, 'b') + "\r\n");
  int n = Open(w, "LONG.TXT", FileMode::Input);
  EXPECT_EQ(ReadLine(w.dos, n).size(), 32766u);
  EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, n); }), kErrIllegalCall);

  // Bytes 0 do not count.
  w.dir.Write("ZEROS.TXT", std::string(32766, 'a') + std::string(10, '\0') + "\r\n");
  n = Open(w, "ZEROS.TXT", FileMode::Input);
  EXPECT_EQ(ReadLine(w.dos, n).size(), 32766u);
}

TEST(WriteLineTest, LinesReachTheFileWithCrLf) {
  BbsFixture w{FileLayerOnly()};
  int n = Open(w, "OUT.TXT", FileMode::Output);
  // An empty line is written as a bare CR LF, and the bytes 26 and 0 are written as they are,
  // though reading would drop or stop at them.
  WriteLine(w.dos, n, "");
  WriteLine(w.dos, n, std::string(600, 'x'));
  WriteLine(w.dos, n, "with \x1a and \0 inside"s);
  WriteLine(w.dos, n, std::string(1100, 'y'));
  CloseFile(w.dos, n);
  EXPECT_EQ(w.dir.Read("OUT.TXT"), "\r\n" + std::string(600, 'x') + "\r\n" +
                                       "with \x1a and \0 inside\r\n"s + std::string(1100, 'y') +
                                       "\r\n");
}

TEST(WriteLineTest, OutputDiscardsTheOldContentOnlyWhenItStoresOrCloses) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("OUT.TXT", "OLD CONTENT\r\n");
  int n = Open(w, "OUT.TXT", FileMode::Output);
  WriteLine(w.dos, n, "short");
  EXPECT_EQ(w.dir.Read("OUT.TXT"), "OLD CONTENT\r\n");  // still in the buffer
  CloseFile(w.dos, n);
  EXPECT_EQ(w.dir.Read("OUT.TXT"), "short\r\n");

  // Opened and closed with nothing written: empty.
  n = Open(w, "OUT.TXT", FileMode::Output);
  CloseFile(w.dos, n);
  EXPECT_EQ(w.dir.Read("OUT.TXT"), "");

  // A file that is longer than what is written loses its old tail.
  w.dir.Write("OUT.TXT", std::string(5000, 'o'));
  n = Open(w, "OUT.TXT", FileMode::Output);
  WriteLine(w.dos, n, std::string(700, 'n'));
  CloseFile(w.dos, n);
  EXPECT_EQ(w.dir.Read("OUT.TXT"), std::string(700, 'n') + "\r\n");
}

TEST(AppendTest, WritingStartsAtTheByte26NearTheEndOrAtTheEnd) {
  struct Case {
    std::string name;
    bool exists;
    std::string before;
    std::string after;
  };
  // The byte 26 sits at the first of 200 bytes, outside the last 128, so it is not taken as the
  // end mark and the line goes after all 200 bytes.
  std::string long200(200, 'p');
  long200[0] = '\x1a';
  // A run of bytes 26 at the tail is written over from its first byte: "X\r\n" covers three of six
  // bytes and leaves three, or covers both of two. A byte 26 that has other bytes after it is
  // kept, and the write goes at the very end.
  const std::vector<Case> cases = {
      {"last byte 26 replaced", true, "HELLO\r\n\x1a", "HELLO\r\nX\r\n"},
      {"no byte 26", true, "HELLO\r\n", "HELLO\r\nX\r\n"},
      {"empty file", true, "", "X\r\n"},
      {"missing file created", false, "", "X\r\n"},
      {"padding of bytes 26 partly overwritten", true, "AB\x1a\x1a\x1a\x1a\x1a\x1a",
       "ABX\r\n\x1a\x1a\x1a"},
      {"first byte 26 of the tail", true, "A\x1a\x1a", "AX\r\n"},
      // Another program's line after the mark is neither overwritten nor
      // hidden behind the new one.
      {"byte 26 with a line after it", true,
       "AB\x1a"
       "CDEFGH",
       "AB\x1a"
       "CDEFGHX\r\n"},
      {"byte 26, a line, byte 26", true,
       "A\x1a"
       "B\r\n\x1a",
       "A\x1a"
       "B\r\n\x1aX\r\n"},
      {"byte 26 before the last 128 bytes", true, long200, long200 + "X\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsFixture w{FileLayerOnly()};
    if (c.exists) w.dir.Write("BBS.LOG", c.before);
    int n = Open(w, "C:\\BBS.LOG", FileMode::Append);
    WriteLine(w.dos, n, "X");
    CloseFile(w.dos, n);
    EXPECT_EQ(w.dir.Read("BBS.LOG"), c.after);
  }
}

// A write that the disk cut short (the host stores half of it) leaves no
// half line: the file is cut back to where the line began, unless another
// program appended after it meanwhile.
TEST(AppendTest, WriteCutShortLeavesNoHalfLine) {
  struct Case {
    std::string name;
    std::string before;  // nothing: no file
    bool otherLineMeanwhile;
    std::string after;
  };
  const std::string line = "LINE 0123456789";
  const std::string half = (line + "\r\n").substr(0, (line.size() + 2) / 2);
  const std::vector<Case> cases = {
      {"at the end", "OLD\r\n", false, "OLD\r\n"},
      {"new file", "", false, ""},
      {"over the end mark", "OLD\r\n\x1a", false, "OLD\r\n"},
      {"another line after the half", "", true, half + "NODE\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BbsFixture w{FileLayerOnly()};
    if (!c.before.empty()) w.dir.Write("BBS.LOG", c.before);
    // Every write to BBS.LOG stores only part of its bytes, so the close, which writes out the
    // buffered line, fails.
    w.host.ShortWriteEvery("BBS.LOG");
    if (c.otherLineMeanwhile) {
      // Between the short write and the look at the file's end.
      w.host.BeforeFirst(CallKind::ReadAt, "BBS.LOG", [&] {
        std::ofstream(w.dir.At("BBS.LOG"), std::ios::app | std::ios::binary) << "NODE\r\n";
      });
    }
    int n = Open(w, "C:\\BBS.LOG", FileMode::Append);
    WriteLine(w.dos, n, line);
    // The failure is raised by CloseFile and not by WriteLine, since the line reaches the host
    // only when the buffer is written out.
    EXPECT_EQ(ErrorOf([&] { CloseFile(w.dos, n); }), kErrDiskFull);
    EXPECT_EQ(w.dir.Read("BBS.LOG"), c.after);
  }
}

// The same on a real full disk: a small memory file system (mounting one
// needs the superuser; the test is skipped elsewhere) with one page left
// for the log, which a long line overflows.
TEST(AppendTest, FullDiskLeavesNoHalfLine) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a memory file system mounted on a directory, which Windows has not";
#else
  BbsFixture w{FileLayerOnly()};
  w.dir.MakeDir("FULL");
  const std::string mountPoint = w.dir.At("FULL");
  // A 64 KiB tmpfs. Mounting needs the superuser, so any failure skips the test and gives the
  // reason from errno.
  if (::mount("tlvmnt-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
  }
  // Unmounts with MNT_DETACH when the test leaves by any way, even when the mount is still busy.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  w.dir.Write("FULL/BBS.LOG", "OLD\r\n");
  {
    // Writes 64 blocks of 4096 bytes, 256 KiB, more than the file system holds. Each block is
    // flushed so that the stream fails as soon as the disk is full, and the loop stops there.
    std::ofstream filler(w.dir.At("FULL/FILLER"), std::ios::binary);
    const char block[4096] = {};
    for (int i = 0; i < 64 && filler; ++i) filler.write(block, sizeof block).flush();
  }
  int n = Open(w, "C:\\FULL\\BBS.LOG", FileMode::Append);
  // 6000 bytes are more than the space left, so the host can store only part of the line.
  WriteLine(w.dos, n, std::string(6000, 'L'));
  EXPECT_EQ(ErrorOf([&] { CloseFile(w.dos, n); }), kErrDiskFull);
  EXPECT_EQ(w.dir.Read("FULL/BBS.LOG"), "OLD\r\n");
#endif
}

TEST(ReadAtTest, BlocksAtPositions) {
  BbsFixture w{FileLayerOnly()};
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  w.dir.Write("U100.BBS", hundred);
  int n = Open(w, "U100.BBS", FileMode::Binary);
  EXPECT_EQ(AtEnd(w.dos, n), 0);
  std::string block(240, 'z');
  // 240 bytes asked of a 100-byte file: the 140 past the end come back as bytes 0 with no error,
  // and AtEnd turns -1.
  ReadAt(w.dos, n, 1, block);
  EXPECT_EQ(block, hundred + std::string(140, '\0'));
  EXPECT_EQ(AtEnd(w.dos, n), -1);
  CloseFile(w.dos, n);

  std::string bytes540;
  // 540 bytes are three 180-byte records; values run 0 to 250, so no position repeats the one 251
  // bytes away.
  for (int i = 0; i < 540; ++i) bytes540 += static_cast<char>(i % 251);
  w.dir.Write("U540.BBS", bytes540);
  n = Open(w, "U540.BBS", FileMode::Binary);
  std::string record(180, 'z');
  // Position 361 is offset 360, so this record ends exactly at byte 540. AtEnd stays 0, because
  // only a read that reaches past the end sets it.
  ReadAt(w.dos, n, 361, record);
  EXPECT_EQ(record, bytes540.substr(360));
  EXPECT_EQ(AtEnd(w.dos, n), 0);  // ended exactly at the last byte
  // Position 541 starts right after the last byte, so the whole record comes back as bytes 0.
  ReadAt(w.dos, n, 541, record);
  EXPECT_EQ(record, std::string(180, '\0'));
  EXPECT_EQ(AtEnd(w.dos, n), -1);

  std::string empty;
  ReadAt(w.dos, n, 1, empty);  // changes nothing
  EXPECT_EQ(AtEnd(w.dos, n), -1);
  // A read inside the file sets AtEnd back to 0: it follows the last read and does not stay -1.
  ReadAt(w.dos, n, 1, record);
  EXPECT_EQ(record, bytes540.substr(0, 180));
  EXPECT_EQ(AtEnd(w.dos, n), 0);
  ReadAt(w.dos, n, 10000, record);
  EXPECT_EQ(record, std::string(180, '\0'));
  EXPECT_EQ(AtEnd(w.dos, n), -1);

  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, n, 0, record); }), kErrBadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, n, -5, record); }), kErrBadRecordNumber);
  // Number 99 is not open, yet position 0 still gives kErrBadRecordNumber; the file number is only
  // complained of once the position is good.
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, 99, 0, record); }), kErrBadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, 99, 1, record); }), kErrBadFileNumber);
}

// Records read as views are ReadAt's records, with the same position after
// them: in the block read ahead, across its end, and past the file's end.
TEST(ReadAtTest, ViewsAreTheRecordsReadAtReads) {
  BbsFixture w{FileLayerOnly()};
  // kReadBufferSize + 1000 bytes: the read-ahead block ends inside the data, and no record size
  // used below divides the length.
  std::string bytes;  // more than a block read ahead, not a whole number of records
  for (std::size_t i = 0; i < kReadBufferSize + 1000; ++i) {
    bytes += static_cast<char>(i * 7 % 253);
  }
  w.dir.Write("USER.BBS", bytes);
  const int viewed = Open(w, "USER.BBS", FileMode::Binary);
  // Two Binary numbers on the same file, allowed because both only read. One is read through views
  // and one through ReadAt, so their results and their end states can be compared step by step.
  const int read = Open(w, "USER.BBS", FileMode::Binary);
  for (const std::size_t size : {std::size_t{180}, std::size_t{240}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    std::string record(size, 'z');
    std::string copy(size, 'z');
    // The last position is at most one past the final byte, so each size also checks a read that
    // starts at the end or runs over it.
    for (std::int64_t position = 1; position <= static_cast<std::int64_t>(bytes.size()) + 1;
         position += static_cast<std::int64_t>(size)) {
      // The view is copied at once, since it lasts only until the next operation on the file or on
      // record.
      const std::string view(
          ReadAtView(w.dos, viewed, static_cast<std::int32_t>(position), record));
      ReadAt(w.dos, read, static_cast<std::int32_t>(position), copy);
      ASSERT_EQ(view, copy) << "at " << position;
      ASSERT_EQ(AtEnd(w.dos, viewed), AtEnd(w.dos, read)) << "at " << position;
    }
  }
  CloseFile(w.dos, viewed);
  CloseFile(w.dos, read);
}

TEST(FileNumberTest, FreeNumbersAreTheLowest) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("A.TXT", "a");
  // Numbers start at 1. A closed number, or one below an open one, is free again.
  EXPECT_EQ(FreeFileNumber(w.dos), 1);
  OpenFile(w.dos, "A.TXT", 1, FileMode::Input);
  OpenFile(w.dos, "A.TXT", 3, FileMode::Input);
  EXPECT_EQ(FreeFileNumber(w.dos), 2);
  CloseAll(w.dos);
  EXPECT_EQ(FreeFileNumber(w.dos), 1);
  // Closing a number that is not open raises nothing.
  CloseFile(w.dos, 7);  // not open: nothing happens
}

TEST(OpenFileTest, TheSameFileTwiceOnlyForReading) {
  struct Case {
    FileMode first;
    FileMode second;
    const char* secondPath;
    int error;
  };
  // Input and Binary opens may share a file. When either open is Output or Append, the second open
  // is refused with kErrFileAlreadyOpen. The paths differ in case, slash and drive, yet still name
  // the same file.
  const std::vector<Case> cases = {
      {FileMode::Input, FileMode::Input, "C:\\SHARED.TXT", 0},
      {FileMode::Input, FileMode::Binary, "shared.txt", 0},
      {FileMode::Binary, FileMode::Binary, "C:/SHARED.TXT", 0},
      {FileMode::Input, FileMode::Output, "c:\\shared.txt", kErrFileAlreadyOpen},
      {FileMode::Output, FileMode::Input, "SHARED.TXT", kErrFileAlreadyOpen},
      {FileMode::Append, FileMode::Append, "SHARED.TXT", kErrFileAlreadyOpen},
      {FileMode::Binary, FileMode::Append, "SHARED.TXT", kErrFileAlreadyOpen},
  };
  for (const Case& c : cases) {
    BbsFixture w{FileLayerOnly()};
    w.dir.Write("SHARED.TXT", "x\r\n");
    Open(w, "C:\\SHARED.TXT", c.first);
    EXPECT_EQ(ErrorOf([&] { Open(w, c.secondPath, c.second); }), c.error) << c.secondPath;
    CloseAll(w.dos);
  }
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("A.TXT", "a");
  OpenFile(w.dos, "A.TXT", 1, FileMode::Input);
  // Opening under a number that is already in use is refused with the same error, even for the
  // same file in the same mode.
  EXPECT_EQ(ErrorOf([&] { OpenFile(w.dos, "A.TXT", 1, FileMode::Input); }), kErrFileAlreadyOpen);
}

TEST(OpenFileTest, Refusals) {
  BbsFixture w{FileLayerOnly("BBS")};
  w.dir.WriteReadOnly("BBS/RO.DAT", "read only\r\n");
  w.dir.Write("BBS/RW.DAT", "x");
  w.dir.MakeDir("BBS/SUBDIR");
  struct Case {
    const char* path;
    int number;
    FileMode mode;
    int error;
  };
  // Numbers must lie from 1 to 255, and an empty path is also taken as a bad file number.
  // Wildcards and commas are bad names. Q: is an unknown drive. KYBD, SCRN and CONS are devices of
  // the wrong mode for Append, and COM, LPT and PIPE are devices not offered. PRN and LPT1.LOG are
  // printers not ready, even inside a directory. A read-only file and a directory are refused as
  // path access.
  const std::vector<Case> cases = {
      {"", 1, FileMode::Input, kErrBadFileNumber},
      {"RW.DAT", 0, FileMode::Input, kErrBadFileNumber},
      {"RW.DAT", 256, FileMode::Input, kErrBadFileNumber},
      {"C:\\NOWHERE\\X.DAT", 1, FileMode::Output, kErrPathNotFound},
      {"C:\\NOWHERE\\X.DAT", 1, FileMode::Input, kErrPathNotFound},
      {"RW.DAT\\X.DAT", 1, FileMode::Input, kErrPathNotFound},
      {"MISSING.DAT", 1, FileMode::Input, kErrFileNotFound},
      {"*.DAT", 1, FileMode::Input, kErrBadFileName},
      {"R?.DAT", 1, FileMode::Output, kErrBadFileName},
      {"A,B", 1, FileMode::Output, kErrBadFileName},
      {"Q:\\X.DAT", 1, FileMode::Append, kErrDeviceUnavailable},
      {"KYBD:", 1, FileMode::Append, kErrBadFileMode},
      {"scrn:", 1, FileMode::Append, kErrBadFileMode},
      {"CONS:", 1, FileMode::Append, kErrBadFileMode},
      {"COM1:", 1, FileMode::Append, kErrBadDevice},
      {"lpt3:", 1, FileMode::Append, kErrBadDevice},
      {"PIPE:", 1, FileMode::Append, kErrBadDevice},
      {"PRN", 1, FileMode::Output, kErrDeviceNotReady},
      {"C:\\BBS\\LPT1.LOG", 1, FileMode::Append, kErrDeviceNotReady},
      {"RO.DAT", 1, FileMode::Output, kErrPathAccess},
      {"RO.DAT", 1, FileMode::Append, kErrPathAccess},
      {"SUBDIR", 1, FileMode::Input, kErrPathAccess},
      {"SUBDIR", 1, FileMode::Output, kErrPathAccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { OpenFile(w.dos, c.path, c.number, c.mode); }), c.error) << c.path;
    // After every refusal no file number is left open.
    EXPECT_TRUE(w.dos.files.open.empty()) << c.path;
  }
  EXPECT_EQ(w.dir.Read("BBS/RO.DAT"), "read only\r\n");
  // No host handle is left behind either, and the refused Output and Append opens of RO.DAT left
  // no work file beside it.
  EXPECT_TRUE(w.host.OpenHandles().empty());
  EXPECT_FALSE(w.dir.Exists("BBS/RO.DAT.tmp"));
}

TEST(OpenFileTest, ReadOnlyFileOpensAsBinary) {
  BbsFixture w{FileLayerOnly()};
  w.dir.WriteReadOnly("USER.BBS", "0123456789");
  int n = Open(w, "USER.BBS", FileMode::Binary);
  std::string block(4, ' ');
  // Position 3 is offset 2, so the four bytes are "2345".
  ReadAt(w.dos, n, 3, block);
  EXPECT_EQ(block, "2345");
  CloseFile(w.dos, n);
}

// Reading only: a missing file is 53 and is not created (a file watcher's
// view of the reading is a test of the whole program). A new file only: a name that is taken,
// by a file or by a link to nowhere, is 58, and nothing appears where the
// link points.
TEST(OpenFileTest, ReadOnlyAndNewFileOptions) {
  BbsFixture w{FileLayerOnly()};
  auto open = [&](const std::string& path, FileMode mode, OpenOption option) {
    return ErrorOf([&] { OpenFile(w.dos, path, FreeFileNumber(w.dos), mode, option); });
  };
  // Unlike a plain Binary open, which creates a missing file, ReadOnly refuses with
  // kErrFileNotFound and creates nothing.
  EXPECT_EQ(open("USER.BBS", FileMode::Binary, OpenOption::ReadOnly), kErrFileNotFound);
  EXPECT_FALSE(w.dir.Exists("USER.BBS"));
  w.dir.Write("USER.BBS", "0123456789");
  EXPECT_EQ(open("USER.BBS", FileMode::Binary, OpenOption::ReadOnly), 0);
  CloseAll(w.dos);

  EXPECT_EQ(open("USER.BBS", FileMode::Output, OpenOption::NewFile), kErrFileExists);
  EXPECT_EQ(w.dir.Read("USER.BBS"), "0123456789");
  std::error_code noLinks;
  // Making a symbolic link may not be allowed on every host; the link case then runs only when it
  // succeeds.
  std::filesystem::create_symlink(w.dir.At("nowhere"), w.dir.At("WORK.TMP"), noLinks);
  if (!noLinks) {
    EXPECT_EQ(open("WORK.TMP", FileMode::Output, OpenOption::NewFile), kErrFileExists);
    EXPECT_FALSE(w.dir.Exists("nowhere"));
  }
  EXPECT_EQ(open("NEW.TMP", FileMode::Output, OpenOption::NewFile), 0);
  CloseAll(w.dos);
  EXPECT_TRUE(w.dir.Exists("NEW.TMP"));
  EXPECT_TRUE(w.host.OpenHandles().empty());
}

TEST(OpenFileTest, WrongModesAndNumbers) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("IN.TXT", "a\r\n");
  int in = Open(w, "IN.TXT", FileMode::Input);
  int out = Open(w, "OUT.TXT", FileMode::Output);
  int bin = Open(w, "BIN.DAT", FileMode::Binary);
  std::string block(4, ' ');
  EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, bin); }), kErrBadFileMode);
  // ReadLine on an Output file raises kErrInputPastEnd, not kErrBadFileMode, whereas AtEnd on the
  // same file raises kErrBadFileMode.
  EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, out); }), kErrInputPastEnd);
  EXPECT_EQ(ErrorOf([&] { ReadLine(w.dos, 9); }), kErrBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { AtEnd(w.dos, out); }), kErrBadFileMode);
  EXPECT_EQ(ErrorOf([&] { AtEnd(w.dos, 9); }), kErrBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, in, 1, block); }), kErrBadFileMode);
  EXPECT_EQ(ErrorOf([&] { WriteLine(w.dos, in, "x"); }), kErrBadFileMode);
  EXPECT_EQ(ErrorOf([&] { WriteLine(w.dos, bin, "x"); }), kErrBadFileMode);
  EXPECT_EQ(ErrorOf([&] { WriteLine(w.dos, 9, "x"); }), kErrBadFileNumber);
  EXPECT_EQ(ErrorOf([&] { WriteLine(w.dos, 0, "x"); }), kErrBadFileNumber);
  CloseAll(w.dos);
  EXPECT_TRUE(w.dir.Exists("BIN.DAT"));  // Binary creates a missing file
  EXPECT_EQ(w.dir.Read("BIN.DAT"), "");
}

TEST(OpenFileTest, NullDeviceInAnyDirectory) {
  BbsFixture w{FileLayerOnly("BBS")};
  // NUL.LOG in any directory is the null device: the line written goes nowhere, and no file
  // appears in BBS.
  int out = Open(w, "C:\\BBS\\NUL.LOG", FileMode::Append);
  WriteLine(w.dos, out, "gone");
  int in = Open(w, "nul", FileMode::Input);
  EXPECT_EQ(AtEnd(w.dos, in), -1);
  EXPECT_EQ(LengthAtOpen(w.dos, in), 0);  // a device has none
  CloseAll(w.dos);
  EXPECT_EQ(w.dir.Names("BBS"), std::vector<std::string>{});
}

// The length a file had when it was opened stays what it was, whatever
// happens to the file after.
TEST(OpenFileTest, LengthAtOpenIsTheLengthThen) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("USER.BBS", std::string(1000, 'u'));
  const int n = Open(w, "USER.BBS", FileMode::Binary);
  // The file is rewritten longer after the open. LengthAtOpen still gives the 1000 bytes seen when
  // it was opened, and a number that is not open gives 0.
  w.dir.Write("USER.BBS", std::string(5000, 'u'));
  EXPECT_EQ(LengthAtOpen(w.dos, n), 1000);
  EXPECT_EQ(LengthAtOpen(w.dos, n + 1), 0);  // not open
  CloseFile(w.dos, n);
}

}  // namespace
}  // namespace tlv
