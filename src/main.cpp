#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/run_context.h"
#include "app/run_program.h"
#include "app/usage.h"
#include "host/real_host.h"
#include "lib/huge_pages.h"

namespace {

constexpr int kBadCommandLineStatus = 2;

// Writes `text` to `stream`; false when it could not be written.
bool WriteAll(const std::string& text, std::FILE* stream) {
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  return std::fflush(stream) == 0 && written == text.size();
}

}  // namespace

int main(int argc, char** argv) {
  // The options come first; --help, --version and a refused command line
  // end here, before anything else runs or any file is touched.
  tlv::UseBinaryStandardStreams();
  const tlv::CommandLine line = tlv::ParseCommandLine(tlv::ProgramArguments(argc, argv));
  switch (line.action) {
    case tlv::CommandLine::Action::Help:
      return WriteAll(tlv::UsageText(), stdout) ? 0 : 1;
    case tlv::CommandLine::Action::Version:
      return WriteAll(tlv::VersionText(), stdout) ? 0 : 1;
    case tlv::CommandLine::Action::Refuse:
      WriteAll(tlv::RefusalText(line.error), stderr);
      return kBadCommandLineStatus;
    case tlv::CommandLine::Action::Run:
      break;
  }
  tlv::GiveLargeBlocksBackWhenFreed();
  const std::unique_ptr<tlv::Host> host = tlv::MakeRealHost(line.tail);
  tlv::RunContext run;
  run.dos.host = host.get();
  run.terminal = &tlv::RealTerminal();
  // Quiet from the start: a failure before the run's first step writes no
  // screen text either.
  run.screen.quiet = line.options.quiet;
  run.options = line.options;
  return tlv::RunProgram(run, tlv::RunDriver);
}
