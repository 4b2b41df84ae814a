// What `tlvmnt --help` and `tlvmnt --version` print.
#pragma once

#include <string>

namespace tlv {

// The systems the help text describes: drives and line ends differ.
enum class HelpHost { Posix, Windows };

// The help text of the system the program was built for.
std::string UsageText();
// The help text for `host`: on Windows with CR LF line ends.
std::string UsageText(HelpHost host);
// The version, the copyright line and the licence's name.
std::string VersionText();

}  // namespace tlv
