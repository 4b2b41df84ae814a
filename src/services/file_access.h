// File access by file number: text lines, byte blocks at positions, appends.
#pragma once

#include <cstdint>

#include "services/file_table.h"
#include "services/text.h"

namespace tlv {

struct Services;

int FreeFileNumber(Services& services);
void OpenFile(Services& services, const Text& path, int number, FileMode mode);
Text ReadLine(Services& services, int number);
// -1 at the end, else 0.
int AtEnd(Services& services, int number);
// Reads text.size() bytes at `position` (1 is the first byte) into `text`.
void ReadAt(Services& services, int number, std::int32_t position, Text& text);
void WriteLine(Services& services, int number, const Text& text);
void CloseFile(Services& services, int number);
void CloseAll(Services& services);

}  // namespace tlv
