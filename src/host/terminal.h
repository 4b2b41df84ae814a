// The seam to the process's standard streams and its controlling terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tlv {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Whether standard output / standard input is a terminal (the console).
  virtual bool StdoutIsTerminal() = 0;
  virtual bool StdinIsTerminal() = 0;

  // The size of the terminal that standard output is, in columns and rows;
  // false when it is not known (then it is taken to fit the screen).
  virtual bool WindowSize(int& columns, int& rows) {
    static_cast<void>(columns);
    static_cast<void>(rows);
    return false;
  }

  // Whether the terminal on standard output can place the cursor: not so
  // for TERM=dumb or no TERM at all.
  virtual bool PlacesCursor() { return true; }

  // Standard output. Failures are ignored. Output may be buffered until
  // Flush, which every end of the run calls.
  virtual void Write(const char* data, std::size_t size) = 0;
  virtual void Flush() = 0;

  // Standard error: the program's own lines, written at the end of the run.
  // Failures are ignored.
  virtual void WriteError(const char* data, std::size_t size) {
    static_cast<void>(data);
    static_cast<void>(size);
  }

  // Ctrl+C and Ctrl+Break (SIGINT, SIGQUIT) have no effect from
  // IgnoreInterrupts until RestoreInterrupts.
  virtual void IgnoreInterrupts() = 0;
  virtual void RestoreInterrupts() = 0;

  // The signal that told the run to end since IgnoreInterrupts: SIGTERM or
  // SIGHUP (on Windows Ctrl+Break and a closed console count as SIGTERM); 0
  // when none came. The run ends at a point where it can end cleanly, and
  // until then nothing else happens on its account.
  virtual int EndingSignal() { return 0; }

  // The prompt's key: a short pause, type-ahead discarded, one key read
  // without echo (raw mode), whatever else waits discarded. A signal that
  // tells the run to end stops the wait.
  virtual void AwaitKey() = 0;

  // Milliseconds of a monotonic clock, for pacing screen updates.
  virtual std::uint64_t MonotonicMillis() = 0;
};

}  // namespace tlv
