// Placeholder until this module is built.
#include "services/paths.h"

#include "services/failure.h"
#include "services/services.h"

namespace tlv {
// Each of these five calls raises the internal error through FatalError, which throws, so no path
// is normalized, looked up, deleted, renamed or replaced.
NormalizedPath NormalizePath(Services&, const Text&) { FatalError(kErrInternal); }
Text FindFirstName(Services&, const Text&) { FatalError(kErrInternal); }
void DeleteFile(Services&, const Text&) { FatalError(kErrInternal); }
void RenameFile(Services&, const Text&, const Text&) { FatalError(kErrInternal); }
void ReplaceKeepingBackup(Services&, const Text&, const Text&, const Text&) { FatalError(kErrInternal); }
}  // namespace tlv
