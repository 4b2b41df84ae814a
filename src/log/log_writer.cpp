// Placeholder until this module is built.
#include "log/log_writer.h"

#include "services/failure.h"

namespace tlv {
void WriteLogLine(Services&, const LogSettings&, const Text&) {}
Text FormatStamp(Services&) { return Text(20, ' '); }
Text FormatTwoDigits(int n) { return Text("00" + std::to_string(n)).substr(std::to_string(n).size()); }
}  // namespace tlv
