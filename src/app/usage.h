// What `tlvmnt --help` and `tlvmnt --version` print.
#pragma once

#include <string>

namespace tlv {

std::string UsageText();
std::string VersionText();

}  // namespace tlv
