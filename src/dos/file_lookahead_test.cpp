// Reading ahead: user records served from a block read ahead, lines read
// ahead of a text file's position, and a look at the next buffered line that
// uses nothing up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_access.h"
#include "support/bbs_fixture.h"

namespace tlv {
namespace {

using test::CallKind;

using test::BbsFixture;
using test::ErrorOf;
using test::FileLayerOnly;
using namespace std::string_literals;

int Open(BbsFixture& w, const std::string& path, FileMode mode) {
  const int number = FreeFileNumber(w.dos);
  OpenFile(w.dos, path, number, mode);
  return number;
}

// Short lines, each naming where it starts, up to at least `size` bytes.
std::string NumberedLines(std::size_t size) {
  std::string lines;
  while (lines.size() < size) lines += "line " + std::to_string(lines.size()) + "\r\n";
  return lines;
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
  BbsFixture w{FileLayerOnly()};
  const std::string file = Bytes(3 * kReadBufferSize + 100);
  w.dir.Write("USER.BBS", file);
  const int n = Open(w, "USER.BBS", FileMode::Binary);
  std::string record(180, 'z');
  auto expect = [&](std::size_t position) {
    ReadAt(w.dos, n, static_cast<std::int32_t>(position), record);
    std::string want = position - 1 < file.size() ? file.substr(position - 1, 180) : "";
    want.resize(180, '\0');
    ASSERT_EQ(record, want) << "at " << position;
    EXPECT_EQ(AtEnd(w.dos, n), position - 1 + 180 <= file.size() ? 0 : -1) << position;
  };
  for (std::size_t position = 1; position <= file.size() + 181; position += 180) expect(position);
  for (std::size_t position = file.size() + 181; position > 180; position -= 179) {
    expect(position);
  }
  expect(kReadBufferSize - 50);  // across the end of a block
  expect(file.size() - 179);     // exactly the last bytes
  CloseFile(w.dos, n);
  // A file that grows while it is open: a record past the old end is read
  // from the file, not taken as missing.
  w.dir.Write("U2.BBS", file.substr(0, 400));
  const int m = Open(w, "U2.BBS", FileMode::Binary);
  ReadAt(w.dos, m, 1, record);
  w.dir.Write("U2.BBS", file.substr(0, 1000));
  ReadAt(w.dos, m, 401, record);
  EXPECT_EQ(record, file.substr(400, 180));
  CloseFile(w.dos, m);
}

// When the block cannot be read, the record is read by itself, so that a
// failure beyond the record does not end the run, and one inside it ends it
// as before.
TEST(ReadAheadTest, ABlockThatFailsFailsTheRecordReadThatNeededIt) {
  BbsFixture w{FileLayerOnly()};
  const std::string file = Bytes(5000);
  w.dir.Write("USER.BBS", file);
  const int n = Open(w, "USER.BBS", FileMode::Binary);
  w.host.FailNthOf(CallKind::ReadAt, 1, EIO);
  std::string record(180, 'z');
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, n, 181, record); }), kErrDeviceIo);
  ReadAt(w.dos, n, 1, record);  // the block is read this time
  EXPECT_EQ(record, file.substr(0, 180));
  w.host.FailEvery(CallKind::ReadAt, EIO);
  ReadAt(w.dos, n, 361, record);  // from the block, no host call
  EXPECT_EQ(record, file.substr(360, 180));
  // The short last record reads the host again, and meets the failure.
  EXPECT_EQ(ErrorOf([&] { ReadAt(w.dos, n, 4900, record); }), kErrDeviceIo);
  w.host.ClearFaults();
  CloseFile(w.dos, n);
}

// Every line ReadLine hands out, in order.
std::vector<std::string> AllLines(BbsFixture& w, const std::string& path) {
  const int n = Open(w, path, FileMode::Input);
  std::vector<std::string> lines;
  while (AtEnd(w.dos, n) == 0) lines.push_back(ReadLine(w.dos, n));
  CloseFile(w.dos, n);
  return lines;
}

// Lines read ahead, far past the read buffer and across the blocks read
// ahead, are ReadLine's lines: the plain ones handed out, the others (holding
// a byte 0 or a line feed) counted and passed over; a byte 26 ends them.
TEST(ReadLinesAheadTest, PlainLinesComeOutAsReadLineGivesThem) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;  // as read ahead
  std::string block;                                    // CR LF split across two blocks
  while (block.size() < kBlock - 40) block += "entry " + std::to_string(block.size()) + "\r\n";
  block += std::string(kBlock - 1 - block.size(), 'x') + "\r\nafter the block\r\n";
  std::string crAtBlockEnd = block;
  crAtBlockEnd[kBlock - 1] = 'y';  // a carriage return only, as the block's last byte...
  crAtBlockEnd.insert(kBlock - 1, "\r");
  crAtBlockEnd.erase(kBlock, 2);  // ...and no line feed after it
  std::string mixed;
  for (int i = 0; i < 30000; ++i) {
    mixed += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    mixed += i % 3 == 0 ? "\r" : "\r\n";
  }
  struct Case {
    const char* what;
    std::string file;
    std::size_t passedOver;  // lines counted but not handed out
    bool endsEarly;          // a byte 26 ends the data
  };
  const std::vector<Case> cases = {
      {"short lines, CR LF, across blocks", block, 0, false},
      {"a carriage return as a block's last byte", crAtBlockEnd, 0, false},
      {"CR and CR LF, empty lines", mixed + mixed + mixed + mixed, 0, false},
      {"a last line without a carriage return", "one\r\ntwo\r\nthree", 0, false},
      {"a line with a byte 0 and one with a line feed",
       std::string("one\r\ntw\0o\r\nthr\nee\r\nfour\r\n", 24), 2, false},
      {"a byte 26", "one\r\ntwo\r\n\x1Athree\r\n", 0, true},
      {"a line ended by a byte 26", "one\r\ntwo\x1Athree\r\n", 0, true},
      {"nothing", "", 0, false},
  };
  for (const Case& c : cases) {
    BbsFixture w{FileLayerOnly()};
    w.dir.Write("DATA.TXT", c.file);
    const std::vector<std::string> expected = AllLines(w, "DATA.TXT");
    const int n = Open(w, "DATA.TXT", FileMode::Input);
    std::vector<std::string> handed;
    const LinesAhead ahead =
        ReadLinesAhead(w.dos, n, 0, [&](const std::vector<std::string_view>& lines) {
          handed.insert(handed.end(), lines.begin(), lines.end());
          return lines.size();
        });
    EXPECT_TRUE(ahead.finished) << c.what;
    EXPECT_TRUE(ahead.complete) << c.what;
    EXPECT_EQ(ahead.lines, expected.size()) << c.what;
    EXPECT_EQ(handed.size() + c.passedOver, expected.size()) << c.what;
    std::size_t k = 0;  // the handed-out lines, in ReadLine's order
    for (const std::string& line : handed) {
      while (k < expected.size() && expected[k] != line) ++k;
      EXPECT_LT(k, expected.size()) << c.what << ": \"" << line << "\" is no line of ReadLine's";
      ++k;
    }
    if (!c.endsEarly) {
      EXPECT_EQ(ahead.end, static_cast<std::int64_t>(c.file.size())) << c.what;
    }
    // The file's own reading has not moved.
    if (!expected.empty()) {
      EXPECT_EQ(ReadLine(w.dos, n), expected[0]) << c.what;
    }
    CloseFile(w.dos, n);
  }
}

// A line longer than a block read ahead ends the reading there, short of
// the file's end.
TEST(ReadLinesAheadTest, LineLongerThanABlockIsNoCompleteReading) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT",
              "one\r\n" + std::string((std::size_t{1} << 20) + 10, 'x') + "\r\ntwo\r\n");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  const LinesAhead ahead = ReadLinesAhead(
      w.dos, n, 0, [](const std::vector<std::string_view>& lines) { return lines.size(); });
  EXPECT_TRUE(ahead.finished);
  EXPECT_FALSE(ahead.complete);
  EXPECT_EQ(ahead.lines, 1u);
  CloseFile(w.dos, n);
}

// A visit that takes fewer lines than it is given ends the reading after
// them, where the next reading ahead goes on; a host read that fails ends it
// without a failure, and changes nothing.
TEST(ReadLinesAheadTest, StopsWhereTheVisitStopsOrTheHostFails) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT", "one\r\ntw\nx\r\nthree\r\nfour\r\nfive");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  std::vector<std::string> seen;
  auto takeTwo = [&](const std::vector<std::string_view>& lines) {
    for (std::size_t i = 0; i < lines.size() && i < 2; ++i) seen.emplace_back(lines[i]);
    return std::min<std::size_t>(2, lines.size());
  };
  const LinesAhead first = ReadLinesAhead(w.dos, n, 0, takeTwo);
  EXPECT_FALSE(first.finished);
  EXPECT_EQ(first.lines, 3u);  // "tw\nx" passed over
  EXPECT_EQ(first.end, 18);    // after "three\r\n"
  const LinesAhead second = ReadLinesAhead(w.dos, n, first.end, takeTwo);
  EXPECT_TRUE(second.finished);
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(second.lines, 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "three", "four", "five"}));

  w.host.FailEvery(CallKind::ReadAt, EIO);
  bool visited = false;
  const LinesAhead failed =
      ReadLinesAhead(w.dos, n, 0, [&](const std::vector<std::string_view>& lines) {
        visited = true;
        return lines.size();
      });
  w.host.ClearFaults();
  EXPECT_TRUE(failed.finished);
  EXPECT_FALSE(failed.complete);  // not the file's end: the lines counted are not all of them
  EXPECT_EQ(failed.lines, 0u);
  EXPECT_FALSE(visited);
  EXPECT_EQ(ReadLine(w.dos, n), "one");  // the file reads on as before
  CloseFile(w.dos, n);
}

// The next block is read (and its lines' parts made) while the visit looks
// at the lines of one: what comes of that read counts only once the visit
// has taken every line. A visit that stops early ends the reading where it
// stopped, even when the read meanwhile failed; one that goes on meets the
// failure as the end of what can be read ahead (not the file's end), kept or
// not.
TEST(ReadLinesAheadTest, TheBlockReadMeanwhileCountsOnlyWhenTheVisitGoesOn) {
  const std::string file = NumberedLines(std::size_t{5} << 20);
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT", file);
  const std::vector<std::string> expected = AllLines(w, "DATA.TXT");
  struct Case {
    const char* what;
    bool kept;
    bool secondReadFails;
    bool stopEarly;
  };
  const std::vector<Case> cases = {
      {"every line", false, false, false},
      {"every line, kept", true, false, false},
      {"stopped early", false, false, true},
      {"stopped early, kept", true, false, true},
      {"stopped before a failed read", true, true, true},
      {"a failed read after the first block", false, true, false},
      {"a failed read after the first block, kept", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = Open(w, "DATA.TXT", FileMode::Input);
    // The reading's second block is the second read after the opening's.
    const auto readsSoFar =
        std::count_if(w.host.calls().begin(), w.host.calls().end(),
                      [](const auto& call) { return call.kind == CallKind::ReadAt; });
    if (c.secondReadFails)
      w.host.FailNthOf(CallKind::ReadAt, static_cast<int>(readsSoFar) + 2, EIO);
    std::vector<ReadBlock> kept;
    std::vector<std::string> handed;
    std::size_t visits = 0;
    // Each line comes with its part (here its first five bytes, and its
    // length) beside it.
    const PartOfLine firstFive = [](std::string_view line) {
      return LinePart{line.substr(0, 5), line.size()};
    };
    const LinesAhead ahead = ReadLinesAhead(
        w.dos, n, 0,
        [&](const std::vector<std::string_view>& lines, const std::vector<LinePart>& parts) {
          EXPECT_EQ(parts.size(), lines.size());
          std::size_t wrongParts = 0;
          for (std::size_t i = 0; i < lines.size() && i < parts.size(); ++i) {
            if (parts[i].text.data() != lines[i].data() || parts[i].text != lines[i].substr(0, 5) ||
                parts[i].key != lines[i].size()) {
              ++wrongParts;
            }
          }
          EXPECT_EQ(wrongParts, 0u);
          const std::size_t take =
              c.stopEarly ? std::min<std::size_t>(lines.size(), 3) : lines.size();
          ++visits;
          handed.insert(handed.end(), lines.begin(), lines.begin() + static_cast<long>(take));
          return take;
        },
        firstFive, c.kept ? &kept : nullptr);
    w.host.ClearFaults();
    ASSERT_LE(handed.size(), expected.size());
    for (std::size_t i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i], expected[i]) << i;
    if (c.stopEarly) {
      EXPECT_EQ(visits, 1u);
      EXPECT_FALSE(ahead.finished);
      EXPECT_EQ(ahead.lines, 3u);
      EXPECT_EQ(ahead.end, static_cast<std::int64_t>(expected[0].size() + expected[1].size() +
                                                     expected[2].size() + 6));
    } else if (c.secondReadFails) {
      EXPECT_EQ(visits, 1u);
      EXPECT_TRUE(ahead.finished);
      EXPECT_FALSE(ahead.complete);
      EXPECT_EQ(ahead.lines, handed.size());
    } else {
      EXPECT_TRUE(ahead.finished);
      EXPECT_TRUE(ahead.complete);
      EXPECT_EQ(handed.size(), expected.size());
      EXPECT_EQ(ahead.end, static_cast<std::int64_t>(file.size()));
    }
    CloseFile(w.dos, n);
  }
}

// Lines read ahead and kept are all the lines up to where the reading ends,
// which is before a line that cannot be handed out; their blocks stay with
// the caller. Moving the file's reading there uses them up: ReadLine and
// AtEnd go on after them, as if ReadLine had read them.
TEST(ReadLinesAheadTest, KeptLinesAreAllTheLinesAndTheReadingMovesPastThem) {
  std::string file = NumberedLines(std::size_t{5} << 19);
  const std::size_t other = file.size();
  file += "tw\0o\r\nafter\r\nlast\x1A"s + "more";
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT", file);
  const std::vector<std::string> expected = AllLines(w, "DATA.TXT");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  EXPECT_EQ(AtEnd(w.dos, n), 0);  // the reading's buffer filled
  EXPECT_EQ(ReadingOffset(w.dos, n), 0);
  std::vector<ReadBlock> kept;
  std::vector<std::string_view> handed;
  const LinesAhead ahead = ReadLinesAhead(
      w.dos, n, 0,
      [&](const std::vector<std::string_view>& lines) {
        handed.insert(handed.end(), lines.begin(), lines.end());
        return lines.size();
      },
      &kept);
  EXPECT_TRUE(ahead.atOtherLine);
  EXPECT_FALSE(ahead.finished);
  EXPECT_EQ(ahead.end, static_cast<std::int64_t>(other));
  EXPECT_EQ(kept.size(), 2u);  // 2.5 MiB in blocks of 2 MiB
  ASSERT_EQ(handed.size(), expected.size() - 3);
  for (std::size_t i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i], expected[i]) << i;

  EXPECT_TRUE(MoveReadingTo(w.dos, n, ahead.end));
  EXPECT_EQ(ReadingOffset(w.dos, n), ahead.end);
  EXPECT_FALSE(MoveReadingTo(w.dos, n, 10));  // never back
  EXPECT_EQ(ReadLine(w.dos, n), "two");
  EXPECT_TRUE(MoveReadingTo(w.dos, n, ReadingOffset(w.dos, n) + 7));  // inside the buffer
  EXPECT_EQ(ReadLine(w.dos, n), "last");
  EXPECT_EQ(AtEnd(w.dos, n), -1);
  EXPECT_EQ(ReadingOffset(w.dos, n), -1);  // a byte 26 ended the data
  EXPECT_FALSE(MoveReadingTo(w.dos, n, static_cast<std::int64_t>(file.size())));
  CloseFile(w.dos, n);

  // A move the host cannot make fails as the reading would.
  const int again = Open(w, "DATA.TXT", FileMode::Input);
  w.host.FailEvery(CallKind::Seek, EIO);
  EXPECT_EQ(ErrorOf([&] { MoveReadingTo(w.dos, again, ahead.end); }), kErrDeviceIo);
  w.host.ClearFaults();
  CloseAll(w.dos);
}

// Blocks given back are read into again: a second reading takes its blocks
// from the spare ones before it makes new ones, and the block in hand when
// it ends (read into, its lines not taken) is spare again. The lines come
// out the same.
TEST(ReadLinesAheadTest, SpareBlocksAreReadIntoAgain) {
  const std::string file = NumberedLines(std::size_t{5} << 19);
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT", file);
  const std::vector<std::string> expected = AllLines(w, "DATA.TXT");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  std::vector<ReadBlock> spare;
  auto readAll = [&](std::vector<ReadBlock>& kept, std::size_t blocksToTake) {
    std::vector<std::string_view> handed;
    std::size_t visits = 0;
    ReadLinesAhead(
        w.dos, n, 0,
        [&](const std::vector<std::string_view>& lines) {
          if (visits++ == blocksToTake) return std::size_t{0};
          handed.insert(handed.end(), lines.begin(), lines.end());
          return lines.size();
        },
        &kept, &spare);
    return handed;
  };
  std::vector<ReadBlock> first;
  EXPECT_FALSE(readAll(first, 1).empty());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(spare.size(), 1u);  // the second block, read into and not taken
  const char* const inHand = spare[0].get();
  const char* const kept = first[0].get();
  for (ReadBlock& block : first) spare.push_back(std::move(block));

  std::vector<ReadBlock> second;
  const std::vector<std::string_view> lines = readAll(second, 2);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(spare.empty());  // both taken again, and no block made new
  const std::vector<const char*> used = {second[0].get(), second[1].get()};
  EXPECT_NE(std::find(used.begin(), used.end(), inHand), used.end());
  EXPECT_NE(std::find(used.begin(), used.end(), kept), used.end());
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << i;
  CloseAll(w.dos);
}

TEST(PeekBufferedLineTest, ShowsTheNextLineWithoutUsingItUp) {
  BbsFixture w{FileLayerOnly()};
  w.dir.Write("DATA.TXT", "first\r\nsecond line\rthird\nstill third\r\nlast");
  w.dir.Write("OUT.TXT", "");
  const int n = Open(w, "DATA.TXT", FileMode::Input);
  std::string_view next;
  EXPECT_FALSE(PeekBufferedLine(w.dos, n, &next));  // nothing read into the buffer yet
  EXPECT_EQ(ReadLine(w.dos, n), "first");
  ASSERT_TRUE(PeekBufferedLine(w.dos, n, &next));
  EXPECT_EQ(next, "second line");
  ASSERT_TRUE(PeekBufferedLine(w.dos, n, &next));  // still there
  EXPECT_EQ(ReadLine(w.dos, n), "second line");
  EXPECT_FALSE(PeekBufferedLine(w.dos, n, &next));  // a line feed inside: not looked at
  EXPECT_EQ(ReadLine(w.dos, n), "third\nstill third");
  EXPECT_FALSE(PeekBufferedLine(w.dos, n, &next));  // no carriage return after it
  EXPECT_EQ(ReadLine(w.dos, n), "last");

  const int out = Open(w, "OUT.TXT", FileMode::Output);
  EXPECT_FALSE(PeekBufferedLine(w.dos, out, &next));
  EXPECT_FALSE(PeekBufferedLine(w.dos, 77, &next));  // no such file: no failure either
  CloseAll(w.dos);
}

}  // namespace
}  // namespace tlv
