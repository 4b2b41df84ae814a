// Host paths on Windows: the program's bytes (code page 437, "/" or "\"
// between the names, a drive letter in front) become Windows' UTF-16 names
// here and nowhere else, and the names Windows gives back become code page
// 437 bytes again. A character that code page 437 does not have (or has
// only among the symbols of bytes 1 to 31 and 127) comes through as byte 127
// and its four hexadecimal digits, byte 127 itself as two bytes 127, so that
// every host name goes back to Windows as it was and never equals a DOS
// name.
#include "host/windows_names.h"

#include <cstdint>

#include "lib/code_page_437.h"

namespace tlv {

namespace {

constexpr char kEscape = '\x7F';
constexpr char32_t kHouse = 0x2302;  // the character of byte 127

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::wstring WideFromHostBytes(const std::string& bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (bytes[i] == kEscape) {
      if (i + 1 < bytes.size() && bytes[i + 1] == kEscape) {
        wide += static_cast<wchar_t>(kHouse);
        ++i;
        continue;
      }
      if (i + 4 < bytes.size()) {
        unsigned unit = 0;
        bool hex = true;
        for (std::size_t k = 1; k <= 4 && hex; ++k) {
          const int digit = HexDigit(bytes[i + k]);
          hex = digit >= 0;
          unit = unit << 4 | static_cast<unsigned>(digit);
        }
        if (hex) {
          wide += static_cast<wchar_t>(unit);
          i += 4;
          continue;
        }
      }
      wide += static_cast<wchar_t>(kHouse);
      continue;
    }
    if (byte == '/') {
      wide += L'\\';
    } else if (byte < 0x80) {
      wide += static_cast<wchar_t>(byte);
    } else {
      wide += static_cast<wchar_t>(CodePage437Char(byte));
    }
  }
  return wide;
}

std::string TextBytesFromWide(const wchar_t* wide, std::size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(wide[i]));
    if (unit < 0x7F) {
      bytes += static_cast<char>(unit);
      continue;
    }
    if (unit == kHouse) {
      bytes.append(2, kEscape);
      continue;
    }
    const int byte = CodePage437Byte(unit);
    if (byte >= 0x80) {
      bytes += static_cast<char>(byte);
      continue;
    }
    bytes += kEscape;
    for (int shift = 12; shift >= 0; shift -= 4) bytes += kHex[unit >> shift & 0xF];
  }
  return bytes;
}

std::string HostBytesFromWide(const wchar_t* wide, std::size_t size) {
  std::string bytes = TextBytesFromWide(wide, size);
  for (char& c : bytes) {
    if (c == '\\') c = '/';
  }
  return bytes;
}

std::string HostBytesFromWide(const std::wstring& wide) {
  return HostBytesFromWide(wide.data(), wide.size());
}

}  // namespace tlv
