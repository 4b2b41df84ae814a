// The screen on a real terminal: tmux runs the program in an 80 x 25 pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/real_host.h"
#include "runtime/failure.h"
#include "screen/screen.h"
#include "support/files.h"
#include "support/tmux_pane.h"

namespace tlv {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// The harness itself: exit status, glyphs, colours, cursor. Every code page
// 437 glyph the renderer sends takes exactly one cell on the terminal.
TEST(TmuxPaneHarness, ReadsGlyphsColoursCursorAndStatus) {
  TLV_SKIP_WITHOUT_TMUX();
  TempDir dir;
  std::string bytes = "\x1b[?7l\x1b[1;1H\x1b[0;97;44mWhite on blue\x1b[0;5;91;40m!";
  for (int b = 0; b < 256; ++b) {
    if (b % 64 == 0) bytes += "\x1b[0;37;40m\x1b[" + std::to_string(3 + b / 64) + ";1H";
    bytes += std::string(GlyphUtf8(static_cast<std::uint8_t>(b)));
  }
  bytes += "\x1b[?25l\x1b[9;7H";
  std::ofstream(dir / "screen.bin", std::ios::binary) << bytes;

  TmuxPane pane({"/bin/sh", "-c", "cat screen.bin; exit 3"}, {}, dir.path());
  ASSERT_TRUE(pane.started()) << pane.error();
  ASSERT_EQ(pane.WaitForExit(), 3);
  const PaneScreen screen = pane.Capture();
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_EQ(screen.Text(1, 1, 14), "White on blue!") << screen.Dump();
  EXPECT_EQ(screen.At(1, 1).fg, kPaneWhite);
  EXPECT_EQ(screen.At(1, 1).bg, kPaneBlue);
  EXPECT_FALSE(screen.At(1, 1).blink);
  EXPECT_EQ(screen.At(1, 14).fg, kPaneLightRed);
  EXPECT_EQ(screen.At(1, 14).bg, kPaneBlack);
  EXPECT_TRUE(screen.At(1, 14).blink);
  EXPECT_EQ(screen.At(2, 1).fg, kPaneDefault);
  for (int b = 0; b < 256; ++b) {
    const PaneCell& cell = screen.At(3 + b / 64, 1 + b % 64);
    EXPECT_EQ(cell.text, GlyphUtf8(static_cast<std::uint8_t>(b))) << "byte " << b;
    EXPECT_EQ(cell.fg, kPaneGrey);
  }
  const PaneCursor cursor = pane.Cursor();
  EXPECT_EQ(cursor.row, 9);
  EXPECT_EQ(cursor.column, 7);
  EXPECT_FALSE(cursor.visible);
}

// While the host layer is still its placeholder the program cannot start.
bool RealHostIsBuilt() {
  try {
    RealHost();
    return true;
  } catch (const FatalErrorSignal&) {
    return false;
  }
}

// Runs the program with no configuration anywhere: drive C: is an empty
// directory and the working directory.
PaneScreen RunWithoutConfiguration(bool noColor, PaneCursor& cursor) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> env = {{"TLVMNT_DRIVE_C", dir.path()}};
  if (noColor) env.emplace_back("NO_COLOR", "1");
  TmuxPane pane({TLVMNT_BINARY}, env, dir.path());
  EXPECT_TRUE(pane.started()) << pane.error();
  const int status = pane.WaitForExit();
  EXPECT_EQ(status, 0) << pane.Capture().Dump();
  cursor = pane.Cursor();
  EXPECT_TRUE(fs::is_empty(dir.path()));
  return pane.Capture();
}

TEST(ScreenOnTerminal, StartupScreen) {
  TLV_SKIP_WITHOUT_TMUX();
  if (!RealHostIsBuilt()) GTEST_SKIP() << "host not built yet: the program cannot start";
  PaneCursor cursor;
  const PaneScreen screen = RunWithoutConfiguration(false, cursor);
  SCOPED_TRACE(screen.Dump());
  EXPECT_EQ(screen.Text(1, 1, 3), "   ");
  EXPECT_EQ(screen.Text(1, 4, 13), "TlvMnt v2.00\u00DF");
  EXPECT_EQ(screen.Text(1, 28, 25), "Talverin Data Maintenance");
  EXPECT_EQ(screen.Text(1, 60, 17), "By: Dorn Vellacky");
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(screen.At(1, c).fg, kPaneWhite) << "column " << c;
    EXPECT_EQ(screen.At(1, c).bg, kPaneBlue) << "column " << c;
  }
  EXPECT_EQ(screen.Text(2), std::string(80, ' '));
  EXPECT_EQ(screen.Text(3, 1, 29), "    LOADING TALVERIN.CFG FILE");
  EXPECT_EQ(screen.At(3, 5).fg, kPaneWhite);
  EXPECT_EQ(screen.At(3, 5).bg, kPaneBlack);
  EXPECT_EQ(screen.At(3, 4).fg, kPaneGrey);  // cleared in 7 on 0
  EXPECT_EQ(screen.At(25, 80).bg, kPaneBlack);
  // The cursor is shown again at the print position, below the last line
  // printed; the stop's line on standard error (the same terminal) comes
  // there, after the screen, and the cursor ends below it.
  EXPECT_EQ(screen.Text(4, 1, 49), "tlvmnt: TALVERIN.CFG not found: C:\\TALVERIN.CFG (");
  EXPECT_TRUE(cursor.visible);
  EXPECT_GT(cursor.row, 4);
  EXPECT_EQ(cursor.column, 1);
}

TEST(ScreenOnTerminal, NoColorKeepsTheTextOnly) {
  TLV_SKIP_WITHOUT_TMUX();
  if (!RealHostIsBuilt()) GTEST_SKIP() << "host not built yet: the program cannot start";
  PaneCursor cursor;
  const PaneScreen screen = RunWithoutConfiguration(true, cursor);
  SCOPED_TRACE(screen.Dump());
  EXPECT_EQ(screen.Text(1, 28, 25), "Talverin Data Maintenance");
  EXPECT_EQ(screen.Text(3, 5, 25), "LOADING TALVERIN.CFG FILE");
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(screen.At(r, c).fg, kPaneDefault) << r << "," << c;
      ASSERT_EQ(screen.At(r, c).bg, kPaneDefault) << r << "," << c;
    }
  }
  EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace tlv
