// Showing names as the user scan does: Locate (3, 24), 36 blanks, Locate
// (3, 24), the name with its ending byte 0; a million names per iteration.
// Console mode (model and renderer, the terminal's bytes discarded) against
// stream mode (the bytes discarded).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/terminal.h"
#include "screen/screen.h"

namespace {

constexpr int kNames = 1000000;

// Discards what is written; its clock moves on by one millisecond every
// `readingsPerMilli` readings.
class SinkTerminal : public tlv::Terminal {
 public:
  explicit SinkTerminal(std::uint64_t readingsPerMilli) : readingsPerMilli_(readingsPerMilli) {}
  std::uint64_t bytes = 0;
  std::uint64_t readings = 0;

  bool StdoutIsTerminal() override { return true; }
  bool StdinIsTerminal() override { return true; }
  void Write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
  void Flush() override {}
  void IgnoreInterrupts() override {}
  void RestoreInterrupts() override {}
  void AwaitKey() override {}
  std::uint64_t MonotonicMillis() override { return ++readings / readingsPerMilli_; }

 private:
  std::uint64_t readingsPerMilli_;
};

std::vector<tlv::Text> Names() {
  std::vector<tlv::Text> names;
  for (int i = 0; i < 1024; ++i) {
    names.push_back("USER NAME NUMBER " + std::to_string(i * 7919) + tlv::Text(1, '\0'));
  }
  return names;
}

void ShowNames(benchmark::State& state, bool streamMode, std::uint64_t readingsPerMilli) {
  const std::vector<tlv::Text> names = Names();
  const tlv::Text blanks(36, ' ');
  SinkTerminal terminal(readingsPerMilli);
  std::uint64_t frames = 0;
  for (auto _ : state) {
    tlv::Screen screen;
    tlv::StartScreen(screen, &terminal, streamMode);
    tlv::ClearScreen(screen);
    for (int i = 0; i < kNames; ++i) {
      tlv::Locate(screen, 3, 24);
      tlv::PrintText(screen, blanks);
      tlv::Locate(screen, 3, 24);
      tlv::PrintText(screen, names[static_cast<std::size_t>(i) & 1023]);
    }
    tlv::FinishScreen(screen);
    frames += screen.renderer.frames;
  }
  state.SetItemsProcessed(state.iterations() * kNames);
  state.counters["terminal_bytes_per_run"] =
      static_cast<double>(terminal.bytes) / static_cast<double>(state.iterations());
  state.counters["frames_per_run"] =
      static_cast<double>(frames) / static_cast<double>(state.iterations());
}

// About a microsecond per clock reading, two readings per name: the million
// names take two seconds of clock, 50 frames.
void BM_ScanNamesConsole(benchmark::State& state) { ShowNames(state, false, 1000); }
// A clock that moves on a whole millisecond at every reading: a frame every
// 40 readings, the renderer's worst case.
void BM_ScanNamesConsoleSlowClock(benchmark::State& state) { ShowNames(state, false, 1); }
void BM_ScanNamesStream(benchmark::State& state) { ShowNames(state, true, 1000); }

BENCHMARK(BM_ScanNamesConsole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNamesConsoleSlowClock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanNamesStream)->Unit(benchmark::kMillisecond);

}  // namespace
