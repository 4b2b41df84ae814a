// Reading ahead: user records served from a block read ahead, and a look at
// the next buffered line that uses nothing up.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dos/file_access.h"
#include "support/file_world.h"

namespace tlv {
namespace {

using test::ErrorOf;
using test::FileWorld;

int Open(FileWorld& w, const std::string& path, FileMode mode) {
  const int number = FreeFileNumber(w.services);
  OpenFile(w.services, path, number, mode);
  return number;
}

std::string Bytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// Records of a file larger than the block read ahead, read forwards, then
// backwards, across the block's ends and past the end of the file, come out
// as the file holds them.
TEST(ReadAheadTest, RecordsComeOutAsTheFileHoldsThem) {
  FileWorld w;
  const std::string file = Bytes(3 * kReadBufferSize + 100);
  w.dir.Write("USER.BBS", file);
  const int n = Open(w, "USER.BBS", FileMode::Binary);
  std::string record(180, 'z');
  auto expect = [&](std::size_t position) {
    ReadAt(w.services, n, static_cast<std::int32_t>(position), record);
    std::string want = position - 1 < file.size() ? file.substr(position - 1, 180) : "";
    want.resize(180, '\0');
    ASSERT_EQ(record, want) << "at " << position;
    EXPECT_EQ(AtEnd(w.services, n), position - 1 + 180 <= file.size() ? 0 : -1) << position;
  };
  for (std::size_t position = 1; position <= file.size() + 181; position += 180) expect(position);
  for (std::size_t position = file.size() + 181; position > 180; position -= 179) {
    expect(position);
  }
  expect(kReadBufferSize - 50);  // across the end of a block
  expect(file.size() - 179);     // exactly the last bytes
  CloseFile(w.services, n);
  // A file that grows while it is open: a record past the old end is read
  // from the file, not taken as missing.
  w.dir.Write("U2.BBS", file.substr(0, 400));
  const int m = Open(w, "U2.BBS", FileMode::Binary);
  ReadAt(w.services, m, 1, record);
  w.dir.Write("U2.BBS", file.substr(0, 1000));
  ReadAt(w.services, m, 401, record);
  EXPECT_EQ(record, file.substr(400, 180));
  CloseFile(w.services, m);
}

// When the block cannot be read, the record is read by itself, so that a
// failure beyond the record does not end the run, and one inside it ends it
// as before.
TEST(ReadAheadTest, ABlockThatFailsFailsTheRecordReadThatNeededIt) {
  FileWorld w;
  const std::string file = Bytes(5000);
  w.dir.Write("USER.BBS", file);
  const int n = Open(w, "USER.BBS", FileMode::Binary);
  w.host.FailNthOf("ReadAt", 1, EIO);
  std::string record(180, 'z');
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.services, n, 181, record); }), kErrDeviceIo);
  ReadAt(w.services, n, 1, record);  // the block is read this time
  EXPECT_EQ(record, file.substr(0, 180));
  w.host.FailEvery("ReadAt", EIO);
  ReadAt(w.services, n, 361, record);  // from the block, no host call
  EXPECT_EQ(record, file.substr(360, 180));
  // The short last record reads the host again, and meets the failure.
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.services, n, 4900, record); }), kErrDeviceIo);
  w.host.ClearFaults();
  CloseFile(w.services, n);
}

TEST(PeekBufferedLineTest, ShowsTheNextLineWithoutUsingItUp) {
  FileWorld w;
  w.dir.Write("DATA.TXT", "first\r\nsecond line\rthird\nstill third\r\nlast");
  w.dir.Write("OUT.TXT", "");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  std::string_view next;
  EXPECT_FALSE(PeekBufferedLine(w.services, n, &next));  // nothing read into the buffer yet
  EXPECT_EQ(ReadLine(w.services, n), "first");
  ASSERT_TRUE(PeekBufferedLine(w.services, n, &next));
  EXPECT_EQ(next, "second line");
  ASSERT_TRUE(PeekBufferedLine(w.services, n, &next));  // still there
  EXPECT_EQ(ReadLine(w.services, n), "second line");
  EXPECT_FALSE(PeekBufferedLine(w.services, n, &next));  // a line feed inside: not looked at
  EXPECT_EQ(ReadLine(w.services, n), "third\nstill third");
  EXPECT_FALSE(PeekBufferedLine(w.services, n, &next));  // no carriage return after it
  EXPECT_EQ(ReadLine(w.services, n), "last");

  const int out = Open(w, "OUT.TXT", FileMode::Output);
  EXPECT_FALSE(PeekBufferedLine(w.services, out, &next));
  EXPECT_FALSE(PeekBufferedLine(w.services, 77, &next));  // no such file: no failure either
  CloseAll(w.services);
}

}  // namespace
}  // namespace tlv
