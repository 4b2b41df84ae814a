// The activity log writer.
//
// WriteLogLine runs in resume-next mode: every statement below is one step,
// wrapped so that a numbered failure (1 to 255) abandons that step alone and
// the next step runs. A value the failed step was to assign keeps what it held
// before; the locals start empty on every call. Internal failures (36864 and
// up) still end the run. Nothing is ever shown.
#include "app/log_writer.h"

#include <new>

#include "app/run_context.h"
#include "app/system_texts.h"
#include "dos/file_access.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

const Text kMonthNames = "  JanFebMarAprMayJunJulAugSepOctNovDec";
const Text kShortTag = "  TlvMnt:  ";
const Text kStandardTag = "TlvMnt  ";
const Text kStatusMark = "+ ";

// Runs one step of the resume-next procedure.
template <typename Step>
void ResumeNextStep(Step&& step) {
  try {
    step();
  } catch (const FatalErrorSignal& failure) {
    if (failure.number() < 1 || failure.number() > 255) throw;
    // The step is abandoned; the failure's number would stay the current
    // error number, which nothing reads.
  } catch (const std::bad_alloc&) {
    // No memory for a text: error 14, abandoned like any numbered failure.
  }
}

Text MonthName(long month) { return MiddleChars(kMonthNames, 3 * month, 3); }

}  // namespace

Text FormatTwoDigits(int n) {
  const long long magnitude = n < 0 ? -static_cast<long long>(n) : n;
  if (n < 0 && magnitude < 10) return Text{'-', static_cast<char>('0' + magnitude)};
  const int lastTwo = static_cast<int>(magnitude % 100);
  return Text{static_cast<char>('0' + lastTwo / 10), static_cast<char>('0' + lastTwo % 10)};
}

Text FormatStamp(RunContext& run) {
  const Text time = TimeText(*run.dos.host);
  const Text date = DateText(*run.dos.host);
  const long hours = NumberFromText(MiddleChars(time, 1, 2));
  const long minutes = NumberFromText(MiddleChars(time, 4, 2));
  const long seconds = NumberFromText(MiddleChars(time, 7, 2));
  const long month = NumberFromText(MiddleChars(date, 1, 2));
  const long day = NumberFromText(MiddleChars(date, 4, 2));
  const long year = NumberFromText(LastChars(date, 2));
  return FormatTwoDigits(static_cast<int>(day)) + " " + MonthName(month) + " " +
         FormatTwoDigits(static_cast<int>(year)) + "  " + FormatTwoDigits(static_cast<int>(hours)) +
         ":" + FormatTwoDigits(static_cast<int>(minutes)) + ":" +
         FormatTwoDigits(static_cast<int>(seconds)) + Text(1, '\0');
}

void WriteLogLine(RunContext& run, const LogSettings& settings, const Text& message) {
  Text line;
  int fileNumber = 0;

  if (settings.shortLogStyle) {
    Text time;
    bool leadingZero = false;
    ResumeNextStep([&] { time = TimeText(*run.dos.host); });
    ResumeNextStep([&] { leadingZero = FirstChars(time, 1) == "0"; });
    if (leadingZero) ResumeNextStep([&] { time[0] = ' '; });
    ResumeNextStep([&] { line = JoinAll({kStatusMark, time, kShortTag, message}); });
  } else {
    Text dayAndMonth;
    Text timeAndSeparator;
    ResumeNextStep([&] { dayAndMonth = FirstChars(FormatStamp(run), 7); });
    ResumeNextStep([&] { timeAndSeparator = MiddleChars(FormatStamp(run), 12); });
    ResumeNextStep([&] {
      line = JoinAll({kStatusMark, dayAndMonth, timeAndSeparator, kStandardTag, message});
    });
  }

  ResumeNextStep([&] { fileNumber = FreeFileNumber(run.dos); });
  ResumeNextStep(
      [&] { OpenRepeatedFile(run.dos, settings.logPath, fileNumber, FileMode::Append); });
  ResumeNextStep([&] { WriteLine(run.dos, fileNumber, line); });
  ResumeNextStep([&] { CloseFile(run.dos, fileNumber); });
}

}  // namespace tlv
