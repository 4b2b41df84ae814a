/*
 * Runs the POSIX host against the real system: file calls, directory listing order, the clock, the
 * environment, the arguments and the working directory, then the errno table and owner-only
 * creation. Every test uses the one shared RealHost(), and each creates its files inside its own
 * TempDir. Results also depend on the process's environ and working directory. Failures are
 * compared as Failed(kind), the same negative numbers the host returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/real_host.h"
#include "support/bbs_fixture.h"

extern char** environ;

namespace tlv {
namespace {

using test::TempDir;

TEST(PosixHostTest, FileCallsAnswerWithResultsOrTheirFailure) {
  TempDir t;
  Host& host = RealHost();
  const std::string file = t.At("F.DAT");
  // A missing directory in the path gives ENOENT, so NotFound, not PathNotFound.
  EXPECT_EQ(host.Open(t.At("missing/F.DAT"), OpenMode::Reading()), Failed(HostError::NotFound));

  OpenMode creating = OpenMode::Updating();
  creating.creation = OpenMode::Creation::IfMissing;
  int fd = host.Open(file, creating);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.Write(fd, "hello world", 11), 11);
  // After eleven bytes are written, position 6 is set. The read asks for 16 bytes but gets the 5
  // bytes "world" left before the end.
  EXPECT_EQ(host.Seek(fd, 6), 6);
  char buffer[16] = {};
  EXPECT_EQ(host.Read(fd, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // ReadAt at offset 0 gives "hello", whatever position the read above left.
  EXPECT_EQ(host.ReadAt(fd, buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(host.Truncate(fd, 4), 0);
  EXPECT_EQ(host.Sync(fd), 0);
  FileInfo info;
  EXPECT_EQ(host.StatFd(fd, &info), 0);
  EXPECT_TRUE(info.isRegular);
  EXPECT_TRUE(info.isWritable);
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(host.Close(fd), 0);
  // The closed descriptor now fails with EBADF, so BadHandle.
  EXPECT_EQ(host.Read(fd, buffer, 1), Failed(HostError::BadHandle));

  EXPECT_EQ(host.Link(file, t.At("G.DAT")), 0);
  // A second link to a taken name fails with EEXIST, so Exists, and the second unlink below fails
  // as NotFound.
  EXPECT_EQ(host.Link(file, t.At("G.DAT")), Failed(HostError::Exists));
  EXPECT_EQ(host.Rename(t.At("G.DAT"), t.At("H.DAT")), 0);
  EXPECT_EQ(host.Unlink(t.At("H.DAT")), 0);
  EXPECT_EQ(host.Unlink(t.At("H.DAT")), Failed(HostError::NotFound));
  EXPECT_EQ(host.SyncDirectory(t.path()), 0);

  t.WriteReadOnly("RO.DAT", "r");
  EXPECT_EQ(host.Stat(t.At("RO.DAT"), &info), 0);
  EXPECT_FALSE(info.isWritable);
  EXPECT_EQ(host.Stat(t.path(), &info), 0);
  EXPECT_TRUE(info.isDirectory);
  EXPECT_EQ(host.Stat("/dev/null", &info), 0);
  EXPECT_TRUE(info.isCharDevice);
}

TEST(PosixHostTest, DirectoriesAreListedInByteOrder) {
  TempDir t;
  // Byte order puts '.' (0x2E) before capitals (0x41 on) and capitals before lower case (0x61 on).
  // The byte 0xE1 comes last because it compares as unsigned, and the subdirectory is listed like
  // any other name.
  for (const char* name : {"b", "B", "a", ".x", "\xe1", "A.TXT"}) t.Write(name, "");
  t.MakeDir("dir");
  std::vector<std::string> names;
  ASSERT_EQ(RealHost().ListDirectory(t.path(), &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".x", "A.TXT", "B", "a", "b", "dir", "\xe1"}));
  // The failed listing leaves the vector empty, though it held names before.
  EXPECT_EQ(RealHost().ListDirectory(t.At("none"), &names), Failed(HostError::NotFound));
  EXPECT_TRUE(names.empty());
}

TEST(PosixHostTest, ClockEnvironmentArgumentsAndWorkingDirectory) {
  Host& host = RealHost();
  LocalTime now = host.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99);

  std::vector<std::string> expected;
  // Environment() must give environ's entries in the same order.
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  EXPECT_EQ(host.Environment(), expected);

  // RealHost() is built without arguments, while MakeRealHost keeps the given ones as they are.
  EXPECT_TRUE(host.Arguments().empty());
  EXPECT_EQ(MakeRealHost({"C:\\BBS", "x"})->Arguments(),
            (std::vector<std::string>{"C:\\BBS", "x"}));

  std::string working;
  ASSERT_EQ(host.WorkingDirectory(&working), 0);
  char buffer[4096];
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(working, buffer);
}

// The seam's terms for the host's failures, and a created file that only its
// owner may read whatever the umask.
TEST(PosixHostTest, FailuresInTheSeamsTermsAndOwnerOnlyFiles) {
  struct Case {
    int error;
    HostError kind;
  };
  for (const Case& c : std::vector<Case>{{0, HostError::None},
                                         {ENOENT, HostError::NotFound},
                                         {ENOTDIR, HostError::PathNotFound},
                                         {ELOOP, HostError::LinkLoop},
                                         {EACCES, HostError::AccessDenied},
                                         {EPERM, HostError::NotPermitted},
                                         {EROFS, HostError::ReadOnlyMedium},
                                         {EWOULDBLOCK, HostError::InUse},
                                         {ETXTBSY, HostError::InUse},
                                         {ENOSPC, HostError::DiskFull},
                                         {EDQUOT, HostError::DiskFull},
                                         {EMFILE, HostError::TooManyFiles},
                                         {EXDEV, HostError::CrossDevice},
                                         {EEXIST, HostError::Exists},
                                         {ENOTEMPTY, HostError::NotEmpty},
                                         {EIO, HostError::DeviceFailure},
                                         {ENXIO, HostError::NoDevice},
                                         {ENOLCK, HostError::NotSupported},
                                         {EMLINK, HostError::TooManyLinks},
                                         {ESPIPE, HostError::NotSeekable},
                                         {ECHILD, HostError::Other}}) {
    EXPECT_EQ(HostErrorFromErrno(c.error), c.kind) << c.error;
  }
  EXPECT_STREQ(HostErrorText(HostError::AccessDenied), "Permission denied");

  TempDir t;
  // umask 0 makes the 0600 seen below come from ownerOnly alone. The old mask is restored right
  // after the open.
  const mode_t old = ::umask(0);
  OpenMode creating = OpenMode::Writing();
  creating.creation = OpenMode::Creation::New;
  creating.ownerOnly = true;
  const int fd = RealHost().Open(t.At("W.TMP"), creating);
  ::umask(old);
  ASSERT_GE(fd, 0);
  FileInfo info;
  ASSERT_EQ(RealHost().StatFd(fd, &info), 0);
  EXPECT_EQ(info.permissions, 0600);
  // New on a name that now exists fails through O_EXCL as Exists.
  EXPECT_EQ(RealHost().Open(t.At("W.TMP"), creating), Failed(HostError::Exists));
  RealHost().Close(fd);
}

}  // namespace
}  // namespace tlv
