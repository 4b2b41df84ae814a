// A whole purge on a real terminal: the program runs in an 80 x 25 tmux pane,
// and as text lines in a smaller one or with TERM=dumb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/bbs_fixture.h"
#include "support/tmux_pane.h"

namespace tlv {
namespace {

using test::Entry;
using test::ReadBytes;
using test::TempDir;
using test::UserRecord;
using test::WriteFile;
using namespace std::string_literals;

// A BBS whose verified section keeps JOHN SMITH and then drops `gone`.
void MakeBbs(const TempDir& dir, const std::vector<std::string>& gone) {
  WriteFile(dir.At("BBS/TALVERIN.CFG"),
            "BBSLOGFILE C:\\BBS\\BBS.LOG\r\nTLVLOG C:\\BBS\r\nLASTUSER C:\\BBS\\LASTUS01.BBS\r\n");
  WriteFile(dir.At("BBS/USER.BBS"), UserRecord("ANN LEE\0"s) + UserRecord("JOHN SMITH\0"s));
  std::string data = "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH");
  for (std::size_t i = 0; i < gone.size(); ++i) {
    data += Entry("555-555-" + std::to_string(2000 + i), gone[i]);
  }
  WriteFile(dir.At("BBS/TALVERIN.DAT"), data);
}

PaneScreen RunInPane(const TempDir& dir, PaneCursor& cursor) {
  TmuxPane pane({TLVMNT_BINARY}, {{"TLVMNT_DRIVE_C", dir.path()}, {"TLV", "C:\\BBS"}}, dir.path());
  EXPECT_TRUE(pane.started()) << pane.error();
  EXPECT_EQ(pane.WaitForExit(), 0) << pane.Capture().Dump();
  cursor = pane.Cursor();
  return pane.Capture();
}

// One dropped entry's row: the name in white from column 28, " (purged)" in
// light red from column 65.
void ExpectDroppedRow(const PaneScreen& screen, int row, const std::string& name) {
  SCOPED_TRACE("row " + std::to_string(row));
  EXPECT_EQ(screen.Text(row, 28, 46), name + std::string(37 - name.size(), ' ') + " (purged)");
  EXPECT_EQ(screen.At(row, 28).fg, kPaneWhite);
  for (int column = 66; column <= 73; ++column) {
    EXPECT_EQ(screen.At(row, column).fg, kPaneLightRed) << "column " << column;
  }
}

TEST(PurgeOnTerminal, DroppedNamesAreMarkedInLightRed) {
  TLV_SKIP_WITHOUT_TMUX();
  TempDir dir;
  MakeBbs(dir, {"MARY ROE", "TOM BECK", "PAULA SAND"});
  PaneCursor cursor;
  const PaneScreen screen = RunInPane(dir, cursor);
  SCOPED_TRACE(screen.Dump());

  EXPECT_EQ(screen.Text(1, 4, 13), "TlvMnt v2.00\u00DF");
  EXPECT_EQ(screen.Text(1, 60, 17), "By: Dorn Vellacky");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(screen.At(1, column).bg, kPaneBlue) << "column " << column;
  }
  EXPECT_EQ(screen.Text(3, 1, 27), "    Scanning TALVERIN.DAT: ");
  EXPECT_EQ(screen.At(3, 5).fg, kPaneLightCyan);
  ExpectDroppedRow(screen, 3, "MARY ROE");
  ExpectDroppedRow(screen, 4, "TOM BECK");
  ExpectDroppedRow(screen, 5, "PAULA SAND");
  // The cursor is back, on the line after the last one printed.
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 6);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.DAT")),
            "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH"));
}

TEST(PurgeOnTerminal, AListLongerThanTheScreenScrollsWithTheNewestNamesShown) {
  TLV_SKIP_WITHOUT_TMUX();
  TempDir dir;
  std::vector<std::string> gone;
  for (int i = 101; i <= 130; ++i) gone.push_back("GONE USER " + std::to_string(i));
  MakeBbs(dir, gone);
  PaneCursor cursor;
  const PaneScreen screen = RunInPane(dir, cursor);
  SCOPED_TRACE(screen.Dump());

  // The 30th name stays on row 25, which never scrolls; the final line end
  // there scrolled rows 1 to 24 up once more, leaving row 24 empty.
  ExpectDroppedRow(screen, 25, "GONE USER 130");
  EXPECT_EQ(screen.Text(24), std::string(80, ' '));
  for (int row = 1; row <= 23; ++row) ExpectDroppedRow(screen, row, gone[row + 5]);
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.DAT")),
            "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH"));
}

// A terminal that cannot take the 80 x 25 screen, a 60 x 20 pane or one with
// TERM=dumb, gets the run as text lines: every "(purged)" mark on the pane in
// one piece, and not one escape sequence in what the program wrote (kept by
// script(1), which runs it on a terminal of the pane's size).
TEST(PurgeOnTerminal, SmallOrDumbTerminalGetsTextLinesWithEveryMark) {
  TLV_SKIP_WITHOUT_TMUX();
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const struct {
    const char* name;
    int width;
    int height;
    const char* term;  // nullptr: the pane's own
  } terminals[] = {{"60 x 20", 60, 20, nullptr}, {"TERM=dumb", 80, 25, "dumb"}};
  const std::vector<std::string> gone = {"MARY ROE", "TOM BECK", "PAULA SAND"};
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.name);
    TempDir dir;
    MakeBbs(dir, gone);
    const std::string typescript = dir.At("typescript");
    std::vector<std::pair<std::string, std::string>> environment = {{"TLVMNT_DRIVE_C", dir.path()},
                                                                    {"TLV", "C:\\BBS"}};
    if (t.term != nullptr) environment.emplace_back("TERM", t.term);
    TmuxPane pane({"script", "-q", "-e", "-c", TLVMNT_BINARY, typescript}, environment, dir.path(),
                  t.width, t.height);
    ASSERT_TRUE(pane.started()) << pane.error();
    ASSERT_EQ(pane.WaitForExit(), 0) << pane.Capture().Dump();
    const PaneScreen screen = pane.Capture();
    SCOPED_TRACE(screen.Dump());
    for (const std::string& name : gone) EXPECT_TRUE(screen.Contains(name + " (purged)")) << name;
    EXPECT_TRUE(screen.Contains("JOHN SMITH"));

    // What the program wrote: between script's first line and its last.
    const std::string raw = ReadBytes(typescript);
    const std::size_t begin = raw.find('\n') + 1;
    const std::size_t end = raw.rfind("\nScript done");
    ASSERT_NE(end, std::string::npos) << raw;
    const std::string written = raw.substr(begin, end - begin);
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    for (const std::string& name : gone) {
      EXPECT_NE(written.find(name + " (purged)"), std::string::npos) << name;
    }
    EXPECT_EQ(ReadBytes(dir.At("BBS/TALVERIN.DAT")),
              "[VERIFIED]\r\n" + Entry("555-555-1111", "JOHN SMITH"));
  }
}

}  // namespace
}  // namespace tlv
