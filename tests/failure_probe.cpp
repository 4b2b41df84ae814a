// A small program for the end-to-end tests of the end of a run: it runs the
// real terminal through RunProgram with logic that draws a little and then,
// depending on its argument, fails or ends normally.
//   fail                 draws, then fails with error 53 at once
//   wait-fail [SECONDS]  draws, waits (1 second by default), then fails with 53
//   wait-end [SECONDS]   draws, waits, then ends normally
// A signal that tells the run to end (SIGTERM, SIGHUP) cuts the wait short.
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "app/run_context.h"
#include "app/run_program.h"
#include "host/real_host.h"
#include "runtime/failure.h"
#include "screen/screen.h"
#include "support/fixed_host.h"

namespace {

// Waits, or less when a signal tells the run to end (as a run ends at its
// next safe point).
void Wait(tlv::Terminal& terminal, long seconds) {
  timespec rest{seconds, 0};
  while (nanosleep(&rest, &rest) != 0 && terminal.EndingSignal() == 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "fail";
  const long seconds = argc > 2 ? std::atol(argv[2]) : 1;
  tlv::test::FixedHost host;
  tlv::RunContext run;
  run.dos.host = &host;
  run.terminal = &tlv::RealTerminal();
  return tlv::RunProgram(run, [mode, seconds](tlv::RunContext& s) {
    tlv::ClearScreen(s.screen);
    tlv::Locate(s.screen, 3, 1);
    tlv::PrintText(s.screen, "PROBE ROW THREE" + tlv::Text(60, '.'));
    tlv::Locate(s.screen, 4, 1);
    tlv::PrintText(s.screen, "PROBE ROW FOUR");
    tlv::Locate(s.screen, 1, 1);
    tlv::PrintLine(s.screen, "PROBE");
    if (std::strncmp(mode, "wait-", 5) == 0) {
      tlv::DrawScreen(s.screen);  // what was drawn is on the terminal while it waits
      Wait(*s.terminal, seconds);
    }
    if (std::strcmp(mode, "wait-end") == 0) {
      tlv::SetColor(s.screen, 7, 0);
      tlv::PrintLine(s.screen, "");
      return 0;
    }
    tlv::FatalError(tlv::kErrFileNotFound);
  });
}
