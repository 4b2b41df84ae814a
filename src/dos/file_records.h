// What the operations on numbered files share inside the file layer: the
// bytes that end lines, the record of a file number, the numbers of failed
// transfers, whole reads at a position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/file_table.h"
#include "host/host.h"
#include "runtime/failure.h"

namespace tlv {

struct DosContext;

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;
inline constexpr char kEndOfData = 26;

inline bool IsReading(FileMode mode) { return mode == FileMode::Input || mode == FileMode::Binary; }
inline bool IsWriting(FileMode mode) {
  return mode == FileMode::Output || mode == FileMode::Append;
}

// The record of an open file number; null when the number is not open.
OpenFileRecord* FindRecord(DosContext& dos, int number);
// The same, raising 52 when the number is not open.
OpenFileRecord& RecordOrFail(DosContext& dos, int number);

// The number for a failed read, write, truncation or close. A character
// device fails with 57 where a disk file would give 70 or 75.
ErrorNumber TransferErrorNumber(const OpenFileRecord& record, std::int64_t result);

// Reads up to `size` bytes at `offset`, as many as the host has; the count
// read, or a failed result.
std::int64_t ReadFully(Host& host, int fd, char* buffer, std::size_t size, std::int64_t offset);

// Whether a lock call failed because the file system has no locks; the run
// then goes on without them.
bool LocksUnsupported(int result);
// Takes an advisory lock on a descriptor; a lock that another program holds
// is a sharing conflict: 70. The descriptor's guard closes it then.
void LockOrFail(DosContext& dos, int fd, bool exclusive);

// The first byte from p on that ends a run of line bytes (0, line feed,
// carriage return, 26); `end` when there is none.
const char* FindLineStop(const char* p, const char* end);

}  // namespace tlv
