// The program's start-up screen, which several tests draw or expect whole:
// the screen calls that draw it, the rows they leave, and the bytes stream
// mode prints for it. The driver's own test holds the program to these.
#pragma once

#include <string>

#include "screen/screen.h"

namespace tlv::test {

// The title row, white on blue: the name and version from column 4, the
// title from 28, the author from 60.
inline std::string StartupTitleRow() {
  std::string row(80, ' ');
  row.replace(3, 13, "TlvMnt v2.00\xE1");
  row.replace(27, 25, "Talverin Data Maintenance");
  row.replace(59, 17, "By: Dorn Vellacky");
  return row;
}
inline constexpr int kStartupTitleAttribute = 0x1F;  // white on blue

// The status line on row 3 from column 5, white on black; the cursor is left
// at its end (row 3, column 30).
inline const std::string kStartupStatus = "LOADING TALVERIN.CFG FILE";
inline constexpr int kStartupStatusAttribute = 0x0F;  // white on black

// Draws the start-up screen with the calls the program makes.
inline void DrawStartup(Screen& s) {
  ClearScreen(s);
  Locate(s, 1, 1);
  SetColor(s, 15, 1);
  PrintText(s, std::string(80, ' '));
  Locate(s, 1, 4);
  PrintText(s, "TlvMnt v2.00\xE1");
  TabTo(s, 28);
  PrintText(s, "Talverin Data Maintenance");
  TabTo(s, 60);
  PrintLine(s, "By: Dorn Vellacky");
  Locate(s, 3, 5);
  SetColor(s, 15, 0);
  PrintText(s, kStartupStatus);
}

// What stream mode prints for it: the title row, then the status line, with
// the cursor left at its end.
inline const std::string kStartupStream =
    std::string(80, ' ') + "\r\nTlvMnt v2.00\xE1" + std::string(14, ' ') +
    "Talverin Data Maintenance" + std::string(7, ' ') + "By: Dorn Vellacky\r\n" + kStartupStatus;

// The stop that follows it when there is no TALVERIN.CFG.
inline const std::string kConfigNotFoundStop = "\a *  TALVERIN.CFG NOT FOUND  * \r\n";

}  // namespace tlv::test
