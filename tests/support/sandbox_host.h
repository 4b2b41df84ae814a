// A test host that answers the environment, the arguments and the clock
// itself over an inner host's files.
#pragma once

#include <string>
#include <vector>

#include "host/forwarding_host.h"

namespace tlv::test {

// Answers the environment, the arguments and the clock itself, so a run sees
// only what the caller sets; the file calls go to the inner host.
class SandboxHost : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

  std::vector<std::string> environment;
  std::vector<std::string> arguments;
  LocalTime now{1994, 3, 7, 9, 5, 3, 0};

  // Maps drive C: to `dir` (and nothing else).
  void MapDriveC(const std::string& dir) { environment.push_back("TLVMNT_DRIVE_C=" + dir); }

  LocalTime Now() override { return now; }
  std::vector<std::string> Environment() override { return environment; }
  std::vector<std::string> Arguments() override { return arguments; }
};

}  // namespace tlv::test
