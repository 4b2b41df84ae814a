// Stream-mode output of the program that several tests expect whole.
#pragma once

#include <string>

namespace tlv::test {

// The screen before the configuration is read: the title row, then the
// loading line, with the cursor left at its end.
inline const std::string kStartupStream = std::string(80, ' ') + "\r\nTlvMnt v2.00\xE1" +
                                          std::string(14, ' ') + "Talverin Data Maintenance" +
                                          std::string(7, ' ') +
                                          "By: Dorn Vellacky\r\nLOADING TALVERIN.CFG FILE";

// The stop that follows it when there is no TALVERIN.CFG.
inline const std::string kConfigNotFoundStop = "\a *  TALVERIN.CFG NOT FOUND  * \r\n";

}  // namespace tlv::test
