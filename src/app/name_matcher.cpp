// Placeholder until this module is built.
#include "app/name_matcher.h"

#include "services/failure.h"

namespace tlv {
NameMatcher::NameMatcher(const Text& userNames) : names_(userNames) {}
bool NameMatcher::Contains(const Text& name) const { return Search(names_, name) != 0; }
}  // namespace tlv
