// How normalized DOS paths are found on the host: the case-blind lookup of
// DOS names among host names. Shared by the path operations, file access
// and the swap.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dos/paths.h"
#include "host/host.h"

namespace tlv {

struct DosContext;

// DOS device names, in any directory and with any extension.
enum class DeviceKind {
  None,
  Null,     // NUL: the host's null device
  Console,  // CON: the host's console
  Absent,   // PRN, AUX, COM1-COM4, LPT1-LPT3: not on this host (24)
};

// A normalized path split up: its drive, the text of its directory part
// (everything up to and including the last separator) and its name part.
struct DosPathParts {
  int drive = 0;
  std::string directoryText;
  std::string name;
};
DosPathParts SplitDosPath(const Text& normalized);

// Where a normalized (non-pattern) path lives on the host.
struct HostTarget {
  // 0, or a failed result when the path cannot be looked up: NotFound or
  // PathNotFound for a directory of the path that is not there, else what
  // the host answered (a directory that cannot be listed, a failing device).
  int lookupError = 0;
  DeviceKind device = DeviceKind::None;
  std::string directory;  // host directory
  // The existing host file (regular files preferred to other entries of the
  // same name), or else the name a new file gets: the DOS name.
  std::string path;
  bool exists = false;
  FileInfo info;  // when `exists`
};
HostTarget LocateFile(DosContext& dos, const NormalizedPath& path);
// The name part of a path looked up in `directory`, the host directory that
// ResolveDirectory gave for its directory part: the second half of LocateFile.
HostTarget LocateInDirectory(DosContext& dos, const DosPathParts& parts,
                             const std::string& directory);

// Whether two (normalized path, host path) pairs name the same file.
bool SameFile(const Text& dosA, const std::string& hostA, const Text& dosB,
              const std::string& hostB);

// The DOS name rules the lookup and the path operations share.
bool IsSeparator(char c);
// A byte that no DOS path may hold: below 32, or one of "+,:;<=>[]|.
bool IsRefused(char c);
char UpperChar(char c);
std::string UpperAscii(const std::string& text);
bool HasWildcard(const std::string& text);
std::string HostJoin(const std::string& directory, const std::string& name);
// The length of the root that begins an absolute host path: 1 for "/", 3
// for a drive's root ("C:/"); 0 for a relative path.
std::size_t HostRootLength(const std::string& path);
// The directory of a host path: the root for a name at the root ("/",
// "C:/"), "." for a bare name.
std::string HostDirectoryOf(const std::string& path);
// Whether a host name can be reported as a DOS 8.3 name.
bool IsDosName(const std::string& name);
// DOS wildcard matching of an upper-case 8.3 name.
bool WildcardMatch(const std::string& pattern, const std::string& upperName);
DeviceKind DeviceOfName(const std::string& name);
// A regular file: what the existence test and delete count as a file.
bool IsOrdinary(const FileInfo& info);

// The entries of one host directory, listed once when first needed.
class DirectoryLookup {
 public:
  DirectoryLookup(Host& host, std::string directory)
      : host_(host), directory_(std::move(directory)) {}

  // The first host failure met, other than a missing name; 0 if none.
  int error() const { return error_; }

  // The names in byte order; null when the directory cannot be listed.
  const std::vector<std::string>* Names();

  // Stat of one name in the directory; false when it is not there.
  bool StatName(const std::string& name, FileInfo* info);

  // The host name for the DOS component `dos` among the entries that
  // `accept` takes: the exact spelling first, then the first name in byte
  // order that differs only in case. Names beginning with "." never match.
  bool Find(const std::string& dos, bool (*accept)(const FileInfo&), std::string* name,
            FileInfo* info);

 private:
  void Note(int result);

  Host& host_;
  std::string directory_;
  bool listed_ = false;
  int listResult_ = 0;
  int error_ = 0;
  std::vector<std::string> names_;
};

// The host directory of a normalized path's directory part: 0, or a failed
// result (NotFound or PathNotFound for a directory that is not there). A
// file placed beside another one is looked up in that one's directory.
int ResolveDirectory(DosContext& dos, const DosPathParts& parts, std::string* hostDirectory);

// Whether a file is open under any number.
bool IsOpen(DosContext& dos, const Text& path, const std::string& hostPath);

// The host path that a file created at `target` (or renamed to it) gets.
std::string NewHostPath(const HostTarget& target, const DosPathParts& parts);

}  // namespace tlv
