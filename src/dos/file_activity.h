// What the file layer was doing when a run failed, for the one line on
// standard error that names the file.
//
// Each file and path operation is a FileOperation for as long as it runs:
// the run's current operation, which costs a few words while it succeeds. A
// failure in the file layer is raised through Fail, with the host's failure
// behind it where one is: Fail notes the current operation, its DOS paths
// and that failure in the run's FileActivity, then raises the number. The
// one that catches the failure (RunProgram, or the logic for a log line)
// turns the note into the line and clears it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dos/file_table.h"
#include "host/host.h"
#include "runtime/failure.h"
#include "runtime/text.h"

namespace tlv {

struct DosContext;

enum class FileVerb {
  Opening,
  Reading,
  Writing,
  Closing,
  LookingFor,
  Deleting,
  Renaming,
  Replacing,
  PreparingDrives,
  Holding,            // taking the data file for this run's update
  FoundChanged,       // the data file changed by another program during the run
  Rewriting,          // putting a new data file in the old one's place
  CheckingDirectory,  // a directory a run that stays the superuser opens files in
  // Giving a new file (first path) an attribute (third, a name) of the
  // file it replaces (second).
  CarryingAttribute,

};

// One operation that a failure left.
struct FileFailureNote {
  FileVerb verb = FileVerb::Opening;
  FileMode mode = FileMode::Input;        // for Opening
  std::vector<Text> dosPaths;             // 0 to 3 paths, as the operation was given them
  std::vector<std::string> hostPaths;     // where known ("" where not), one per DOS path
  HostError hostError = HostError::None;  // the last failed host call's
  ErrorNumber number = 0;                 // the failure's number; 0: not a FatalError (no memory)
  // What the run found, where no host call failed: said instead of a
  // host's reason.
  std::string finding;
};

class FileOperation;

struct FileActivity {
  // The innermost operation under way; null between operations.
  const FileOperation* current = nullptr;
  // The operation the failure being raised left; taken by its catcher.
  std::optional<FileFailureNote> failure;
  // How many failures the file layer has raised so far in this run.
  long failures = 0;
  // Lines for standard error, written at the end of the run.
  std::vector<std::string> errorLines;
};

class FileOperation {
 public:
  // An operation on one or more DOS paths (the texts must outlive it).
  FileOperation(DosContext& dos, FileVerb verb, const Text& path, const Text* second = nullptr,
                const Text* third = nullptr);
  // Opening a file in `mode`.
  FileOperation(DosContext& dos, const Text& path, FileMode mode);
  // An operation on an open file, by its number.
  FileOperation(DosContext& dos, FileVerb verb, int fileNumber);
  ~FileOperation();
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

  // What a failure `number`, with `cause` behind it, leaves of this one.
  FileFailureNote Note(ErrorNumber number, HostError cause) const;

 private:
  DosContext& dos_;
  const FileOperation* outer_;
  FileVerb verb_;
  FileMode mode_ = FileMode::Input;
  const Text* paths_[3] = {nullptr, nullptr, nullptr};
  int fileNumber_ = 0;
  // Closing removes the file's record before the failure is raised: its
  // paths are kept here.
  Text closingPath_;
  std::string closingHostPath_;
};

// Ends the run with `number`: a failure of the file layer, `cause` the
// host's failure behind it (None where no host call failed, or none
// explains it). The innermost operation under way is noted for the line on
// standard error, unless a failure on its way up has been noted already.
[[noreturn]] void Fail(DosContext& dos, ErrorNumber number, HostError cause = HostError::None);

// The host path a DOS path names, as far as the file layer can tell without
// failing: the existing entries looked up as the file layer looks them up,
// the rest of the path joined on as it is. "" when the path cannot be
// normalized (a bad name, a drive that does not exist). Never raises.
std::string DescribeHostPath(DosContext& dos, const Text& dosPath);

// The DOS path as the file layer normalizes it; the text itself when it
// cannot be normalized. Never raises.
Text DescribeDosPath(DosContext& dos, const Text& dosPath);

// "C:\DOOR\TALVERIN.DAT (/srv/bbs/DOOR/TALVERIN.DAT)", control bytes shown
// as \ooo; without the host part when it is not known.
std::string DescribeFile(DosContext& dos, const Text& dosPath,
                         const std::string& knownHostPath = "");

// The line for a numbered failure: "tlvmnt: error 75 opening C:\X\Y.TMP
// (/srv/x/Y.TMP) for writing: Permission denied", from `note` where there
// is one, else "tlvmnt: error 05: <what the number means>". No line end.
// `number` 0 takes the note's number.
std::string FailureLine(DosContext& dos, ErrorNumber number,
                        const std::optional<FileFailureNote>& note);

// Ends the run with `number` for something the run found itself (no host
// call failed): the line on standard error is `verb` on `dosPath` (with
// `hostPath` where known), then `finding`.
[[noreturn]] void FailWithFinding(DosContext& dos, ErrorNumber number, FileVerb verb,
                                  const Text& dosPath, const std::string& hostPath,
                                  const std::string& finding);

// Queues one line (without its end) for standard error.
void AddErrorLine(DosContext& dos, const std::string& line);

}  // namespace tlv
