// File access by file number: text lines, byte blocks at positions, appends.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/file_table.h"
#include "services/text.h"

namespace tlv {

struct Services;

int FreeFileNumber(Services& services);
void OpenFile(Services& services, const Text& path, int number, FileMode mode);
Text ReadLine(Services& services, int number);
// The next line of an Input file when the read buffer already holds all of
// it up to a carriage return, without using anything up and without a host
// call; false otherwise (and for any other file). The view lasts until the
// next operation on the file. For looking ahead only: the line itself is
// ReadLine's.
bool PeekBufferedLine(Services& services, int number, std::string_view* line);
// -1 at the end, else 0.
int AtEnd(Services& services, int number);
// Reads text.size() bytes at `position` (1 is the first byte) into `text`.
void ReadAt(Services& services, int number, std::int32_t position, Text& text);
void WriteLine(Services& services, int number, const Text& text);
void CloseFile(Services& services, int number);
void CloseAll(Services& services);

}  // namespace tlv
