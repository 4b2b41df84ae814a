// Reads TALVERIN.CFG of arbitrary bytes and compares the four values it sets
// with the configuration model.
#include <cstdint>
#include <string>

#include "app/config.h"
#include "app/run_state.h"
#include "fuzz_support.h"
#include "support/reference_model.h"

using namespace tlv;

// Expands the input, stores it as TALVERIN.CFG in the shared sandbox, and asks the model what
// reading it should yield.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = fuzz::Expand(std::string(reinterpret_cast<const char*>(data), size));
  test::WriteFile(fuzz::TheWorld() / "TALVERIN.CFG", bytes);
  const model::ConfigResult expected = model::ReadConfiguration(bytes);

  fuzz::Run run;
  RunState state;
  int error = 0;
  bool found = false;
  try {
    found = ReadConfiguration(run.context, state);
  } catch (const FatalErrorSignal& e) {
    // A fatal error becomes its number; any other exception escapes and fails the input.
    error = e.number();
  }
  // Error 5 is expected exactly when the model finds a line that is too long; otherwise no error
  // may occur.
  FUZZ_CHECK(error == (expected.tooLong ? 5 : 0));
  if (error == 0) {
    FUZZ_CHECK(found);
    FUZZ_CHECK(state.log.logPath == expected.logPath);
    FUZZ_CHECK(state.log.shortLogStyle == (expected.shortLogStyle == 1));
    FUZZ_CHECK(state.dataPath == expected.dataPath);
    FUZZ_CHECK(state.userPath == expected.userPath);
    // A successful read must leave no file open.
    FUZZ_CHECK(run.context.dos.files.open.empty());
  }
  return 0;
}
