/*
 * Implements the text operations on byte strings with positions counted from 1: search, first,
 * last and middle characters, upper case, blank trimming and decimal conversion in both
 * directions. A refused argument never comes back as a result; it goes through FatalError with
 * error 5. Join and JoinAll check kMaxTextLength before building anything, and PrintableText
 * escapes control bytes for display.
 */
#include "runtime/text.h"

#include <cstdio>

#include "runtime/failure.h"

namespace tlv {

long Search(const Text& haystack, const Text& needle) {
  // Tested first because find of an empty needle in an empty string gives 0, which would become
  // position 1; this way Search("", "") gives 0.
  if (haystack.empty()) return 0;
  const std::size_t at = haystack.find(needle);
  // The zero-based index plus one: "SMITH" in "JOHN SMITH" is found at index 5, so the result is
  // 6.
  return at == Text::npos ? 0 : static_cast<long>(at) + 1;
}

Text FirstChars(const Text& text, long n) {
  if (n < 0) FatalError(kErrIllegalCall);
  // substr clamps the count to the length, so an n past the end returns the whole text.
  return text.substr(0, static_cast<std::size_t>(n));
}

Text LastChars(const Text& text, long n) {
  if (n < 0) FatalError(kErrIllegalCall);
  const auto count = static_cast<std::size_t>(n);
  // For "ABCDE" and n = 2 the start is 5 - 2 = 3, giving "DE"; an n of the length or more returns
  // the text unchanged.
  return count >= text.size() ? text : text.substr(text.size() - count);
}

Text MiddleChars(const Text& text, long position, long n) {
  if (n < 0 || position < 1) FatalError(kErrIllegalCall);
  const auto start = static_cast<std::size_t>(position - 1);
  // A start past the end gives the empty text rather than the std::out_of_range that substr throws
  // for a start beyond the size.
  if (start >= text.size()) return Text();
  return text.substr(start, static_cast<std::size_t>(n));
}

Text MiddleChars(const Text& text, long position) {
  if (position < 1) FatalError(kErrIllegalCall);
  const auto start = static_cast<std::size_t>(position - 1);
  if (start >= text.size()) return Text();
  return text.substr(start);
}

Text UpperCase(const Text& text) {
  Text out = text;
  for (char& c : out) {
    // Only ASCII a to z move down by 32; bytes above 127 such as 0x82 keep their value.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

Text TrimLeft(const Text& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // An all-blank or empty text has no non-blank byte (npos), so the result is empty.
  return first == Text::npos ? Text() : text.substr(first);
}

Text TrimRight(const Text& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == Text::npos ? Text() : text.substr(0, last + 1);
}

Text DecimalText(long number) {
  Text out(1, number < 0 ? '-' : ' ');
  // Widened to long long before negating, so that the most negative long negates without overflow.
  out.append(std::to_string(number < 0 ? -static_cast<long long>(number) : number));
  return out;
}

long NumberFromText(const Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the value reaches 10^12 further digits are read but ignored, so the product never
    // overflows long long.
    if (value < 1000000000000LL) value = value * 10 + (text[i] - '0');
  }
  return static_cast<long>(negative ? -value : value);
}

Text Join(const Text& a, const Text& b) {
  if (a.size() + b.size() > kMaxTextLength) FatalError(kErrIllegalCall);
  return a + b;
}

Text JoinAll(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  // The total is summed first, so a refusal comes before any allocation and the result is reserved
  // once.
  for (std::string_view part : parts) total += part.size();
  if (total > kMaxTextLength) FatalError(kErrIllegalCall);
  Text out;
  out.reserve(total);
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      char escaped[8];
      // Byte 27, for example, becomes the four characters \033; the 8-byte buffer holds those four
      // and the terminating zero.
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tlv
