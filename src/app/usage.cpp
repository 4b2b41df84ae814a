#include "app/usage.h"

namespace tlv {

std::string UsageText() {
  return "Usage: tlvmnt [DIRECTORY | CONFIGURATION-FILE]\n"
         "Drops the verification entries of deleted BBS users from TALVERIN.DAT.\n";
}

std::string VersionText() { return "tlvmnt 2.00\n"; }

}  // namespace tlv
