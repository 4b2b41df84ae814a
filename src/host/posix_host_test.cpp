#include "host/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_world.h"

extern char** environ;

namespace tlv {
namespace {

using test::TempDir;

TEST(PosixHostTest, FileCallsAnswerWithResultsOrMinusErrno) {
  TempDir t;
  Host& host = RealHost();
  const std::string file = t.At("F.DAT");
  EXPECT_EQ(host.Open(t.At("missing/F.DAT"), O_RDONLY, 0), -ENOENT);

  int fd = host.Open(file, O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.Write(fd, "hello world", 11), 11);
  EXPECT_EQ(host.Seek(fd, 6, SEEK_SET), 6);
  char buffer[16] = {};
  EXPECT_EQ(host.Read(fd, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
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
  EXPECT_EQ(host.Read(fd, buffer, 1), -EBADF);

  EXPECT_EQ(host.Link(file, t.At("G.DAT")), 0);
  EXPECT_EQ(host.Link(file, t.At("G.DAT")), -EEXIST);
  EXPECT_EQ(host.Rename(t.At("G.DAT"), t.At("H.DAT")), 0);
  EXPECT_EQ(host.Unlink(t.At("H.DAT")), 0);
  EXPECT_EQ(host.Unlink(t.At("H.DAT")), -ENOENT);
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
  for (const char* name : {"b", "B", "a", ".x", "\xe1", "A.TXT"}) t.Write(name, "");
  t.MakeDir("dir");
  std::vector<std::string> names;
  ASSERT_EQ(RealHost().ListDirectory(t.path(), &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{".x", "A.TXT", "B", "a", "b", "dir", "\xe1"}));
  EXPECT_EQ(RealHost().ListDirectory(t.At("none"), &names), -ENOENT);
  EXPECT_TRUE(names.empty());
}

TEST(PosixHostTest, ClockEnvironmentArgumentsAndWorkingDirectory) {
  Host& host = RealHost();
  LocalTime now = host.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99);

  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  EXPECT_EQ(host.Environment(), expected);

  SetProcessArguments({"C:\\BBS", "x"});
  EXPECT_EQ(host.Arguments(), (std::vector<std::string>{"C:\\BBS", "x"}));
  SetProcessArguments({});

  std::string working;
  ASSERT_EQ(host.WorkingDirectory(&working), 0);
  char buffer[4096];
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(working, buffer);
}

}  // namespace
}  // namespace tlv
