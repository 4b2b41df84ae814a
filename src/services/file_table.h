// The open-file table: one record per open file number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "services/text.h"

namespace tlv {

enum class FileMode { Input, Output, Append, Binary };

struct OpenFileRecord {
  int number = 0;
  FileMode mode = FileMode::Input;
  int handle = -1;
  bool isDevice = false;
  bool moreData = true;
  bool truncatePending = false;
  bool writeFailed = false;  // buffered output that failed once is not written again
  std::array<char, 512> buffer{};
  std::uint16_t bufferCount = 0;
  std::uint16_t bufferIndex = 0;
  std::int64_t bytePosition = 0;
  Text path;             // normalized DOS path
  std::string hostPath;  // where it lives on the host
};

struct FileTable {
  std::map<int, OpenFileRecord> open;
};

}  // namespace tlv
