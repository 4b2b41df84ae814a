#include <cstdio>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/usage.h"
#include "host/posix_host.h"
#include "runtime/run_program.h"
#include "runtime/services.h"

int main(int argc, char** argv) {
  // A single --help or --version prints and ends before anything else runs.
  if (argc == 2) {
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "--version") {
      const std::string text = argument == "--help" ? tlv::UsageText() : tlv::VersionText();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  tlv::SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  tlv::Services services;
  services.host = &tlv::RealHost();
  services.terminal = &tlv::RealTerminal();
  return tlv::RunProgram(services, [](tlv::Services& s) { tlv::RunDriver(s); });
}
