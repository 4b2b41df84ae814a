// The crash-safe replacement of a file with a backup kept.
#pragma once

#include "runtime/text.h"

namespace tlv {

struct DosContext;

struct FileIdentity;

// Puts `newPath` in the place of `dataPath` and keeps the old contents as
// `backupPath`, without a moment in which `dataPath` is missing: the new
// file gets the old one's owner, group and permissions and is flushed to
// disk, the data file is hard-linked to the backup name, the new file is
// renamed over the data file, the directory is flushed. Where hard links are
// not supported: the two renames. A backup name in the way: 58.
//
// A data file that is a symbolic link stays one: the file it finally names
// is replaced (the new file must lie beside it, see PlaceBesideFinalFile),
// and the backup beside the link's name is a hard link to the old file or,
// where none can be made, a copy flushed to disk before the swap.
//
// A data file that is no longer the one the run read (`asRead`: another
// program changed it) is not replaced: the new file is deleted and the run
// ends with 70.
void ReplaceKeepingBackup(DosContext& dos, const Text& dataPath, const Text& newPath,
                          const Text& backupPath, const FileIdentity& asRead);

// Whether the file at `path` is still the one the run read, to its last byte.
bool IsUnchangedSinceRead(DosContext& dos, const Text& path, const FileIdentity& asRead);

// When the file at `path` is a symbolic link (or a chain of them), the file
// `besidePath` is from now on looked up, created and deleted in the
// directory of the file the link finally names, so that it can take that
// file's place in one rename.
void PlaceBesideFinalFile(DosContext& dos, const Text& path, const Text& besidePath);

}  // namespace tlv
