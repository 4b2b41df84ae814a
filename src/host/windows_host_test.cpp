// The Windows host: its names, its failures through the one table, and what
// it does with real files that other programs hold.
#include "host/windows_errors.h"
#include "host/windows_names.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>
// After windows.h, whose DeleteFile macro would take the DOS layer's name.
#undef DeleteFile

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/file_access.h"
#include "dos/host_errors.h"
#include "host/real_host.h"
#include "support/file_world.h"

namespace tlv {
namespace {

using namespace std::string_literals;

TEST(WindowsHostNames, BytesAndWindowsNamesMeetWithoutLoss) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"C:/BBS/USER.BBS", L"C:\\BBS\\USER.BBS"},
      {"\xE1"s, L"\u00DF"},            // byte 225, the German sharp s
      {"\x81\xB0"s, L"\u00FC\u2591"},  // a letter and a shade
      {"\x7F\x7F"s, L"\u2302"},        // the character of byte 127
      {"\x7F"
       "20AC",
       L"\u20AC"},  // the euro sign: not in the code page
      {"\x7F"
       "263A",
       L"\u263A"},  // the face of byte 1: no name holds byte 1
      {"\x7F"
       "007F",
       L"\u007F"},
      {"\x7F"
       "D83D\x7F"
       "DE00",
       L"\U0001F600"},  // a pair of surrogates
      {"A\x82"
       "B"s,
       L"A\u00E9B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostBytesFromWide(c.wide), c.bytes);
    EXPECT_EQ(WideFromHostBytes(c.bytes), c.wide);
  }
  // Every UTF-16 unit comes back as itself.
  for (unsigned unit = 1; unit < 0x10000; ++unit) {
    const std::wstring name(1, static_cast<wchar_t>(unit));
    const std::wstring back = WideFromHostBytes(HostBytesFromWide(name));
    ASSERT_EQ(back, unit == '/' ? L"\\" : name) << unit;
  }
  // A lone byte 127, or one without four digits after it, is its character.
  EXPECT_EQ(WideFromHostBytes("A\x7F"), L"A\u2302");
  EXPECT_EQ(WideFromHostBytes("\x7F"
                              "12G4"),
            L"\u230212G4");
}

TEST(WindowsHostErrors, WindowsFailuresHaveTheProgramsNumbers) {
  struct Case {
    unsigned long code;
    HostOperation operation;
    ErrorNumber number;
  };
  using O = HostOperation;
  const std::vector<Case> cases = {
      {ERROR_FILE_NOT_FOUND, O::OpenForReading, kErrFileNotFound},
      {ERROR_PATH_NOT_FOUND, O::OpenForReading, kErrPathNotFound},
      {ERROR_ACCESS_DENIED, O::OpenForWriting, kErrPathAccess},
      {ERROR_SHARING_VIOLATION, O::OpenForReading, kErrPermissionDenied},
      {ERROR_LOCK_VIOLATION, O::Transfer, kErrPermissionDenied},
      {ERROR_DISK_FULL, O::Transfer, kErrDiskFull},
      {ERROR_HANDLE_DISK_FULL, O::Transfer, kErrDiskFull},
      {ERROR_TOO_MANY_OPEN_FILES, O::OpenForReading, kErrTooManyFiles},
      {ERROR_NOT_SAME_DEVICE, O::Rename, kErrRenameAcrossDisks},
      {ERROR_ALREADY_EXISTS, O::Rename, kErrFileExists},
      {ERROR_FILE_EXISTS, O::Rename, kErrFileExists},
      {ERROR_CRC, O::Transfer, kErrDeviceIo},
      {ERROR_GEN_FAILURE, O::Transfer, kErrDeviceIo},
      {ERROR_WRITE_PROTECT, O::OpenForWriting, kErrPermissionDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberFor(c.operation, HostErrorFromWindows(c.code)), c.number) << c.code;
  }
  EXPECT_EQ(HostErrorFromWindows(ERROR_SUCCESS), HostError::None);
  EXPECT_EQ(HostErrorFromWindows(0xFFFF), HostError::Other);
}

// A file held by another program, shared as `share` allows.
class HeldByAnother {
 public:
  HeldByAnother(const std::string& path, DWORD share)
      : handle_(::CreateFileW(WideFromHostBytes(path).c_str(), GENERIC_READ | GENERIC_WRITE, share,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldByAnother() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HeldByAnother(const HeldByAnother&) = delete;
  HeldByAnother& operator=(const HeldByAnother&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(WindowsHostFiles, AFileAnotherProgramHoldsIs70) {
  test::FileWorld w;
  w.dir.Write("BBS/TALVERIN.DAT", "entries\r\n");
  {
    const HeldByAnother bbs(w.dir.At("BBS/TALVERIN.DAT"), 0);
    ASSERT_TRUE(bbs.held());
    EXPECT_EQ(test::ErrorOf([&] { OpenFile(w.dos, "C:\\BBS\\TALVERIN.DAT", 1, FileMode::Input); }),
              kErrPermissionDenied);
  }
  // A program that shares the file for reading and writing shuts no run out.
  const HeldByAnother sharing(w.dir.At("BBS/TALVERIN.DAT"),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(sharing.held());
  EXPECT_EQ(test::ErrorOf([&] { OpenFile(w.dos, "C:\\BBS\\TALVERIN.DAT", 1, FileMode::Input); }),
            0);
}

TEST(WindowsHostFiles, LocksSeeEachOtherAndShutNoReaderOut) {
  test::TempDir t;
  t.Write("DATA", "contents");
  Host& host = RealHost();
  const int first = host.Open(t.At("DATA"), OpenMode::Reading());
  const int second = host.Open(t.At("DATA"), OpenMode::Reading());
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(host.Lock(first, true), 0);
  EXPECT_EQ(ErrorOf(host.Lock(second, true)), HostError::InUse);
  EXPECT_EQ(ErrorOf(host.Lock(second, false)), HostError::InUse);
  char buffer[16] = {};
  EXPECT_EQ(host.Read(second, buffer, sizeof buffer), 8);
  EXPECT_EQ(t.Read("DATA"), "contents");
  EXPECT_EQ(host.Close(first), 0);
  EXPECT_EQ(host.Lock(second, true), 0);
  EXPECT_EQ(host.Close(second), 0);
  EXPECT_EQ(ErrorOf(host.Close(second)), HostError::BadHandle);
}

TEST(WindowsHostFiles, ReadsAtAPlaceAppendsAndReplaces) {
  test::TempDir t;
  t.Write("LOG", "0123456789");
  Host& host = RealHost();

  // A read at a place leaves the position where it was.
  const int reader = host.Open(t.At("LOG"), OpenMode::Reading());
  ASSERT_GE(reader, 0);
  char buffer[4] = {};
  EXPECT_EQ(host.Read(reader, buffer, 2), 2);
  EXPECT_EQ(host.ReadAt(reader, buffer, 3, 7), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(host.Read(reader, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "23");
  EXPECT_EQ(host.ReadAt(reader, buffer, 3, 100), 0);
  FileInfo info;
  EXPECT_EQ(host.StatFd(reader, &info), 0);
  EXPECT_TRUE(info.isRegular);
  EXPECT_EQ(info.size, 10);
  EXPECT_EQ(host.Close(reader), 0);

  // Appends land at the true end, wherever another writer brought it.
  OpenMode append = OpenMode::Writing();
  append.append = true;
  const int log = host.Open(t.At("LOG"), append);
  ASSERT_GE(log, 0);
  const int other = host.Open(t.At("LOG"), OpenMode::Writing());
  ASSERT_GE(other, 0);
  EXPECT_EQ(host.Seek(other, 10), 10);
  EXPECT_EQ(host.Write(other, "AB", 2), 2);
  EXPECT_EQ(host.Write(log, "cd", 2), 2);
  EXPECT_EQ(host.Close(other), 0);
  EXPECT_EQ(host.Close(log), 0);
  EXPECT_EQ(t.Read("LOG"), "0123456789ABcd");

  // A rename puts the new file in the place of the old one in one step; a
  // file another program holds unshared stays, and the rename says why.
  t.Write("NEW", "new");
  t.Write("OLD", "old");
  {
    const HeldByAnother bbs(t.At("OLD"), FILE_SHARE_READ);
    ASSERT_TRUE(bbs.held());
    EXPECT_EQ(ErrorOf(host.Rename(t.At("NEW"), t.At("OLD"))), HostError::InUse);
  }
  EXPECT_EQ(host.Link(t.At("OLD"), t.At("BAK")), 0);
  EXPECT_EQ(host.Rename(t.At("NEW"), t.At("OLD")), 0);
  EXPECT_EQ(t.Read("OLD"), "new");
  EXPECT_EQ(t.Read("BAK"), "old");
  EXPECT_EQ(ErrorOf(host.Link(t.At("OLD"), t.At("BAK"))), HostError::Exists);
  EXPECT_FALSE(t.Exists("NEW"));
}

// A file's own access entries (not those its directory gives it) are the
// one attribute a Windows file carries over, protection from its directory
// included.
TEST(WindowsHostFiles, OwnAccessEntriesCarryOver) {
  test::TempDir t;
  t.Write("OLD", "old");
  t.Write("NEW", "new");
  Host& host = RealHost();

  // Protected: read for everyone, all for the administrators and the system.
  std::wstring old = WideFromHostBytes(t.At("OLD"));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FR;;;WD)(A;;FA;;;BA)(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL entries = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &entries, &defaulted));
  const DWORD set = ::SetNamedSecurityInfoW(
      old.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, entries, nullptr);
  ::LocalFree(descriptor);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));

  std::vector<std::string> names;
  ASSERT_EQ(host.ListAttributes(t.At("OLD"), &names), 0);
  ASSERT_EQ(names, std::vector<std::string>{"DACL"});
  std::string value;
  ASSERT_EQ(host.GetAttribute(t.At("OLD"), "DACL", &value), 0);
  EXPECT_EQ(value.find(";ID;"), std::string::npos) << value;
  const int fd = host.Open(t.At("NEW"), OpenMode::Reading());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.SetAttribute(fd, "DACL", value), 0);
  EXPECT_EQ(ErrorOf(host.SetAttribute(fd, "user.bbs", "1")), HostError::NotSupported);
  EXPECT_EQ(host.Close(fd), 0);
  // Wine answers every file with entries made from its mode and keeps none
  // that are set.
  if (value.rfind("D:P", 0) != 0) GTEST_SKIP() << "the entries set were not kept: " << value;
  std::string carried;
  ASSERT_EQ(host.GetAttribute(t.At("NEW"), "DACL", &carried), 0);
  EXPECT_EQ(carried, value);
}

TEST(WindowsHostFiles, NamesOutsideTheCodePageComeBackToTheSameFile) {
  test::TempDir t;
  ASSERT_TRUE(::CreateDirectoryW(WideFromHostBytes(t.At("D")).c_str(), nullptr));
  const std::wstring euro = WideFromHostBytes(t.At("D/")) + L"\u20AC\u00DF.DAT";
  HANDLE made = ::CreateFileW(euro.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ::CloseHandle(made);
  Host& host = RealHost();
  std::vector<std::string> names;
  ASSERT_EQ(host.ListDirectory(t.At("D"), &names), 0);
  ASSERT_EQ(names, std::vector<std::string>{"\x7F"
                                            "20AC\xE1.DAT"});
  const int fd = host.Open(t.At("D/" + names[0]), OpenMode::Reading());
  EXPECT_GE(fd, 0);
  if (fd >= 0) host.Close(fd);
}

TEST(WindowsHostFiles, TheSystemsDrivesDevicesAndReadOnlyFiles) {
  Host& host = RealHost();
  const HostLayout layout = host.Layout();
  EXPECT_EQ(layout.nullDevice, "NUL");
  EXPECT_EQ(layout.console, "CON");
  EXPECT_FALSE(layout.replacesOpenFiles);
  std::string working;
  ASSERT_EQ(host.WorkingDirectory(&working), 0);
  ASSERT_GE(working.size(), 3U);
  EXPECT_EQ(working.substr(1, 2), ":/");
  EXPECT_NE(layout.systemDrives >> (working[0] - 'A') & 1U, 0U) << working;

  const int null = host.Open("NUL", OpenMode::Writing());
  ASSERT_GE(null, 0);
  EXPECT_EQ(host.Write(null, "gone", 4), 4);
  FileInfo info;
  EXPECT_EQ(host.StatFd(null, &info), 0);
  EXPECT_TRUE(info.isCharDevice);
  EXPECT_EQ(host.Close(null), 0);

  test::TempDir t;
  t.Write("RO", "x");
  const int fd = host.Open(t.At("RO"), OpenMode::Updating());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.SetPermissions(fd, 0444), 0);
  EXPECT_EQ(host.Stat(t.At("RO"), &info), 0);
  EXPECT_FALSE(info.isWritable);
  EXPECT_EQ(host.SetPermissions(fd, 0644), 0);
  EXPECT_EQ(host.Stat(t.At("RO"), &info), 0);
  EXPECT_TRUE(info.isWritable);
  EXPECT_EQ(host.Close(fd), 0);
}

}  // namespace
}  // namespace tlv
