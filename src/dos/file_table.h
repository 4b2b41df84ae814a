// The open-file table: one record per open file number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "runtime/text.h"

namespace tlv {

enum class FileMode { Input, Output, Append, Binary };

// Output files collect 16 KiB before they are written: the work file goes
// to the disk in few large writes. A full disk still ends the run with 61,
// at the block that did not fit, or at close for the last one. Larger
// writes did not pay: Linux then caches the file in larger pages, which it
// takes from memory that has lain free longest; where that memory is handed
// back to a virtual machine's host, laying it in again made writing a large
// work file four to seven times slower than in 16 KiB writes.
inline constexpr std::size_t kWriteBufferSize = 16 * 1024;
// An appended line goes to the file in one write, so that lines other
// programs append at the same moment are never split: the buffer holds the
// longest line a text can make.
inline constexpr std::size_t kAppendBufferSize = 64 * 1024;
// Input files are read in larger blocks than 512 bytes: every line comes
// out the same, with far fewer host calls.
inline constexpr std::size_t kReadBufferSize = 64 * 1024;

// A file's buffer. Its bytes are left as they come when it is made, since
// every byte is written before it is read (all reads of a buffer stop at its
// count): a log line opens a file with a 64 KiB buffer, which would otherwise
// be cleared, byte by byte in an unoptimized build, at every line.
struct FileBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t length = 0;

  char* data() { return bytes.get(); }
  const char* data() const { return bytes.get(); }
  std::size_t size() const { return length; }
  char operator[](std::size_t i) const { return bytes[i]; }
  // Makes it `size` bytes long; the bytes held before are not kept.
  void resize(std::size_t size) {
    if (size == length) return;
    bytes = std::make_unique_for_overwrite<char[]>(size);
    length = size;
  }
};

struct OpenFileRecord {
  int number = 0;
  FileMode mode = FileMode::Input;
  int handle = -1;
  bool isDevice = false;
  bool moreData = true;
  bool truncatePending = false;
  bool writeFailed = false;     // buffered output that failed once is not written again
  FileBuffer buffer;            // kWriteBufferSize or kReadBufferSize bytes; none for Binary
  std::size_t bufferCount = 0;  // Input: bytes held; Output, Append: bytes waiting
  std::size_t bufferIndex = 0;  // Input: next byte to hand out
  std::int64_t bytePosition = 0;
  std::int64_t lengthAtOpen = 0;  // the host's size of the file when it was opened
  // Binary: the file's bytes from blockOffset held in `buffer` (bufferCount
  // of them), read ahead of the records that ReadAt asks for.
  std::int64_t blockOffset = 0;
  // Input: the bytes the host has handed over, and whether it reported the
  // end of the file.
  std::int64_t bytesRead = 0;
  bool readToEnd = false;
  // Input: where the byte 26 that ended the readable data is; -1 while none
  // has been met.
  std::int64_t endMark = -1;
  Text path;             // normalized DOS path
  std::string hostPath;  // where it lives on the host ("" for a device)
};

// A file the run keeps for its own update from before it is first changed
// until the end of the run: an exclusive advisory lock on it keeps a second
// run out. Not a numbered file: closing files does not let it go.
struct HeldFile {
  Text path;             // normalized DOS path
  std::string hostPath;  // the file that the name finally names
  int handle = -1;
};

// Where a path text that is opened again and again was found: its
// normalized DOS path and the host directory of its directory part, as the
// drives were then. The file itself is looked up at every open.
struct RememberedPlace {
  Drives drives;
  Text dos;
  std::string hostDirectory;
  // The ordinary file found there under the DOS name's own spelling, the
  // first one the lookup tries: opened straight away while it is there.
  std::string hostFile;
};

struct FileTable {
  std::map<int, OpenFileRecord> open;
  // Path text -> where it was found (see OpenRepeatedFile).
  std::map<Text, RememberedPlace> remembered;
  std::vector<HeldFile> held;
  // Files that are looked up beside another file rather than where their
  // DOS path puts them: normalized DOS path -> host directory.
  std::map<Text, std::string> placedBeside;
};

}  // namespace tlv
