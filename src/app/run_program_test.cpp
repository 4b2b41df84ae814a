/*
 * Tests RunProgram end to end against test terminals and hosts, checking the exact report text,
 * the exit status, the prompt and what stays on the 80 x 25 screen. Most tests use the fixture,
 * whose KeyTerminal reads the screen at the moment a key is awaited; tests needing a different
 * terminal or host build their own RunContext for each case, because a run changes its terminal,
 * screen and file table. The RunProgramEnd tests use FileWorld with the real file layer, so
 * closing, buffered output and operating-system descriptors are all checked.
 */
#include "app/run_program.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "app/run_context.h"
#include "dos/file_access.h"
#include "runtime/failure.h"
#include "screen/screen.h"
#include "support/file_world.h"
#include "support/fixed_host.h"

namespace tlv {
namespace {

// The offset is the error number in hex under segment 1A2B: 53 is 0x35, so 1A2B:0035.
const Text kReport53 =
    "\r\nError 53 occurred in line 0 of module TLVMNT   at address 1A2B:0035\r\n";

// Reads the 1-based columns 1 to kWidth of one row as bytes and drops trailing spaces, so a row
// compares equal to the text printed on it.
Text RowText(Screen& screen, int row) {
  Text text;
  for (int column = 1; column <= Screen::kWidth; ++column) {
    text.push_back(static_cast<char>(CellAt(screen, row, column).byte));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Notes what the screen showed at the moment the key was awaited.
class KeyTerminal : public test::MemoryTerminal {
 public:
  // Must point at the run's screen before AwaitKey is called, since AwaitKey reads it without a
  // check.
  Screen* screen = nullptr;
  Text promptRowAtKey;
  std::size_t outputAtKey = 0;
  // Row 4 is where the console test's prompt lands; outputAtKey lets that test prove more output
  // followed the key.
  void AwaitKey() override {
    test::MemoryTerminal::AwaitKey();
    promptRowAtKey = RowText(*screen, 4);
    outputAtKey = output.size();
  }
};

class RunProgramTest : public ::testing::Test {
 protected:
  // The terminal gets the run's own screen so AwaitKey sees what RunProgram drew.
  RunProgramTest() {
    run.dos.host = &host;
    run.terminal = &terminal;
    terminal.screen = &run.screen;
  }
  test::FixedHost host;
  KeyTerminal terminal;
  // Declared after host and terminal, so both exist before run holds pointers to them.
  RunContext run;
};

// The terminal's defaults do not make stdin and stdout the console, so the report follows "abc" as
// text and no key is awaited; interrupts are back on and output flushed after the end sequence.
TEST_F(RunProgramTest, FailureInStreamModeWritesTheReportAndEndsWith255) {
  const int status = RunProgram(run, [](RunContext& s) -> int {
    PrintText(s.screen, "abc");
    FatalError(kErrFileNotFound);
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(terminal.output, "abc" + kReport53);
  EXPECT_EQ(terminal.keysAwaited, 0);
  EXPECT_FALSE(terminal.interruptsIgnored);
  EXPECT_GE(terminal.flushes, 1);
}

TEST_F(RunProgramTest, NoPromptUnlessBothStreamsAreTheConsole) {
  struct Case {
    bool stdinIsTerminal, stdoutIsTerminal;
  };
  // Each case builds its own host, terminal and run, since one RunProgram call leaves its state
  // changed.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    test::FixedHost caseHost;
    test::MemoryTerminal caseTerminal;
    caseTerminal.stdinIsTerminal = c.stdinIsTerminal;
    caseTerminal.stdoutIsTerminal = c.stdoutIsTerminal;
    RunContext caseRun;
    caseRun.dos.host = &caseHost;
    caseRun.terminal = &caseTerminal;
    const int status =
        RunProgram(caseRun, [](RunContext&) -> int { FatalError(kErrFileNotFound); });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(caseTerminal.keysAwaited, 0) << c.stdinIsTerminal << c.stdoutIsTerminal;
    EXPECT_EQ(caseRun.stdoutIsConsole, c.stdoutIsTerminal);
    EXPECT_EQ(caseRun.screen.streamMode, !c.stdoutIsTerminal);
    for (int row = 1; row <= Screen::kHeight; ++row) {
      EXPECT_EQ(RowText(caseRun.screen, row).find("Hit any key"), Text::npos);
    }
  }
}

TEST_F(RunProgramTest, ReportNumbersAndTexts) {
  struct Case {
    std::function<void()> fail;
    Text expected;
  };
  // bad_alloc maps to error 14 (0x0E), any other exception to the internal error at offset 9000,
  // and number 1 shows how an error without a text is reported.
  const Case cases[] = {
      {[] { FatalError(kErrIllegalCall); },
       "\r\nError 05 occurred in line 0 of module TLVMNT   at address 1A2B:0005\r\n"},
      {[] { FatalError(kErrPathNotFound); },
       "\r\nError 76 occurred in line 0 of module TLVMNT   at address 1A2B:004C\r\n"},
      {[] { FatalError(1); },
       "\r\nUnprintable error in line 0 of module TLVMNT   at address 1A2B:0001\r\n"},
      {[] { throw std::bad_alloc(); },
       "\r\nError 14 occurred in line 0 of module TLVMNT   at address 1A2B:000E\r\n"},
      {[] { throw std::runtime_error("unexpected"); },
       "\r\nInternal error in line 0 of module TLVMNT   at address 1A2B:9000\r\n"},
  };
  for (const Case& c : cases) {
    test::FixedHost caseHost;
    test::MemoryTerminal caseTerminal;
    RunContext caseRun;
    caseRun.dos.host = &caseHost;
    caseRun.terminal = &caseTerminal;
    EXPECT_EQ(RunProgram(caseRun,
                         [&](RunContext&) -> int {
                           // fail() always throws; the return only gives the lambda its int type.
                           c.fail();
                           return 0;
                         }),
              255);
    EXPECT_EQ(caseTerminal.output, c.expected);
  }
}

// Traced: "abc" on row 1, the report's leading CRLF puts it on row 2 and its trailing CRLF moves
// to row 3, the prompt's leading CRLF skips to row 4, so row 3 keeps its text, and the CRLF after
// the key leaves printing at row 5, column 1.
TEST_F(RunProgramTest, ConsoleFailureShowsReportSkippedRowAndPrompt) {
  terminal.stdinIsTerminal = true;
  terminal.stdoutIsTerminal = true;
  const int status = RunProgram(run, [](RunContext& s) -> int {
    Locate(s.screen, 3, 1);
    PrintText(s.screen, "row three stays");
    Locate(s.screen, 1, 1);
    PrintText(s.screen, "abc");
    FatalError(kErrFileNotFound);
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(terminal.keysAwaited, 1);
  Screen& screen = run.screen;
  EXPECT_EQ(RowText(screen, 1), "abc");
  EXPECT_EQ(RowText(screen, 2),
            "Error 53 occurred in line 0 of module TLVMNT   at address 1A2B:0035");
  EXPECT_EQ(RowText(screen, 3), "row three stays");
  EXPECT_EQ(RowText(screen, 4), "Hit any key to return to system");
  // The prompt was on the screen while the key was awaited, the line break after it.
  EXPECT_EQ(terminal.promptRowAtKey, "Hit any key to return to system");
  // The CRLF after the prompt and the screen's finish were written only after the key came.
  EXPECT_GT(terminal.output.size(), terminal.outputAtKey);
  EXPECT_EQ(screen.printRow, 5);
  EXPECT_EQ(screen.printColumn, 1);
  EXPECT_FALSE(terminal.interruptsIgnored);
}

// The console needs a terminal of at least 80 x 25 that places the cursor;
// any other terminal gets text lines (a size it does not tell fits).
TEST_F(RunProgramTest, OnlyATerminalThatFitsGetsTheConsole) {
  // The 0 x 0 rows can only give the console if WindowSize reports no size, because 0 is below
  // both 80 and 25.
  const struct {
    int columns;
    int rows;
    bool placesCursor;
    bool console;
  } cases[] = {
      {80, 25, true, true},  {0, 0, true, true},    {200, 60, true, true},  {79, 25, true, false},
      {80, 24, true, false}, {60, 20, true, false}, {80, 25, false, false}, {0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.columns << "x" << c.rows << " places cursor " << c.placesCursor);
    KeyTerminal caseTerminal;
    caseTerminal.stdoutIsTerminal = true;
    caseTerminal.columns = c.columns;
    caseTerminal.rows = c.rows;
    caseTerminal.placesCursor = c.placesCursor;
    test::FixedHost caseHost;
    RunContext caseRun;
    caseRun.dos.host = &caseHost;
    caseRun.terminal = &caseTerminal;
    caseTerminal.screen = &caseRun.screen;
    EXPECT_EQ(RunProgram(caseRun,
                         [](RunContext& s) {
                           PrintText(s.screen, std::string(30, ' ') + "NAME");
                           PrintLine(s.screen, " (purged)");
                           return 0;
                         }),
              0);
    EXPECT_EQ(!caseRun.screen.streamMode, c.console);
    if (!c.console) {
      // In text lines only the printed text shows up, without the 30 leading spaces.
      EXPECT_EQ(caseTerminal.output, "NAME (purged)\n");
    }
  }
}

// Quiet: a failure is told on standard error only, with no report on
// standard output and no prompt, even with both streams on the console.
TEST_F(RunProgramTest, QuietFailureWritesNoReportAndNoPrompt) {
  terminal.stdinIsTerminal = true;
  terminal.stdoutIsTerminal = true;
  // Quiet is set before the run; the prompt check in RunProgram reads screen.quiet.
  run.screen.quiet = true;
  const int status = RunProgram(run, [](RunContext& s) -> int {
    PrintLine(s.screen, "a screen text");
    FatalError(kErrFileNotFound);
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(terminal.output, "");
  EXPECT_EQ(terminal.keysAwaited, 0);
  // The lowercase "error 53" line comes from FailureLine through WriteErrorLines, after everything
  // on standard output.
  EXPECT_NE(terminal.errors.find("error 53"), std::string::npos) << terminal.errors;
}

TEST_F(RunProgramTest, ANormalEndGivesItsStatusAndPrintsNothing) {
  terminal.stdinIsTerminal = true;
  terminal.stdoutIsTerminal = true;
  EXPECT_EQ(RunProgram(run, [](RunContext&) { return 0; }), 0);
  EXPECT_EQ(terminal.keysAwaited, 0);

  test::MemoryTerminal streamTerminal;
  // The fresh RunContext drops the first run's screen and flags; host and terminal must be wired
  // in again.
  run = RunContext{};
  run.dos.host = &host;
  run.terminal = &streamTerminal;
  EXPECT_EQ(RunProgram(run, [](RunContext&) { return 0; }), 0);
  EXPECT_EQ(streamTerminal.output, "");
  // The same run is used again for a second RunProgram call; a nonzero status from logic is
  // returned as given when nothing failed.
  EXPECT_EQ(RunProgram(run, [](RunContext&) { return 3; }), 3);
  EXPECT_EQ(streamTerminal.output, "");
  EXPECT_EQ(streamTerminal.keysAwaited, 0);
}

TEST_F(RunProgramTest, StartRunPreparesTheRun) {
  bool ignoredDuringRun = false;
  terminal.stdinIsTerminal = true;
  RunProgram(run, [&](RunContext& s) {
    // StartRun ignores interrupt keys before logic runs; RunProgram restores them afterwards, as
    // the check after the run shows.
    ignoredDuringRun = terminal.interruptsIgnored;
    EXPECT_TRUE(s.stdinIsConsole);
    EXPECT_FALSE(s.stdoutIsConsole);
    EXPECT_TRUE(s.screen.streamMode);
    EXPECT_EQ(s.screen.terminal, &terminal);
    return 0;
  });
  EXPECT_TRUE(ignoredDuringRun);
  EXPECT_FALSE(terminal.interruptsIgnored);
}

TEST_F(RunProgramTest, NoColorNeedsANonEmptyValue) {
  struct Case {
    std::vector<std::string> environment;
    bool noColor;
  };
  const Case cases[] = {
      {{}, false},
      {{"NO_COLOR="}, false},
      {{"NO_COLOR=1"}, true},
      {{"no_color=1"}, false},
      {{"NO_COLORS=1"}, false},
  };
  for (const Case& c : cases) {
    host.environment = c.environment;
    run = RunContext{};
    run.dos.host = &host;
    run.terminal = &terminal;
    // Starts at the opposite of the expected value, so a logic that never ran fails the check.
    bool noColor = !c.noColor;
    RunProgram(run, [&](RunContext& s) {
      noColor = s.screen.noColor;
      return 0;
    });
    EXPECT_EQ(noColor, c.noColor) << (c.environment.empty() ? "" : c.environment[0]);
  }
}

// StartRun raises the internal error after ignoring interrupts and before logic; EnsureScreen
// still connects the screen so the report is written, and the end sequence restores the
// interrupts.
TEST_F(RunProgramTest, MissingHostIsAnInternalError) {
  run.dos.host = nullptr;
  bool ran = false;
  EXPECT_EQ(RunProgram(run,
                       [&](RunContext&) {
                         ran = true;
                         return 0;
                       }),
            255);
  EXPECT_FALSE(ran);
  EXPECT_EQ(terminal.output,
            "\r\nInternal error in line 0 of module TLVMNT   at address 1A2B:9000\r\n");
  EXPECT_FALSE(terminal.interruptsIgnored);
}

// The end sequence closes what the logic left open, with the real file layer.
TEST(RunProgramEnd, OpenFilesAreWrittenAndClosedAtEveryEnd) {
  test::FileWorld w;
  // A snapshot of the process's descriptors, compared after the run to show nothing leaked.
  const std::vector<int> before = test::OpenDescriptors();
  w.dir.Write("IN.TXT", "in\r\n");
  const int status = RunProgram(w.run, [](RunContext& s) {
    OpenFile(s.dos, "C:\\OUT.TXT", FreeFileNumber(s.dos), FileMode::Output);
    // Writes through number 1, so the test depends on the first FreeFileNumber being 1.
    WriteLine(s.dos, 1, "kept");
    OpenFile(s.dos, "C:\\IN.TXT", FreeFileNumber(s.dos), FileMode::Input);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(w.terminal.output, "");
  // The logic never closes OUT.TXT, so "kept" with its CRLF reaches the file only through
  // CloseEveryFile.
  EXPECT_EQ(w.dir.Read("OUT.TXT"), "kept\r\n");
  EXPECT_TRUE(w.run.dos.files.open.empty());
  EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(RunProgramEnd, CloseFailuresAreReportedAndTheEndFinishes) {
  const Text report61 =
      "\r\nError 61 occurred in line 0 of module TLVMNT   at address 1A2B:003D\r\n";
  struct Case {
    const char* name;
    bool failFirst;  // the logic fails with 53 before the end
    Text expected;
  };
  const Case cases[] = {
      // Two files fail at close: each failure is reported in turn.
      {"after a normal end", false, report61 + report61},
      {"after a failure", true, kReport53 + report61 + report61},
  };
  for (const Case& c : cases) {
    test::FileWorld w;
    const std::vector<int> before = test::OpenDescriptors();
    w.terminal.stdinIsTerminal = true;
    w.terminal.stdoutIsTerminal = false;
    // Writes to the two FULL files fail with ENOSPC; FINE.TMP is written normally.
    w.host.FailEvery("Write", ENOSPC, "FULL");
    const int status = RunProgram(w.run, [&](RunContext& s) {
      OpenFile(s.dos, "C:\\FULL1.TMP", FreeFileNumber(s.dos), FileMode::Output);
      OpenFile(s.dos, "C:\\FINE.TMP", FreeFileNumber(s.dos), FileMode::Output);
      OpenFile(s.dos, "C:\\FULL2.TMP", FreeFileNumber(s.dos), FileMode::Append);
      // Line n goes to the file opened nth; because writing is buffered, the failures come to
      // light only at close, which is why the 61 reports follow the 53.
      for (int n = 1; n <= 3; ++n) WriteLine(s.dos, n, "line");
      if (c.failFirst) FatalError(kErrFileNotFound);
      return 0;
    });
    // A close failure alone is enough for 255, even when logic ended normally.
    EXPECT_EQ(status, 255) << c.name;
    EXPECT_EQ(w.terminal.output, c.expected) << c.name;
    // stdout is not the console, so no prompt is shown, though stdin is.
    EXPECT_EQ(w.terminal.keysAwaited, 0) << c.name;
    EXPECT_EQ(w.dir.Read("FINE.TMP"), "line\r\n") << c.name;
    EXPECT_TRUE(w.run.dos.files.open.empty()) << c.name;
    // The records whose close failed are dropped and their host handles closed, so no handle or
    // descriptor is left.
    EXPECT_TRUE(w.host.OpenHandles().empty()) << c.name;
    EXPECT_EQ(test::OpenDescriptors(), before) << c.name;
    EXPECT_FALSE(w.terminal.interruptsIgnored) << c.name;
  }
}

}  // namespace
}  // namespace tlv
