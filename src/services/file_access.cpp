// Placeholder until this module is built.
#include "services/file_access.h"

#include "services/failure.h"
#include "services/services.h"

namespace tlv {
// Gives file number 1 whatever is open.
int FreeFileNumber(Services&) { return 1; }
// This and the read and write calls below raise the internal error through FatalError, which
// throws, so none of them returns; the two closing calls do nothing.
void OpenFile(Services&, const Text&, int, FileMode) { FatalError(kErrInternal); }
Text ReadLine(Services&, int) { FatalError(kErrInternal); }
int AtEnd(Services&, int) { FatalError(kErrInternal); }
void ReadAt(Services&, int, std::int32_t, Text&) { FatalError(kErrInternal); }
void WriteLine(Services&, int, const Text&) { FatalError(kErrInternal); }
void CloseFile(Services&, int) {}
void CloseAll(Services&) {}
}  // namespace tlv
