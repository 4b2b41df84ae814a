// Placeholder until this module is built.
#include "services/system_texts.h"

#include "services/failure.h"

namespace tlv {
Text CommandTail(Host&) { return Text(); }
Text EnvironmentValue(Host&, const Text&) { return Text(); }
Text DateText(Host&) { return "01-01-1980"; }
Text TimeText(Host&) { return "00:00:00"; }
}  // namespace tlv
