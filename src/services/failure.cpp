/*
 * Turns failures into control flow and into report text: FatalError and EndRun throw signal
 * objects for RunProgram to catch, and ErrorText and FailureReport build the bytes of the report
 * line.
 */
#include "services/failure.h"

#include <cstdio>

namespace tlv {

void FatalError(ErrorNumber number) { throw FatalErrorSignal(number); }

void EndRun() { throw EndRunSignal(); }

namespace {

bool HasReportText(ErrorNumber n) {
  switch (n) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11:
    case 13: case 14: case 16: case 19: case 20: case 24: case 25: case 27:
    case 40: case 50: case 51: case 52: case 53: case 54: case 55: case 56:
    case 57: case 58: case 59: case 61: case 62: case 63: case 64: case 67:
    case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 75:
    case 76: case 80:
      return true;
    default:
      return false;
  }
}

}  // namespace

Text ErrorText(ErrorNumber number) {
  if (number >= kErrInternal) return "Internal error";
  // Only listed numbers get a numbered text, and every listed number is below 100, so two digits
  // suffice: 5 gives "Error 05 occurred".
  if (number >= 1 && number <= 255 && HasReportText(number)) {
    Text text = "Error 00 occurred";
    text[6] = static_cast<char>('0' + number / 10);
    text[7] = static_cast<char>('0' + number % 10);
    return text;
  }
  return "Unprintable error";
}

Text FailureReport(ErrorNumber number, std::uint32_t address) {
  char place[16];
  // Each 16-bit half is printed as four hex digits: 0x1A2B3C4D gives 1A2B:3C4D.
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFFu));
  return "\r\n" + ErrorText(number) + " in line 0 of module TLVMNT   at address " + place +
         "\r\n";
}

}  // namespace tlv
