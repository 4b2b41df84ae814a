// Standard output through the real terminal: many small pieces, as a stream
// run writes a long list of names. Standard output goes to /dev/null here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "host/real_host.h"

namespace {

void BM_SmallWritesToStream(benchmark::State& state) {
  const int saved = ::dup(STDOUT_FILENO);
  const int sink = ::open("/dev/null", O_WRONLY);
  ::dup2(sink, STDOUT_FILENO);
  tlv::Terminal& terminal = tlv::RealTerminal();
  const std::string name = "SOME USER NAME\r\n";
  for (auto _ : state) {
    for (int i = 0; i < 1000000; ++i) terminal.Write(name.data(), name.size());
    terminal.Flush();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  ::dup2(saved, STDOUT_FILENO);
  ::close(sink);
  ::close(saved);
}
BENCHMARK(BM_SmallWritesToStream)->Unit(benchmark::kMillisecond);

}  // namespace
