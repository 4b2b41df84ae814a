// Dropping the superuser's rights for those of the configuration's owner.
#pragma once

namespace tlv {

struct DosContext;

// Started by the superuser, the run takes on the rights of whoever can
// change the open file `number` (its configuration): the file's owner or,
// where that is the superuser, the owner of the directory the file's name
// is in. When both are the superuser, nothing changes. Called before a byte
// of the file is read.
void TakeRightsOfOwner(DosContext& dos, int number);

}  // namespace tlv
