// Text lines through file access: reading TALVERIN.DAT line by line as the
// purge does, and writing the lines to the work file.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_world.h"
#include "services/file_access.h"

namespace {

// Entries written into the generated TALVERIN.DAT; the tree also gets 1000 users.
constexpr std::uint64_t kEntries = 200000;

// The function-local static builds the tree once, at the first benchmark that calls this. Both
// benchmarks share it, and it is destroyed at exit, which removes the directory.
tlvbench::BenchWorld& World() {
  static tlvbench::BenchWorld world(1000, kEntries);
  return world;
}

void BM_ReadLine(benchmark::State& state) {
  tlv::Services& services = World().services;
  // This counts every line read over all iterations, so the items reported are the total lines
  // read.
  std::int64_t lines = 0;
  for (auto _ : state) {
    const int number = tlv::FreeFileNumber(services);
    tlv::OpenFile(services, "C:\\BBS\\TALVERIN.DAT", number, tlv::FileMode::Input);
    do {
      benchmark::DoNotOptimize(tlv::ReadLine(services, number));
      ++lines;
    } while (tlv::AtEnd(services, number) == 0);
    tlv::CloseFile(services, number);
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

void BM_WriteLine(benchmark::State& state) {
  tlv::Services& services = World().services;
  // The lines are read once, before the timed loop, so that only writing is measured.
  std::vector<tlv::Text> lines;
  {
    const int number = tlv::FreeFileNumber(services);
    tlv::OpenFile(services, "C:\\BBS\\TALVERIN.DAT", number, tlv::FileMode::Input);
    do {
      lines.push_back(tlv::ReadLine(services, number));
    } while (tlv::AtEnd(services, number) == 0);
    tlv::CloseFile(services, number);
  }
  for (auto _ : state) {
    const int number = tlv::FreeFileNumber(services);
    tlv::OpenFile(services, "C:\\BBS\\TALVERIN.TMP", number, tlv::FileMode::Output);
    for (const tlv::Text& line : lines) tlv::WriteLine(services, number, line);
    tlv::CloseFile(services, number);
  }
  // Every iteration writes each held line once, so 10 iterations over N lines report 10N items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_WriteLine)->Unit(benchmark::kMillisecond);

}  // namespace
