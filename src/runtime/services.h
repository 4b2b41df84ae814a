// Everything the console and file services share for one run.
#pragma once

#include "dos/drives.h"
#include "dos/file_table.h"
#include "host/host.h"
#include "screen/screen.h"
#include "host/terminal.h"

namespace tlv {

struct Services {
  Host* host = nullptr;
  Terminal* terminal = nullptr;
  Screen screen;
  Drives drives;
  FileTable files;
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
};

}  // namespace tlv
