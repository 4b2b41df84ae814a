// Scanning a USER.BBS of a million 180-byte records, in stream mode and on a
// console (whose terminal output is discarded here), with the real host.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "app/run_context.h"
#include "app/run_program.h"
#include "app/run_state.h"
#include "app/user_scan.h"
#include "host/real_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "support/bbs_builder.h"
#include "support/files.h"
#include "support/memory_terminal.h"

namespace {

// Records in the generated USER.BBS.
constexpr int kRecords = 1000000;

// Counts what would reach the terminal and throws it away.
class SinkTerminal : public tlv::test::MemoryTerminal {
 public:
  // Total size of all writes that would have reached the terminal.
  std::size_t bytes = 0;
  void Write(const char*, std::size_t size) override { bytes += size; }
  // Reads the real steady clock instead of the memory terminal's, so the scan sees wall-clock time
  // pass.
  std::uint64_t MonotonicMillis() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

// A directory holding USER.BBS, made once and removed at exit.
const std::string& UserFileDirectory() {
  // Made on the first call and destroyed at exit.
  static const tlv::test::TempDir directory;
  // Static initialization runs this lambda once: it builds a million records in one reserved
  // buffer of kRecords times kUserRecordSize bytes and writes them as USER.BBS.
  static const bool written = [] {
    std::string file;
    file.reserve(static_cast<std::size_t>(kRecords) * tlv::test::kUserRecordSize);
    for (int i = 0; i < kRecords; ++i) {
      file += tlv::test::UserRecord("Caller Number " + std::to_string(i));
    }
    tlv::test::WriteFile(directory / "USER.BBS", file);
    return true;
  }();
  // The flag matters only for the write its initializer performs; the cast just marks it as used.
  static_cast<void>(written);
  return directory.path();
}

void ScanUsers(benchmark::State& state, bool console) {
  // Sets drive C: to the directory on each call, overwriting any earlier value.
  setenv("TLVMNT_DRIVE_C", UserFileDirectory().c_str(), 1);
  std::size_t names = 0;
  for (auto _ : state) {
    SinkTerminal terminal;
    // Whether standard output counts as a terminal chooses between console and stream mode.
    terminal.stdoutIsTerminal = console;
    tlv::RunContext context;
    context.dos.host = &tlv::RealHost();
    context.terminal = &terminal;
    tlv::RunState run;
    run.userPath = "C:\\USER.BBS";
    const int status = tlv::RunProgram(context, [&](tlv::RunContext& s) {
      tlv::ScanUserFile(s, run);
      return 0;
    });
    // A nonzero status from RunProgram marks the benchmark as failed instead of timing a broken
    // scan.
    if (status != 0) state.SkipWithError("the scan failed");
    names = run.userNames.size();
    benchmark::DoNotOptimize(names);
    // This is overwritten in every iteration, so only the last run's byte count survives.
    state.counters["terminal_MB"] = static_cast<double>(terminal.bytes) / 1e6;
  }
  // names is the size of the user-name list from the last iteration, reported in millions.
  state.counters["list_MB"] = static_cast<double>(names) / 1e6;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ScanMillionUsersStream(benchmark::State& state) { ScanUsers(state, false); }
void BM_ScanMillionUsersConsole(benchmark::State& state) { ScanUsers(state, true); }
// Each run scans a million records, so the count is fixed at three iterations.
BENCHMARK(BM_ScanMillionUsersStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanMillionUsersConsole)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
