#include <string>
#include <vector>

#include "app/driver.h"
#include "services/posix_host.h"
#include "services/run_program.h"
#include "services/services.h"

int main(int argc, char** argv) {
  tlv::SetProcessArguments(std::vector<std::string>(argv + 1, argv + argc));
  tlv::Services services;
  services.host = &tlv::RealHost();
  services.terminal = &tlv::RealTerminal();
  return tlv::RunProgram(services, [](tlv::Services& s) { tlv::RunDriver(s); });
}
