// The one question the purge asks of the user-name list: does this name
// occur anywhere in it (exact, case-sensitive substring search)?
#pragma once

#include "services/text.h"

namespace tlv {

class NameMatcher {
 public:
  explicit NameMatcher(const Text& userNames);
  // True when `name` occurs in the list; the empty name is found in any
  // non-empty list and nothing is found in an empty list.
  bool Contains(const Text& name) const;

 private:
  const Text& names_;
};

}  // namespace tlv
