// Reading and writing text files of many lines through file access.
#include <benchmark/benchmark.h>

#include <string>

#include "dos/file_access.h"
#include "support/file_world.h"

namespace {

using tlv::FileMode;
using tlv::test::FileWorld;

// Repeats one fixed line count times, each copy ending in CR LF; the reserve is exactly count
// times the line length plus two, so appending never reallocates.
std::string ManyLines(int count) {
  std::string bytes;
  const std::string line = "555-555-1212 JOHN SMITH                          some more text";
  bytes.reserve(static_cast<std::size_t>(count) * (line.size() + 2));
  for (int i = 0; i < count; ++i) bytes += line + "\r\n";
  return bytes;
}

// Each iteration opens, reads to the end and closes the same file. The loop reads before it tests,
// and AtEnd returning 0 means more remains.
void BM_ReadLineMillion(benchmark::State& state) {
  FileWorld w;
  w.dos.host = &tlv::RealHost();  // C: stays the temporary directory
  w.dir.Write("TALVERIN.DAT", ManyLines(1000000));
  for (auto _ : state) {
    // A free number is asked for in each iteration because the previous iteration closed its file.
    int n = tlv::FreeFileNumber(w.dos);
    tlv::OpenFile(w.dos, "TALVERIN.DAT", n, FileMode::Input);
    std::size_t total = 0;
    do {
      total += tlv::ReadLine(w.dos, n).size();
    } while (tlv::AtEnd(w.dos, n) == 0);
    tlv::CloseFile(w.dos, n);
    // Keeping total live stops the line reads from being optimized away.
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadLineMillion)->Unit(benchmark::kMillisecond);

// Each iteration opens TALVERIN.TMP for output again and writes a million copies of the fixed line
// without a CR LF of its own.
void BM_WriteLineMillion(benchmark::State& state) {
  FileWorld w;
  w.dos.host = &tlv::RealHost();
  const std::string line = "555-555-1212 JOHN SMITH                          some more text";
  for (auto _ : state) {
    int n = tlv::FreeFileNumber(w.dos);
    tlv::OpenFile(w.dos, "TALVERIN.TMP", n, FileMode::Output);
    for (int i = 0; i < 1000000; ++i) tlv::WriteLine(w.dos, n, line);
    tlv::CloseFile(w.dos, n);
  }
}
BENCHMARK(BM_WriteLineMillion)->Unit(benchmark::kMillisecond);

}  // namespace
