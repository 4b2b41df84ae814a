// Stream mode as a run to /dev/null meets it: for every user the scan's
// status field (36 blanks, then the name), for every entry the purge's
// (50 blanks, white, then the name), through the real terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/real_host.h"
#include "screen/screen.h"
#include "support/bbs_builder.h"

namespace {

// Standard output to /dev/null while it lives.
class OutputToNull {
 public:
  OutputToNull() : saved_(::dup(STDOUT_FILENO)), sink_(::open("/dev/null", O_WRONLY)) {
    ::dup2(sink_, STDOUT_FILENO);
  }
  ~OutputToNull() {
    tlv::RealTerminal().Flush();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(sink_);
    ::close(saved_);
  }
  OutputToNull(const OutputToNull&) = delete;
  OutputToNull& operator=(const OutputToNull&) = delete;

 private:
  int saved_;
  int sink_;
};

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = tlv::test::MakeNames(100000, 0, 5).users;
    for (std::string& name : list) name += '\0';  // the scan shows the ending byte 0 too
    return list;
  }();
  return names;
}

void BM_StreamScanStatus(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  const std::string blanks(36, ' ');
  OutputToNull null;
  tlv::Screen screen;
  tlv::StartScreen(screen, &tlv::RealTerminal(), true);
  std::size_t i = 0;
  for (auto _ : state) {
    tlv::Locate(screen, 3, 24);
    tlv::PrintText(screen, blanks);
    tlv::Locate(screen, 3, 24);
    tlv::PrintText(screen, names[i++ % names.size()]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StreamScanStatus);

void BM_StreamPurgeStatus(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  const std::string blanks(50, ' ');
  OutputToNull null;
  tlv::Screen screen;
  tlv::StartScreen(screen, &tlv::RealTerminal(), true);
  std::size_t i = 0;
  for (auto _ : state) {
    tlv::Locate(screen, 3, 28);
    tlv::PrintText(screen, blanks);
    tlv::SetColor(screen, 15, 0);
    tlv::Locate(screen, 3, 28);
    const std::string& name = names[i++ % names.size()];
    tlv::PrintText(screen, std::string(name.data(), name.size() - 1));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StreamPurgeStatus);

}  // namespace
