// Scanning a USER.BBS of a million 180-byte records, in stream mode and on a
// console (whose terminal output is discarded here), with the real host.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/run_state.h"
#include "app/user_scan.h"
#include "host/posix_host.h"
#include "host/terminal.h"
#include "runtime/failure.h"
#include "runtime/run_program.h"
#include "runtime/services.h"

namespace {

constexpr int kRecords = 1000000;

// Counts what would reach the terminal and throws it away.
class SinkTerminal : public tlv::MemoryTerminal {
 public:
  std::size_t bytes = 0;
  void Write(const char*, std::size_t size) override { bytes += size; }
  std::uint64_t MonotonicMillis() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
};

// A directory holding USER.BBS, made once and removed at exit.
const std::string& UserFileDirectory() {
  static const std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlvmnt-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::string file;
    file.reserve(static_cast<std::size_t>(kRecords) * 180);
    for (int i = 0; i < kRecords; ++i) {
      std::string record = "Caller Number " + std::to_string(i);
      record.resize(180, '\0');
      record[161] = 9;
      file += record;
    }
    std::FILE* out = std::fopen((pattern + "/USER.BBS").c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
      std::abort();
    }
    std::fclose(out);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(UserFileDirectory(), ignored);
    });
    return pattern;
  }();
  return directory;
}

void ScanUsers(benchmark::State& state, bool console) {
  setenv("TLVMNT_DRIVE_C", UserFileDirectory().c_str(), 1);
  std::size_t names = 0;
  for (auto _ : state) {
    SinkTerminal terminal;
    terminal.stdoutIsTerminal = console;
    tlv::Services services;
    services.host = &tlv::RealHost();
    services.terminal = &terminal;
    tlv::RunState run;
    run.userPath = "C:\\USER.BBS";
    const int status = tlv::RunProgram(services, [&](tlv::Services& s) {
      tlv::ScanUserFile(s, run);
      tlv::EndRun();
    });
    if (status != 0) state.SkipWithError("the scan failed");
    names = run.userNames.size();
    benchmark::DoNotOptimize(names);
    state.counters["terminal_MB"] = static_cast<double>(terminal.bytes) / 1e6;
  }
  state.counters["list_MB"] = static_cast<double>(names) / 1e6;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ScanMillionUsersStream(benchmark::State& state) { ScanUsers(state, false); }
void BM_ScanMillionUsersConsole(benchmark::State& state) { ScanUsers(state, true); }
BENCHMARK(BM_ScanMillionUsersStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanMillionUsersConsole)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
