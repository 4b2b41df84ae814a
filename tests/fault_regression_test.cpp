// Faults the whole-run matrix and the fuzz targets found, kept as tests.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/run_context.h"
#include "app/run_program.h"
#include "dos/paths.h"
#include "host/real_host.h"
#include "runtime/failure.h"
#include "support/fault_host.h"
#include "support/files.h"
#include "support/memory_terminal.h"

namespace tlv {
namespace {

int ErrorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const FatalErrorSignal& e) {
    return e.number();
  }
  return 0;
}

// The drive test reads the drive's directory. Only a directory that is not
// there makes a drive that does not exist (68); an I/O error there is a
// device failure (57), refused access 75.
TEST(FaultRegressionTest, DriveTestReportsTheDeviceFailure) {
  test::TempDir dir;
  struct Case {
    int error;
    int reported;
  };
  for (const Case c : {Case{EIO, 57}, Case{EACCES, 75}, Case{ENOENT, 68}}) {
    test::FaultInjectingHost host(RealHost());
    host.SetEnvironment({"TLVMNT_DRIVE_C=" + dir.path()});
    host.SetWorkingDirectory("/");
    test::MemoryTerminal terminal;
    RunContext run;
    run.dos.host = &host;
    run.terminal = &terminal;
    StartRun(run);
    host.FailEvery("Stat", c.error, dir.path());
    EXPECT_EQ(ErrorOf([&] { NormalizePath(run.dos, "C:\\USER.BBS"); }), c.reported) << c.error;
  }
}

}  // namespace
}  // namespace tlv
