// What every fuzz target shares: one sandbox directory per fuzzing process
// (drive C:), a fresh run context for each input, a check that aborts with a
// message, and the expansion that lets short inputs hold very long lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/run_context.h"
#include "app/run_program.h"
#include "dos/file_access.h"
#include "dos/file_hold.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "support/files.h"
#include "support/forwarding_host.h"
#include "support/memory_terminal.h"

namespace tlv::fuzz {

// Fails the input: libFuzzer keeps it as a crash.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Drive C: is a temporary directory; TLV names its root.
struct World {
  test::TempDir dir{test::MemoryBackedBase()};
  test::SandboxHost host{RealHost()};
  World() {
    host.MapDriveC(dir.path());
    host.environment.push_back("TLV=C:");
  }
  std::string operator/(const std::string& name) const { return dir / name; }
};

inline World& TheWorld() {
  static World world;
  return world;
}

// A run context for one input: stream mode into memory, drives from the sandbox.
struct Run {
  test::MemoryTerminal terminal;
  RunContext context;
  Run() {
    context.dos.host = &TheWorld().host;
    context.terminal = &terminal;
    StartRun(context);
  }
  // What the end of a run does with files still open.
  // The end of a run: every file closed and the data file held for the
  // purge let go, so that the next input finds it free.
  void CloseEverything() {
    for (int attempt = 0; attempt < 4; ++attempt) {
      try {
        CloseAll(context.dos);
        break;
      } catch (const FatalErrorSignal&) {
      }
    }
    ReleaseHeldFiles(context.dos);
  }
  ~Run() { CloseEverything(); }
};

// Input bytes to file bytes: 0x1F n b stands for n * 200 copies of b (n from
// 1), 0x1F 0x00 for a single 0x1F. So an input of a few bytes can hold a line
// beyond the 32,767-byte limit. A run of carriage returns stays n long (a
// run of thousands of empty lines only slows the target down), and the file
// stops growing at 128 KiB.
inline std::string Expand(const std::string& in) {
  constexpr std::size_t kMaxSize = 128 * 1024;
  std::string out;
  for (std::size_t i = 0; i < in.size() && out.size() < kMaxSize; ++i) {
    if (in[i] != '\x1f') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 1 >= in.size()) break;
    const auto count = static_cast<unsigned char>(in[i + 1]);
    if (count == 0) {
      out.push_back('\x1f');
      ++i;
      continue;
    }
    if (i + 2 >= in.size()) break;
    const char byte = in[i + 2];
    const std::size_t copies = byte == '\r' ? count : std::size_t{count} * 200;
    out.append(std::min(copies, kMaxSize - out.size()), byte);
    i += 2;
  }
  return out;
}

}  // namespace tlv::fuzz
