// The program-wide values of one run, owned by the run driver.
#pragma once

#include <cstdint>
#include <functional>

#include "app/log_writer.h"
#include "runtime/text.h"

namespace tlv {

inline const Text kProgramName = "TlvMnt";
// The title the screen design shows beside the program name, byte 0xE1
// (code page 437) included: part of the screen, not the release number that
// --version prints.
inline const Text kVersionText = "v2.00\xE1";

struct RunState {
  Text programName = kProgramName;
  Text versionText = kVersionText;
  LogSettings log;  // logPath and shortLogStyle
  Text dataPath;
  Text userPath;
  // Every user name with its ending byte 0, in file order. Not limited to
  // 32,767 bytes: a list cut short would purge the users left out.
  Text userNames;
  int recordLength = 0;
  bool inVerifiedSection = false;
  bool droppedAny = false;
  int screenRow = 3;
  // A dry run changes no file and logs nothing.
  bool dryRun = false;
  // A not-found stop ends with exit status 4 instead of 0.
  bool strict = false;
  // Whether a lost log line has been told on standard error (once per run).
  bool logLossTold = false;
  // Told of every entry the purge drops (or would drop, in a dry run): its
  // name and its leading field. Empty: nobody asks.
  std::function<void(const Text& name, const Text& leadingField)> onDropped;
  // The most bytes of the data file's lines that the purge holds at a time,
  // a data file up to that long whole; a quarter of it of a longer one
  // (smaller in tests, to reach beyond it with small files).
  std::uint64_t heldLineBytes = std::uint64_t{64} << 20;
};

}  // namespace tlv
