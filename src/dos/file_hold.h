// Holding the data file for this run's update, and which file an open one
// is.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/text.h"

namespace tlv {

struct DosContext;

// Which file an open file is and how many bytes of it the run has read: the
// whole file when reading met its end.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};
FileIdentity IdentityAsRead(DosContext& dos, int number);

// Keeps the file at `path` for this run's update until the end of the run,
// as a sharing mode that denies others writing would: a second run that asks
// for the same file while this one holds it ends with 70 at once. Where the
// file system has no locks, the run goes on without. A file this run holds
// already is left as it is.
void HoldForUpdate(DosContext& dos, const Text& path);
// HoldForUpdate when `path` names an ordinary file; nothing else, and nothing
// raised, when it names none or cannot be looked up: what becomes of such a
// path is for the operations that use it to say.
void HoldForUpdateIfPresent(DosContext& dos, const Text& path);
// Lets every held file go (the end of the run).
void ReleaseHeldFiles(DosContext& dos);
// Closes the hold on one host file, where the host cannot put another file in
// the place of an open one. A run that takes the hold from then on finds the
// file replaced, or is found out by the check before the swap.
void ReleaseHoldOn(DosContext& dos, const std::string& hostPath);

}  // namespace tlv
