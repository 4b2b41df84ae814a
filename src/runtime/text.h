// Text operations: byte strings in the PC character set, positions from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tlv {

// A text is a byte string; it may hold any byte, byte 0 included.
using Text = std::string;

// The longest text the program's own texts may grow to.
inline constexpr std::size_t kMaxTextLength = 32767;

// Position of the leftmost occurrence of `needle` in `haystack`, counted from
// 1; 0 if there is none. The empty needle is found at 1 of any non-empty
// haystack; nothing is found in an empty haystack.
long Search(const Text& haystack, const Text& needle);

// First n, last n, n from position p. Negative n or p below 1: error 5.
Text FirstChars(const Text& text, long n);
Text LastChars(const Text& text, long n);
Text MiddleChars(const Text& text, long position, long n);
// From position p to the end.
Text MiddleChars(const Text& text, long position);

// Only a to z change.
Text UpperCase(const Text& text);

// Blanks (byte 32) only; tabs and byte 0 stay.
Text TrimLeft(const Text& text);
Text TrimRight(const Text& text);

// A blank before a number of 0 or more, a minus sign before a negative one.
Text DecimalText(long number);

// Skips blanks, tabs and line feeds, then an optional sign and digits.
long NumberFromText(const Text& text);

// a + b; a result of 32,768 bytes or more is refused with error 5.
Text Join(const Text& a, const Text& b);
// The parts one after the other, refused like Join when the whole would be
// 32,768 bytes or more. The same as joining them two at a time from the left:
// since no part is shorter than nothing, a joined part way would only be too
// long when the whole is.
Text JoinAll(std::initializer_list<std::string_view> parts);

// Bytes below 32 and 127 as \ooo, so that no name reaches a terminal as a
// control sequence.
std::string PrintableText(const std::string& text);

}  // namespace tlv
