// Everything the console and file services share for one run.
#pragma once

#include "services/drives.h"
#include "services/file_table.h"
#include "services/host.h"
#include "services/screen.h"
#include "services/terminal.h"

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
