// A terminal that keeps what is written: for the tests, the benchmarks and
// the fuzz targets, and for stream mode runs inside a test program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/terminal.h"

namespace tlv::test {

class MemoryTerminal : public Terminal {
 public:
  bool stdoutIsTerminal = false;
  bool stdinIsTerminal = false;
  std::string output;
  std::string errors;  // standard error
  int keysAwaited = 0;
  int flushes = 0;
  bool interruptsIgnored = false;
  std::uint64_t millis = 0;
  int endingSignal = 0;  // a signal that told the run to end
  int columns = 0;       // the window's size; 0: not known
  int rows = 0;
  bool placesCursor = true;  // false: TERM=dumb or no TERM

  bool StdoutIsTerminal() override { return stdoutIsTerminal; }
  bool StdinIsTerminal() override { return stdinIsTerminal; }
  bool PlacesCursor() override { return placesCursor; }
  bool WindowSize(int& c, int& r) override {
    c = columns;
    r = rows;
    return columns > 0 && rows > 0;
  }
  void Write(const char* data, std::size_t size) override { output.append(data, size); }
  void Flush() override { ++flushes; }
  void WriteError(const char* data, std::size_t size) override { errors.append(data, size); }
  void IgnoreInterrupts() override { interruptsIgnored = true; }
  void RestoreInterrupts() override { interruptsIgnored = false; }
  int EndingSignal() override { return endingSignal; }
  void AwaitKey() override { ++keysAwaited; }
  std::uint64_t MonotonicMillis() override { return millis; }
};

}  // namespace tlv::test
