// Reads a file of arbitrary bytes line by line, as the configuration and the
// data file are read, and compares every line with the line framing model.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/reference_model.h"

using namespace tlv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::Expand(std::string(reinterpret_cast<const char*>(data), size));
  test::WriteFile(fuzz::TheWorld() / "LINES.TXT", bytes);
  const model::Lines expected = model::ReadLines(bytes);

  fuzz::Run run;
  std::vector<std::string> lines;
  int error = 0;
  int number = 0;
  try {
    number = FreeFileNumber(run.context.dos);
    OpenFile(run.context.dos, "C:\\LINES.TXT", number, FileMode::Input);
    while (AtEnd(run.context.dos, number) == 0) lines.push_back(ReadLine(run.context.dos, number));
  } catch (const FatalErrorSignal& e) {
    error = e.number();
  }
  FUZZ_CHECK(lines == expected.lines);
  FUZZ_CHECK(error == (expected.tooLong ? 5 : 0));
  if (error == 0) {
    // At the end AtEnd stays true and a further read is refused with 62.
    FUZZ_CHECK(AtEnd(run.context.dos, number) == -1);
    try {
      ReadLine(run.context.dos, number);
      FUZZ_CHECK(false);
    } catch (const FatalErrorSignal& e) {
      FUZZ_CHECK(e.number() == 62);
    }
  }
  run.CloseEverything();
  FUZZ_CHECK(run.context.dos.files.open.empty());
  return 0;
}
