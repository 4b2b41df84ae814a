// Host path bytes and Windows' UTF-16 names, one into the other.
#pragma once

#include <cstddef>
#include <string>

namespace tlv {

// Host path bytes to a Windows name: "/" becomes "\", bytes 128 to 255 their
// code page 437 characters, byte 127 with four hexadecimal digits the UTF-16
// unit they spell, two bytes 127 (or one alone) the character of byte 127.
std::wstring WideFromHostBytes(const std::string& bytes);
// A Windows name to host path bytes, the other way round ("\" becomes "/"):
// every name comes back to the same UTF-16 units.
std::string HostBytesFromWide(const wchar_t* wide, std::size_t size);
std::string HostBytesFromWide(const std::wstring& wide);
// Text that is no path (an argument, the environment) to bytes the same way,
// its backslashes kept.
std::string TextBytesFromWide(const wchar_t* wide, std::size_t size);

}  // namespace tlv
