// Scans a USER.BBS of arbitrary bytes and compares the user-name list and the
// record length with the user-file model; a damaged file must be refused.
#include <cstdint>
#include <string>

#include "app/run_state.h"
#include "app/user_scan.h"
#include "fuzz_support.h"
#include "support/reference_model.h"

using namespace tlv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  test::WriteFile(fuzz::TheWorld() / "USER.BBS", bytes);
  const model::ScanResult expected = model::ScanUsers(bytes);

  fuzz::Run run;
  RunState state;
  state.userPath = "C:\\USER.BBS";
  bool scanned = false;
  try {
    scanned = ScanUserFile(run.context, state);
  } catch (const FatalErrorSignal& e) {
    std::fprintf(stderr, "unexpected error %d\n", e.number());
    FUZZ_CHECK(false);
  }
  FUZZ_CHECK(scanned == !expected.damaged);
  if (scanned) {
    FUZZ_CHECK(state.recordLength == expected.recordLength);
    FUZZ_CHECK(state.userNames == expected.userNames);
  }
  FUZZ_CHECK(run.context.dos.files.open.empty());
  FUZZ_CHECK(*test::ReadFile(fuzz::TheWorld() / "USER.BBS") == bytes);
  return 0;
}
