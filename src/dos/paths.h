// DOS paths: normalization, the existence test, delete and rename.
#pragma once

#include <optional>
#include <string>

#include "runtime/text.h"

namespace tlv {

struct DosContext;

struct NormalizedPath {
  Text dos;                // e.g. C:\BBS\USER.BBS, at most 129 characters
  bool isPattern = false;  // holds * or ?
};

// Refusals end the run: a drive that does not exist 68, a bad path 64.
NormalizedPath NormalizePath(DosContext& dos, const Text& pathText);
// The same for questions that never fail (what a path names, whether it is
// there): nothing when the path cannot be normalized. No failure is raised,
// and none is noted for the operation under way.
std::optional<NormalizedPath> NormalizeQuietly(DosContext& dos, const Text& pathText);

// Name of the first ordinary file matching `path` (wildcards allowed), or
// the empty text. Raises only 64 and 68.
Text FindFirstName(DosContext& dos, const Text& path);

void DeleteFile(DosContext& dos, const Text& path);
void RenameFile(DosContext& dos, const Text& oldPath, const Text& newPath);

}  // namespace tlv
