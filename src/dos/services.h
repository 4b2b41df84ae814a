// Everything the console and file services share for one run.
#pragma once

#include "dos/drives.h"
#include "dos/file_activity.h"
#include "dos/file_table.h"
#include "host/host.h"
#include "host/terminal.h"
#include "screen/screen.h"

namespace tlv {

struct Services {
  Host* host = nullptr;
  Terminal* terminal = nullptr;
  Screen screen;
  Drives drives;
  FileTable files;
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
  // What the file layer was doing when a failure left it, and the lines for
  // standard error.
  FileActivity activity;
  // The exit status of a run that ends through EndRun (0, or 3 when a purge
  // was stopped over its limit).
  int exitStatus = 0;
};

}  // namespace tlv
