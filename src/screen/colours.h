// The 16 colours of the PC text screen by name, as SetColor takes them.
// Foregrounds may be any of the 16 (16 more makes them blink); backgrounds
// show only the first eight, dark grey to white showing as black to light
// grey.
#pragma once

namespace tlv {

enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

}  // namespace tlv
