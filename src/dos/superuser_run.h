// What a run that stays the superuser checks before it touches a file.
#pragma once

#include <vector>

#include "runtime/text.h"

namespace tlv {

struct DosContext;

// Started by the superuser with a configuration that the superuser owns (in
// a directory the superuser owns), the run keeps the superuser's rights. It
// must then never act where another user can change the names: a symbolic
// link planted in such a directory would make it create, cut down, append
// to or copy into its output a file that user may not touch.
//
// Checks the directory of each of `paths` (DOS file paths) and, for one that
// is a symbolic link, the directory of the file it finally names. Each must
// belong to the superuser and be writable by nobody else (no group or other
// write bit, sticky or not); else the run ends with 70, the line on standard
// error naming the directory, its owner and the remedy. Nothing is checked
// for a run that is not the superuser's. Empty paths, devices and paths that
// cannot be looked up are passed over: the operations on them fail in their
// own way later.
void CheckDirectoriesOfSuperuserRun(DosContext& dos, const std::vector<Text>& paths);

}  // namespace tlv
