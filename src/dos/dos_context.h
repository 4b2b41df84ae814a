// What the file layer keeps for one run: the host it works through, the
// drives, the open files and what a failure left for standard error.
#pragma once

#include "dos/drives.h"
#include "dos/file_activity.h"
#include "dos/file_table.h"
#include "host/host.h"

namespace tlv {

struct DosContext {
  Host* host = nullptr;
  Drives drives;
  FileTable files;
  // What the file layer was doing when a failure left it, and the lines for
  // standard error.
  FileActivity activity;
};

}  // namespace tlv
