// File access and paths when the host fails: every failure has its number,
// and nothing stays open that should not.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/file_table.h"
#include "dos/paths.h"
#include "support/file_world.h"
#include "support/platform.h"

namespace tlv {
namespace {

using test::ErrorOf;
using test::FileWorld;

int Open(FileWorld& w, const std::string& path, FileMode mode) {
  int number = FreeFileNumber(w.dos);
  OpenFile(w.dos, path, number, mode);
  return number;
}

TEST(HostFailureTest, FullDiskOnTheLastBlockFailsAtCloseWithTheFileClosed) {
  FileWorld w;
  const std::vector<int> before = test::OpenDescriptors();
  int n = Open(w, "WORK.TMP", FileMode::Output);
  WriteLine(w.dos, n, "last block");
  w.host.FailEvery("Write", ENOSPC);
  EXPECT_EQ(ErrorOf([&] { CloseFile(w.dos, n); }), kErrDiskFull);
  EXPECT_TRUE(w.dos.files.open.empty());
  EXPECT_TRUE(w.host.OpenHandles().empty());
  EXPECT_EQ(test::OpenDescriptors(), before);
  EXPECT_EQ(FreeFileNumber(w.dos), n);
}

TEST(HostFailureTest, ShortWritesAreAFullDisk) {
  FileWorld w;
  int n = Open(w, "WORK.TMP", FileMode::Output);
  w.host.ShortWriteEvery("WORK.TMP");
  // Nothing is written until the first block is full; that block goes to the
  // disk and comes back short, which fails the line that filled it.
  const std::string line(998, 'x');
  std::string sent;
  int failed = 0;
  while (failed == 0 && sent.size() <= kWriteBufferSize) {
    failed = ErrorOf([&] { WriteLine(w.dos, n, line); });
    sent += line + "\r\n";
  }
  EXPECT_EQ(failed, kErrDiskFull);
  EXPECT_GE(sent.size(), kWriteBufferSize);
  EXPECT_LT(sent.size() - line.size() - 2, kWriteBufferSize);
  // What failed is not written again: closing succeeds and ends the file.
  WriteLine(w.dos, n, "");
  w.host.ClearFaults();
  EXPECT_EQ(ErrorOf([&] { CloseAll(w.dos); }), 0);
  EXPECT_TRUE(w.dos.files.open.empty());
  // Half of the first block reached the disk; the rest of it was lost.
  EXPECT_EQ(w.dir.Read("WORK.TMP"), sent.substr(0, kWriteBufferSize / 2) + "\r\n");
}

TEST(HostFailureTest, CloseAllStopsAtEachFailureWithTheFailingFileClosed) {
  FileWorld w;
  const std::vector<int> before = test::OpenDescriptors();
  w.dir.Write("IN.TXT", "in\r\n");
  int a = Open(w, "A.TMP", FileMode::Output);
  int in = Open(w, "IN.TXT", FileMode::Input);
  int b = Open(w, "B.TMP", FileMode::Append);
  WriteLine(w.dos, a, "a");
  WriteLine(w.dos, b, "b");
  w.host.FailEvery("Write", EIO, "A.TMP");
  w.host.FailEvery("Write", EROFS, "B.TMP");
  // Each call closes up to the next failing file and raises its failure.
  EXPECT_EQ(ErrorOf([&] { CloseAll(w.dos); }), kErrDeviceIo);
  EXPECT_EQ(w.dos.files.open.size(), 2u);
  EXPECT_EQ(ErrorOf([&] { CloseAll(w.dos); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { CloseAll(w.dos); }), 0);
  EXPECT_TRUE(w.dos.files.open.empty());
  EXPECT_EQ(test::OpenDescriptors(), before);
  (void)in;
}

TEST(HostFailureTest, ReadWriteAndOpenFailuresHaveTheirNumbers) {
  struct Case {
    std::string name;
    std::string kind;  // the host call that fails
    int error;
    FileMode mode;
    bool exists;
    int number;
  };
  const std::vector<Case> cases = {
      {"read EIO", "Read", EIO, FileMode::Input, true, kErrDeviceIo},
      {"read EACCES", "Read", EACCES, FileMode::Input, true, kErrPathAccess},
      {"read EAGAIN (a lock)", "Read", EAGAIN, FileMode::Input, true, kErrPermissionDenied},
      {"binary read EIO", "ReadAt", EIO, FileMode::Binary, true, kErrDeviceIo},
      {"write EIO", "Write", EIO, FileMode::Output, false, kErrDeviceIo},
      {"write EROFS", "Write", EROFS, FileMode::Output, false, kErrPermissionDenied},
#ifdef EDQUOT
      {"write EDQUOT", "Write", EDQUOT, FileMode::Append, true, kErrDiskFull},
#endif
      {"truncate EIO", "Truncate", EIO, FileMode::Output, true, kErrDeviceIo},
      {"open EROFS output", "Open", EROFS, FileMode::Output, true, kErrPermissionDenied},
      {"create EROFS", "Open", EROFS, FileMode::Output, false, kErrPermissionDenied},
      {"create EACCES", "Open", EACCES, FileMode::Append, false, kErrPathAccess},
      {"create ENOSPC", "Open", ENOSPC, FileMode::Output, false, kErrDiskFull},
      {"create EINVAL output", "Open", EINVAL, FileMode::Output, false, kErrTooManyFiles},
      {"create EINVAL append", "Open", EINVAL, FileMode::Append, false, kErrPathAccess},
      {"open EMFILE", "Open", EMFILE, FileMode::Input, true, kErrTooManyFiles},
      {"open ENFILE", "Open", ENFILE, FileMode::Append, true, kErrTooManyFiles},
      {"open EACCES input", "Open", EACCES, FileMode::Input, true, kErrPathAccess},
      {"open EINVAL input", "Open", EINVAL, FileMode::Input, true, kErrFileNotFound},
      {"open EIO", "Open", EIO, FileMode::Input, true, kErrDeviceIo},
      {"open ETXTBSY", "Open", ETXTBSY, FileMode::Output, true, kErrPermissionDenied},
      {"directory unreadable", "ListDirectory", EIO, FileMode::Output, false, kErrDeviceIo},
      {"close EIO", "Close", EIO, FileMode::Output, false, kErrDeviceIo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileWorld w;
    const std::vector<int> before = test::OpenDescriptors();
    if (c.exists) w.dir.Write("FILE.DAT", std::string(100, 'd'));
    w.host.FailEvery(c.kind, c.error);
    int error = ErrorOf([&] {
      int n = Open(w, "FILE.DAT", c.mode);
      if (c.mode == FileMode::Input) ReadLine(w.dos, n);
      if (c.mode == FileMode::Binary) {
        std::string block(10, ' ');
        ReadAt(w.dos, n, 1, block);
      }
      if (c.mode == FileMode::Output || c.mode == FileMode::Append) {
        WriteLine(w.dos, n, "x");
      }
      CloseAll(w.dos);
    });
    EXPECT_EQ(error, c.number);
    EXPECT_GT(w.host.faultsInjected(), 0);
    w.host.ClearFaults();
    CloseAll(w.dos);
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

// The line on standard error gives the host's failure that caused the
// number, even when other calls failed after it (the lookup of a name tries
// further spellings, which are simply not there).
TEST(HostFailureTest, TheLineGivesTheFailureBehindTheNumber) {
  struct Case {
    std::string kind;
    int error;
    std::string line;
  };
  const std::string file = "opening C:\\NEW.DAT ";
  for (const Case& c : std::vector<Case>{
           {"ListDirectory", EIO, "tlvmnt: error 57 " + file + "for writing: Input/output error"},
           {"ListDirectory", ENOSPC,
            "tlvmnt: error 61 " + file + "for writing: No space left on device"},
           {"Open", EROFS, "tlvmnt: error 70 " + file + "for writing: Read-only file system"},
           {"Write", EIO, "tlvmnt: error 57 closing C:\\NEW.DAT: Input/output error"},
       }) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.error));
    FileWorld w;
    w.host.FailEvery(c.kind, c.error);
    const int number = ErrorOf([&] {
      WriteLine(w.dos, Open(w, "NEW.DAT", FileMode::Output), "x");
      CloseAll(w.dos);
    });
    std::string line = FailureLine(w.dos, static_cast<ErrorNumber>(number), w.dos.activity.failure);
    // Without the host path, which depends on the temporary directory.
    const std::size_t host = line.find(" (");
    if (host != std::string::npos) line.erase(host, line.find(')', host) + 1 - host);
    EXPECT_EQ(line, c.line);
    w.host.ClearFaults();
    w.dos.activity.failure.reset();
    CloseAll(w.dos);
  }
}

TEST(HostFailureTest, BinaryFallsBackToLesserAccess) {
  FileWorld w;
  w.dir.Write("USER.BBS", "0123456789");
  // A read-only file system: read and write, then write only, are refused.
  w.host.FailEvery("Open", EROFS);
  EXPECT_EQ(ErrorOf([&] { Open(w, "USER.BBS", FileMode::Binary); }), kErrPermissionDenied);

  FileWorld v;
  v.dir.Write("USER.BBS", "0123456789");
  v.host.FailNthOf("Open", 1, EROFS);
  v.host.FailNthOf("Open", 2, EROFS);
  int n = Open(v, "USER.BBS", FileMode::Binary);
  std::string block(3, ' ');
  ReadAt(v.dos, n, 8, block);
  EXPECT_EQ(block, std::string("789"));
  CloseAll(v.dos);
}

TEST(HostFailureTest, DeleteFailures) {
  struct Case {
    int error;
    int number;
  };
  for (const Case& c : std::vector<Case>{{EACCES, kErrPathAccess},
                                         {EPERM, kErrPathAccess},
                                         {EROFS, kErrPermissionDenied},
                                         {EIO, kErrDeviceIo},
                                         {EINVAL, kErrFileNotFound}}) {
    FileWorld w;
    w.dir.Write("OLD.BAK", "b");
    w.host.FailEvery("Unlink", c.error);
    EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "OLD.BAK"); }), c.number) << c.error;
  }
}

TEST(FaultInjectingHostTest, CountsRecordsAndStops) {
  FileWorld w;
  const int start = w.host.callCount();
  w.dir.Write("A.TXT", "a\r\n");
  EXPECT_EQ(FindFirstName(w.dos, "A.TXT"), "A.TXT");
  ASSERT_GT(w.host.callCount(), start);
  EXPECT_EQ(w.host.calls().back().kind, "Stat");
  EXPECT_NE(w.host.DescribeCall(w.host.callCount()).find("A.TXT"), std::string::npos);

  // The clock, the environment and the arguments are no file calls.
  const int counted = w.host.callCount();
  w.host.Now();
  w.host.Environment();
  w.host.Arguments();
  EXPECT_EQ(w.host.callCount(), counted);

  // A failure at one call number only: the drive test, the lookup, then
  // the open itself.
  w.host.FailAt(counted + 3, EIO);
  EXPECT_EQ(ErrorOf([&] { Open(w, "A.TXT", FileMode::Input); }), kErrDeviceIo);
  EXPECT_EQ(w.host.calls()[static_cast<std::size_t>(counted + 2)].kind, "Open");
  w.host.ClearFaults();
  // A lookup that fails on the device is no missing file.
  w.host.FailEvery("Stat", EIO, "A.TXT");
  EXPECT_EQ(ErrorOf([&] { Open(w, "A.TXT", FileMode::Input); }), kErrDeviceIo);
  EXPECT_EQ(ErrorOf([&] { FindFirstName(w.dos, "A.TXT"); }), kErrDeviceIo);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "A.TXT"); }), kErrDeviceIo);
  w.host.ClearFaults();
  w.host.FailEvery("Stat", EACCES, "A.TXT");
  EXPECT_EQ(FindFirstName(w.dos, "A.TXT"), "");
  w.host.ClearFaults();
  EXPECT_EQ(ErrorOf([&] { Open(w, "A.TXT", FileMode::Input); }), 0);
  CloseAll(w.dos);

  // Stopping the process at a call, in a child.
  TLVMNT_POSIX_ONLY("fork");
  const int next = w.host.callCount() + 1;
  EXPECT_EQ(test::RunInChild([&] {
              w.host.ExitAt(next + 1, 7);
              FindFirstName(w.dos, "A.TXT");
              FindFirstName(w.dos, "A.TXT");
            }),
            7);
  EXPECT_EQ(test::RunInChild([] { FatalError(kErrFileNotFound); }), 125);
  EXPECT_EQ(test::RunInChild([] {}), 0);
}

}  // namespace
}  // namespace tlv
