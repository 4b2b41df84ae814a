/*
 * Tests the DOS path layer against a temporary file world. NormalizePath turns text into a full
 * upper-case DOS path or ends the run with a number, and NormalizeQuietly answers without marking
 * the operation under way. FindFirstName sees only ordinary files with DOS-shaped names, and
 * DeleteFile and RenameFile act on host files and refuse with DOS error numbers. Each FileWorld
 * makes C: a temporary directory, optionally with a current directory and settings that map more
 * drive letters to other directories. ErrorOf runs a lambda and gives the number it raised, which
 * each case compares with the expected constant.
 */
#include "dos/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/file_access.h"
#include "dos/file_activity.h"
#include "dos/replace.h"
#include "support/file_world.h"
#include "support/platform.h"

namespace tlv {
namespace {

using test::ErrorOf;
using test::FileWorld;
using test::TempDir;

using namespace std::string_literals;

TEST(NormalizePathTest, FullUpperCasePaths) {
  // C: is the temporary directory, its current directory BBS; D: is mapped
  // to another directory and stands at its root.
  TempDir other;
  // The first argument is C:'s current directory, so relative paths below resolve under C:\BBS.
  FileWorld w("BBS", {"TLVMNT_DRIVE_D=" + other.path()});
  struct Case {
    std::string text;
    std::string dos;
    bool pattern;
  };
  // Separators are kept as written, and doubled backslashes are kept too. Only "." and ".." parts
  // are folded, against the current directory where the path is relative. A long name is cut to
  // 8.3: "ABCDEFGHIJKLM" becomes the eight characters ABCDEFGH, a dot, and the next three, IJK. A
  // wildcard in a part that ".." removes leaves no pattern.
  const std::vector<Case> cases = {
      {"C:\\BBS\\USER.BBS", "C:\\BBS\\USER.BBS", false},
      {"c:\\bbs\\user.bbs", "C:\\BBS\\USER.BBS", false},
      {"USER.BBS", "C:\\BBS\\USER.BBS", false},
      {"C:USER.BBS", "C:\\BBS\\USER.BBS", false},
      {"", "C:\\BBS\\", false},
      {"C:", "C:\\BBS\\", false},
      {"\\", "C:\\", false},
      {"/bbs/x", "C:/BBS/X", false},
      {"C:\\A/B", "C:\\A/B", false},
      {"C:\\A\\\\B", "C:\\A\\\\B", false},
      {"C:\\A\\.\\B", "C:\\A\\B", false},
      {"C:\\A\\..\\B", "C:\\B", false},
      {"..\\X", "C:\\X", false},
      {"C:\\A\\.", "C:\\A", false},
      {"C:\\A\\..", "C:\\", false},
      {".", "C:\\BBS", false},
      {"C:\\LOGS\\ACTIVITYLOG", "C:\\LOGS\\ACTIVITY.LOG", false},
      {"ABCDEFGHIJKLM", "C:\\BBS\\ABCDEFGH.IJK", false},
      {"NAME.TEXT", "C:\\BBS\\NAME.TEX", false},
      {"NAME.", "C:\\BBS\\NAME.", false},
      {"A B.C", "C:\\BBS\\A B.C", false},
      {"\xe1\x80.\x99", "C:\\BBS\\\xe1\x80.\x99", false},
      {"*.*", "C:\\BBS\\*.*", true},
      {"c:\\a?c", "C:\\A?C", true},
      {"C:\\*\\..\\X", "C:\\X", false},
      {"d:x.dat", "D:\\X.DAT", false},
      {"D:\\TLV\\TALVERIN.DAT", "D:\\TLV\\TALVERIN.DAT", false},
  };
  for (const Case& c : cases) {
    NormalizedPath n = NormalizePath(w.dos, c.text);
    // Streaming the input text names the failing case in the test output.
    EXPECT_EQ(n.dos, c.dos) << c.text;
    EXPECT_EQ(n.isPattern, c.pattern) << c.text;
  }
}

TEST(NormalizePathTest, Refusals) {
  FileWorld w("BBS");
  // A ninth character in a name already counts as the dot. So "ABCDEFGHI.TXT" has two dots and is
  // refused like "X.ABC.D", and ".." above the root is refused too.
  std::vector<std::pair<std::string, int>> cases = {
      {"C:\\..", kErrBadFileName},
      {"..\\..", kErrBadFileName},
      {"C:\\A.B.C", kErrBadFileName},
      {"C:\\.X", kErrBadFileName},
      {"C:\\...", kErrBadFileName},
      {"C:\\A\\.X\\B", kErrBadFileName},
      {"ABCDEFGHI.TXT", kErrBadFileName},  // the ninth character made a dot already
      {"X.ABC.D", kErrBadFileName},
      {"Q:\\X", kErrDeviceUnavailable},
      {"q:X", kErrDeviceUnavailable},
      {"1:X", kErrDeviceUnavailable},
      {":X", kErrBadFileName},  // no drive: a colon in a name
      {"A:X", kErrDeviceUnavailable},
  };
  // The s suffix makes a std::string, so the loop covers only the listed characters and never the
  // terminating zero.
  for (char refused : "\"+,:;<=>[]|"s) cases.push_back({"AB"s + refused + "C", kErrBadFileName});
  for (int byte : {1, 9, 10, 13, 27, 31}) {
    cases.push_back({"A"s + static_cast<char>(byte), kErrBadFileName});
  }
  // As a std::string literal the embedded zero byte stays in the text instead of ending it.
  cases.push_back({"A\0B"s, kErrBadFileName});
  for (const auto& [text, error] : cases) {
    // An init-capture is used because a structured binding cannot be captured by a lambda before
    // C++20.
    EXPECT_EQ(ErrorOf([&w, &text = text] { NormalizePath(w.dos, text); }), error) << text;
  }
}

// Asked quietly, inside an operation, a refused path is an answer: no
// failure is raised or noted for the operation, whose own failure later
// is the one told.
TEST(NormalizePathTest, AQuietRefusalLeavesTheOperationUnmarked) {
  FileWorld w("BBS");
  const Text path = "C:\\BBS\\DATA.DAT";
  // The operation is open while the quiet calls run, so any failure they noted would be attached
  // to it.
  const int number = ErrorOf([&] {
    const FileOperation operation(w.dos, FileVerb::LookingFor, path);
    EXPECT_FALSE(NormalizeQuietly(w.dos, "C:\\A|B"));
    EXPECT_FALSE(NormalizeQuietly(w.dos, "Q:\\X"));
    EXPECT_EQ(NormalizeQuietly(w.dos, "X.DAT")->dos, "C:\\BBS\\X.DAT");
    EXPECT_FALSE(w.dos.activity.failure);
    Fail(w.dos, kErrFileNotFound);
  });
  EXPECT_EQ(number, kErrFileNotFound);
  // A count of one shows that the two quiet refusals added nothing; only the explicit Fail
  // counted.
  EXPECT_EQ(w.dos.activity.failures, 1);
  EXPECT_EQ(FailureLine(w.dos, 0, w.dos.activity.failure),
            "tlvmnt: error 53 looking for " + DescribeFile(w.dos, path) + ": file not found");
}

TEST(NormalizePathTest, LengthLimitCountsTheWholePath) {
  FileWorld w;
  std::string path = "C:";
  // Two drive characters plus 14 parts of nine (a backslash and eight letters) plus the final
  // backslash is 2 + 126 + 1 = 129, the limit.
  for (int i = 0; i < 14; ++i) path += "\\ABCDEFGH";
  path += "\\";
  ASSERT_EQ(path.size(), 129u);
  EXPECT_EQ(NormalizePath(w.dos, path).dos, path);
  // One more character makes 130, which is refused.
  EXPECT_EQ(ErrorOf([&] { NormalizePath(w.dos, path + "A"); }), kErrBadFileName);
  // The current directory counts as well.
  EXPECT_EQ(ErrorOf([&] { NormalizePath(w.dos, path.substr(2) + "A"); }), kErrBadFileName);
}

TEST(NormalizePathTest, AMappedDirectoryThatIsNotThereIsNoDrive) {
  // The mapping names a directory that does not exist, so both the strict normalization and the
  // lookup report the drive as missing (68), not the file.
  FileWorld w("", {"TLVMNT_DRIVE_E=/nonexistent/tlvmnt/drive"});
  EXPECT_EQ(ErrorOf([&] { NormalizePath(w.dos, "E:\\X"); }), kErrDeviceUnavailable);
  EXPECT_EQ(ErrorOf([&] { FindFirstName(w.dos, "E:\\X"); }), kErrDeviceUnavailable);
}

TEST(FindFirstNameTest, OrdinaryFilesOnly) {
  FileWorld w("BBS");
  w.dir.Write("BBS/user.bbs", "u");
  w.dir.WriteReadOnly("BBS/READONLY.DAT", "r");
  w.dir.Write("BBS/.hidden", "h");
  w.dir.Write("BBS/.HIDDEN.DAT", "h");
  w.dir.MakeDir("BBS/SUBDIR");
  w.dir.Write("BBS/longfilename.text", "l");
#ifndef _WIN32
  // A named pipe is no ordinary file and must not be found; Windows has no mkfifo, so the case is
  // skipped there.
  ASSERT_EQ(::mkfifo(w.dir.At("BBS/PIPE.DAT").c_str(), 0644), 0);
#endif
  // This directory holds only a hidden file, so wildcard and bare-directory searches there find
  // nothing.
  w.dir.Write("EMPTYDIR/.only-hidden", "h");
  struct Case {
    std::string path;
    std::string name;
  };
  // Host names are matched without regard to case. READONLY.DAT comes before user.bbs because 'R'
  // is below 'u' in byte order. .HIDDEN.DAT would sort first but is skipped, and an empty path or
  // a bare directory behaves like "*.*".
  const std::vector<Case> cases = {
      {"C:\\BBS\\USER.BBS", "USER.BBS"},
      {"c:\\bbs\\user.bbs", "USER.BBS"},
      {"USER.BBS", "USER.BBS"},
      {"READONLY.DAT", "READONLY.DAT"},
      {"SUBDIR", ""},
      {"PIPE.DAT", ""},
      {"NUL", ""},
      {"MISSING.DAT", ""},
      {"C:\\NOWHERE\\USER.BBS", ""},
      {"C:\\BBS\\USER.BBS\\X", ""},
      {"LONGFILE.TEX", ""},
      {"*.*", "READONLY.DAT"},  // byte order; hidden and long names are no DOS files
      {"", "READONLY.DAT"},
      {"C:\\BBS\\", "READONLY.DAT"},
      {"*.BBS", "USER.BBS"},
      {"U?ER.*", "USER.BBS"},
      {"*.TXT", ""},
      {"*", ""},  // names without an extension only
      {"C:\\EMPTYDIR\\", ""},
      {"C:\\EMPTYDIR\\*.*", ""},
      {"C:\\NOWHERE\\*.*", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirstName(w.dos, c.path), c.name) << c.path;
  }
  EXPECT_EQ(ErrorOf([&] { FindFirstName(w.dos, "Q:\\USER.BBS"); }), kErrDeviceUnavailable);
  EXPECT_EQ(ErrorOf([&] { FindFirstName(w.dos, "A,B"); }), kErrBadFileName);
}

TEST(HostNamesTest, CaseInsensitiveLookup) {
  // Names that differ only in case need a case-sensitive host file system.
  TLVMNT_POSIX_ONLY("host names that differ only in case");
  FileWorld w;
  w.dir.Write("bbs/user.bbs", "lower");
  w.dir.Write("Both/Ab.TXT", "Ab");
  w.dir.Write("Both/aB.TXT", "aB");
  w.dir.Write("Both/AB.TXT", "AB");
  w.dir.Write("Both/ab.txt", "ab");
  w.dir.Write("Case/Cd.TXT", "Cd");
  w.dir.Write("Case/cD.TXT", "cD");

  // Reads a file's first line through a free DOS file number, the way the program would.
  auto contents = [&](const std::string& path) {
    int n = FreeFileNumber(w.dos);
    OpenFile(w.dos, path, n, FileMode::Input);
    std::string line = ReadLine(w.dos, n);
    CloseFile(w.dos, n);
    return line;
  };
  EXPECT_EQ(contents("C:\\BBS\\USER.BBS"), "lower");
  EXPECT_EQ(contents("C:\\BOTH\\AB.TXT"), "AB");  // the exact spelling wins
  // No host name is spelled CD.TXT exactly, so the first in byte order wins: "Cd.TXT" beats
  // "cD.TXT" because 'C' sorts before 'c'.
  EXPECT_EQ(contents("C:\\CASE\\CD.TXT"), "Cd");  // then the first in byte order

  // A file that takes the place of an existing one keeps its host name; a
  // new one gets the DOS name.
  int n = FreeFileNumber(w.dos);
  OpenFile(w.dos, "C:\\BBS\\USER.BBS", n, FileMode::Output);
  WriteLine(w.dos, n, "replaced");
  CloseFile(w.dos, n);
  n = FreeFileNumber(w.dos);
  OpenFile(w.dos, "c:\\bbs\\new.dat", n, FileMode::Output);
  CloseFile(w.dos, n);
  // The replaced file is still "user.bbs", while the new one appears as NEW.DAT; the names come
  // back in byte order.
  EXPECT_EQ(w.dir.Names("bbs"), (std::vector<std::string>{"NEW.DAT", "user.bbs"}));
  // WriteLine ends each line with CR LF.
  EXPECT_EQ(w.dir.Read("bbs/user.bbs"), "replaced\r\n");
}

TEST(HostNamesTest, LongHostNamesAreReachedOnlyThroughTheCurrentDirectory) {
  FileWorld w("My Long Directory.d/node one");
  w.dir.Write("My Long Directory.d/node one/TALVERIN.CFG", "cfg\r\n");
  // The host's slashes appear as backslashes in the stored current directory, and the long parts
  // are kept as they are.
  EXPECT_EQ(w.dos.drives.currentDirectory[2], "My Long Directory.d\\node one");
  EXPECT_EQ(FindFirstName(w.dos, "TALVERIN.CFG"), "TALVERIN.CFG");
  EXPECT_EQ(NormalizePath(w.dos, "..\\X.DAT").dos, "C:\\My Long Directory.d\\X.DAT");
  int n = FreeFileNumber(w.dos);
  OpenFile(w.dos, "..\\X.DAT", n, FileMode::Output);
  CloseFile(w.dos, n);
  EXPECT_TRUE(w.dir.Exists("My Long Directory.d/X.DAT"));
  // From the root, DOS names cannot reach those directories.
  EXPECT_EQ(FindFirstName(w.dos, "C:\\MY LONG .DIR\\NODE ONE\\TALVERIN.CFG"), "");
  // Spelled out from the root, the long directory name is cut at eight characters and then holds a
  // second dot, so it is refused as a bad name.
  EXPECT_EQ(ErrorOf([&] { FindFirstName(w.dos, "C:\\MY LONG DIRECTORY.D\\X"); }), kErrBadFileName);
}

TEST(DeleteFileTest, DeletesOrdinaryFilesAndRefuses) {
  FileWorld w;
  w.dir.Write("talverin.tmp", "t");
  w.dir.WriteReadOnly("TALVERIN.BAK", "b");
  w.dir.Write("A.LOG", "a");
  w.dir.Write("B.LOG", "b");
  w.dir.Write(".C.LOG", "hidden");
  w.dir.MakeDir("D.LOG");
  w.dir.Write("OPEN.DAT", "o");

  DeleteFile(w.dos, "C:\\TALVERIN.TMP");
  EXPECT_FALSE(w.dir.Exists("talverin.tmp"));
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "TALVERIN.TMP"); }), kErrFileNotFound);
  // A read-only file is refused with a path access error and stays in place.
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "TALVERIN.BAK"); }), kErrPathAccess);
  EXPECT_TRUE(w.dir.Exists("TALVERIN.BAK"));
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "C:\\NOWHERE\\X"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "C:\\"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "*.TXT"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "D.LOG"); }), kErrFileNotFound);
  // Neither the root, a pattern with no match, a directory nor the NUL device counts as a file to
  // delete.
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "NUL"); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "Q:\\X"); }), kErrDeviceUnavailable);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "A;B"); }), kErrBadFileName);

  // The pattern removes only the ordinary files A.LOG and B.LOG; the hidden .C.LOG and the
  // directory D.LOG are left.
  DeleteFile(w.dos, "*.LOG");
  EXPECT_EQ(w.dir.Names(),
            (std::vector<std::string>{".C.LOG", "D.LOG", "OPEN.DAT", "TALVERIN.BAK"}));

  // The file is opened under a lower-case name, yet it is the same file the deletes below refuse.
  OpenFile(w.dos, "open.dat", 1, FileMode::Input);
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "OPEN.DAT"); }), kErrFileAlreadyOpen);
  // One open match makes the whole pattern delete fail, since OPEN.DAT is still there for the
  // delete after CloseAll.
  EXPECT_EQ(ErrorOf([&] { DeleteFile(w.dos, "*.DAT"); }), kErrFileAlreadyOpen);
  CloseAll(w.dos);
  DeleteFile(w.dos, "*.DAT");
  EXPECT_FALSE(w.dir.Exists("OPEN.DAT"));
}

TEST(RenameFileTest, RenamesAndRefuses) {
  TempDir other;
  FileWorld w("", {"TLVMNT_DRIVE_D=" + other.path()});
  w.dir.Write("talverin.dat", "data");
  w.dir.Write("TALVERIN.TMP", "work");
  w.dir.Write("EXISTS.DAT", "x");
  w.dir.MakeDir("DIR.BAK");
  w.dir.MakeDir("SUB");

  struct Case {
    std::string from;
    std::string to;
    int error;
  };
  // The target counts as existing regardless of case, and a directory as target counts too. A
  // missing directory on either side gives path not found, another drive gives rename across
  // disks, and a pattern on either side is a bad name.
  const std::vector<Case> cases = {
      {"TALVERIN.DAT", "EXISTS.DAT", kErrFileExists},
      {"TALVERIN.DAT", "exists.dat", kErrFileExists},
      {"TALVERIN.DAT", "DIR.BAK", kErrFileExists},
      {"MISSING.DAT", "NEW.DAT", kErrFileNotFound},
      {"C:\\NOWHERE\\A.DAT", "NEW.DAT", kErrPathNotFound},
      {"TALVERIN.DAT", "C:\\NOWHERE\\NEW.DAT", kErrPathNotFound},
      {"TALVERIN.DAT", "D:\\NEW.DAT", kErrRenameAcrossDisks},
      {"*.DAT", "NEW.DAT", kErrBadFileName},
      {"TALVERIN.DAT", "NEW.*", kErrBadFileName},
      {"TALVERIN.DAT", "Q:\\NEW.DAT", kErrDeviceUnavailable},
      {"TALVERIN.DAT", "A|B", kErrBadFileName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { RenameFile(w.dos, c.from, c.to); }), c.error)
        << c.from << " -> " << c.to;
  }
  // None of the refused renames touched a file.
  EXPECT_EQ(w.dir.Names(), (std::vector<std::string>{"DIR.BAK", "EXISTS.DAT", "SUB", "TALVERIN.TMP",
                                                     "talverin.dat"}));

  // The renamed file gets the DOS name; it may move to another directory.
  RenameFile(w.dos, "c:\\talverin.dat", "C:\\TALVERIN.BAK");
  // Besides taking a new name, a rename may move the file into another directory of the same
  // drive.
  RenameFile(w.dos, "TALVERIN.TMP", "C:\\SUB\\TALVERIN.DAT");
  EXPECT_EQ(w.dir.Read("TALVERIN.BAK"), "data");
  EXPECT_EQ(w.dir.Read("SUB/TALVERIN.DAT"), "work");
  EXPECT_FALSE(w.dir.Exists("talverin.dat"));

  // A read-only file can be renamed; an open one cannot.
  w.dir.WriteReadOnly("RO.DAT", "ro");
  RenameFile(w.dos, "RO.DAT", "RO2.DAT");
  EXPECT_EQ(w.dir.Read("RO2.DAT"), "ro");
  OpenFile(w.dos, "RO2.DAT", 1, FileMode::Input);
  EXPECT_EQ(ErrorOf([&] { RenameFile(w.dos, "RO2.DAT", "RO3.DAT"); }), kErrFileAlreadyOpen);
  CloseAll(w.dos);
}

TEST(RenameFileTest, HostRefusalsMapToNumbers) {
  struct Case {
    int error;
    int number;
  };
  for (const Case& c : std::vector<Case>{{EXDEV, kErrRenameAcrossDisks},
                                         {EACCES, kErrPathAccess},
                                         {EROFS, kErrPermissionDenied},
                                         {EIO, kErrDeviceIo},
                                         {EEXIST, kErrFileExists},
                                         {ENOTEMPTY, kErrFileExists},
                                         {EINVAL, kErrIllegalCall}}) {
    FileWorld w;
    w.dir.Write("A.DAT", "a");
    // Every host rename now fails with this errno. Each case shows the DOS number it maps to,
    // while the source file stays in place.
    w.host.FailEvery("Rename", c.error);
    EXPECT_EQ(ErrorOf([&] { RenameFile(w.dos, "A.DAT", "B.DAT"); }), c.number) << c.error;
    EXPECT_TRUE(w.dir.Exists("A.DAT"));
  }
}

}  // namespace
}  // namespace tlv
