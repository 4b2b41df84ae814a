// What one run keeps beside the file layer: the terminal and the screen it
// draws on, whether a person is at the console, and the operator's options.
#pragma once

#include "app/options.h"
#include "dos/dos_context.h"
#include "host/terminal.h"
#include "screen/screen.h"

namespace tlv {

struct RunContext {
  DosContext dos;
  Terminal* terminal = nullptr;
  Screen screen;
  bool stdinIsConsole = false;
  bool stdoutIsConsole = false;
  RunOptions options;
};

}  // namespace tlv
