// Purges a TALVERIN.DAT of arbitrary bytes against an arbitrary user-name
// list and compares the data, work and backup files and the log with the
// purge model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "app/purge.h"
#include "app/run_state.h"
#include "fuzz_support.h"
#include "support/reference_model.h"

using namespace tlv;

namespace {

std::string LogLine(bool shortStyle, const std::string& message) {
  // The sandbox clock stands at 09:05:03 on 7 March 1994.
  if (shortStyle) return "+  9:05:03  TlvMnt:  " + message + "\r\n";
  return std::string("+ 07 Mar 09:05:03\0TlvMnt  ", 26) + message + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto flags = input.ConsumeIntegral<std::uint8_t>();
  const bool oldWork = (flags & 1) != 0;
  const bool oldBackup = (flags & 2) != 0;
  const bool shortStyle = (flags & 4) != 0;
  const std::string userNames = input.ConsumeRandomLengthString(4096);
  const std::string dat = fuzz::Expand(input.ConsumeRemainingBytesAsString());

  fuzz::World& world = fuzz::TheWorld();
  const std::string datPath = world / "TALVERIN.DAT";
  const std::string tmpPath = world / "TALVERIN.TMP";
  const std::string bakPath = world / "TALVERIN.BAK";
  const std::string logPath = world / "BBS.LOG";
  const std::string oldBak = "old backup\r\n";
  std::filesystem::remove(logPath);
  std::filesystem::remove(tmpPath);
  std::filesystem::remove(bakPath);
  test::WriteFile(datPath, dat);
  if (oldWork) test::WriteFile(tmpPath, "old work\r\n");
  if (oldBackup) test::WriteFile(bakPath, oldBak);

  const model::PurgeResult expected = model::Purge(dat, userNames);

  fuzz::Run run;
  RunState state;
  state.dataPath = "C:\\TALVERIN.DAT";
  state.userNames = userNames;
  state.log.logPath = "C:\\BBS.LOG";
  state.log.shortLogStyle = shortStyle;
  int error = 0;
  try {
    PurgeDataFile(run.context, state);
  } catch (const FatalErrorSignal& e) {
    error = e.number();
  }
  if (error == 0) FUZZ_CHECK(run.context.dos.files.open.empty());
  run.CloseEverything();

  const auto datAfter = test::ReadFile(datPath);
  const auto tmpAfter = test::ReadFile(tmpPath);
  const auto bakAfter = test::ReadFile(bakPath);
  std::string expectedLog;
  for (const std::string& message : expected.logMessages)
    expectedLog += LogLine(shortStyle, message);

  if (expected.tooLong) {
    // The run ends at the long line: the data file and the backup as they
    // were, the work file holding what was written before.
    FUZZ_CHECK(error == 5);
    FUZZ_CHECK(datAfter == dat);
    FUZZ_CHECK(tmpAfter == expected.work);
    FUZZ_CHECK(oldBackup ? bakAfter == oldBak : !bakAfter);
  } else if (expected.droppedAny() && expected.textAfterEndMark) {
    // Text after a DOS end mark is never lost: the run stops before the
    // swap, with the data file and the backup as they were and no work file.
    FUZZ_CHECK(error == 5);
    FUZZ_CHECK(datAfter == dat);
    FUZZ_CHECK(!tmpAfter);
    FUZZ_CHECK(oldBackup ? bakAfter == oldBak : !bakAfter);
  } else if (expected.droppedAny()) {
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(datAfter == expected.work);
    FUZZ_CHECK(bakAfter == dat);
    FUZZ_CHECK(!tmpAfter);
  } else {
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(datAfter == dat);
    FUZZ_CHECK(oldBackup ? bakAfter == oldBak : !bakAfter);
    FUZZ_CHECK(!tmpAfter);
  }
  FUZZ_CHECK(test::ReadFile(logPath).value_or("") == expectedLog);
  FUZZ_CHECK(state.droppedAny == expected.droppedAny());
  return 0;
}
