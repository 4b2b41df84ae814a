// DOS paths: normalization, the existence test, delete and rename, and the
// crash-safe replacement of a file with a backup kept.
#pragma once

#include <string>

#include "services/text.h"

namespace tlv {

struct Services;

struct NormalizedPath {
  Text dos;                // e.g. C:\BBS\USER.BBS, at most 129 characters
  bool isPattern = false;  // holds * or ?
};

// Refusals end the run: a drive that does not exist 68, a bad path 64.
NormalizedPath NormalizePath(Services& services, const Text& pathText);

// Name of the first ordinary file matching `path` (wildcards allowed), or
// the empty text. Raises only 64 and 68.
Text FindFirstName(Services& services, const Text& path);

void DeleteFile(Services& services, const Text& path);
void RenameFile(Services& services, const Text& oldPath, const Text& newPath);

// Puts `newPath` in the place of `dataPath` and keeps the old contents as
// `backupPath`, without a moment in which `dataPath` is missing: the new
// file is flushed to disk, the data file is hard-linked to the backup name,
// the new file is renamed over the data file, the directory is flushed. Where
// hard links are not supported: the two renames. A backup name in the way: 58.
void ReplaceKeepingBackup(Services& services, const Text& dataPath, const Text& newPath,
                          const Text& backupPath);

}  // namespace tlv
