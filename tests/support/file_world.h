// For the tests: a file layer whose drive C: is a temporary directory, reached
// through a FaultInjectingHost over the real host.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/run_context.h"
#include "dos/drives.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "support/fault_host.h"
#include "support/files.h"
#include "support/memory_terminal.h"

namespace tlv::test {

// The file layer on the real file system: C: is a temporary directory, the
// working directory is `workingSubdirectory` inside it (created), and
// `moreEnvironment` holds further NAME=value entries (other drives).
struct FileWorld {
  explicit FileWorld(const std::string& workingSubdirectory = "",
                     std::vector<std::string> moreEnvironment = {})
      : host(RealHost()) {
    if (!workingSubdirectory.empty()) dir.MakeDir(workingSubdirectory);
    std::vector<std::string> environment = {"PATH=/usr/bin", "TLVMNT_DRIVE_C=" + dir.path()};
    for (std::string& entry : moreEnvironment) environment.push_back(std::move(entry));
    host.SetEnvironment(environment);
    host.SetWorkingDirectory(dir.At(workingSubdirectory));
    dos.host = &host;
    run.terminal = &terminal;
    PrepareDrives(dos);
  }
  ~FileWorld() {
    // Whatever a failing test left open.
    for (auto& [number, record] : dos.files.open) host.Close(record.handle);
    for (const HeldFile& held : dos.files.held) host.Close(held.handle);
  }

  TempDir dir;
  FaultInjectingHost host;
  MemoryTerminal terminal;
  // A whole run's context, for the tests of the run's start and end; the
  // file layer's tests use its `dos`.
  RunContext run;
  DosContext& dos = run.dos;
};

// The error number that `call` ends the run with; 0 when it returns.
template <typename Call>
int ErrorOf(Call&& call) {
  try {
    call();
  } catch (const FatalErrorSignal& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace tlv::test
