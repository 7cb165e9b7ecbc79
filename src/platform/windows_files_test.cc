// The Windows platform's files on the system itself (under Wine in CI):
// the share modes that keep two runs apart, one file under two names, the
// reasons of failed opens, drives and devices.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows_platform.h"

namespace klav {
namespace {

// Each test runs the platform's file calls against real files in a directory of its own, so what
// is checked is the system's answer and its translation into a Reason. SetUp makes the directory,
// file() fills it through plain system calls, and TearDown empties and removes it. A test that
// makes a file by other means must add it to the shared list or remove it itself, since only an
// empty directory can be removed.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // The process id keeps test programs running at once apart, and the tick count keeps one
    // program's tests apart; a name already taken fails the assertion below.
    const std::wstring name = std::wstring(temp) + L"klav-files-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64());
    ASSERT_TRUE(::CreateDirectoryW(name.c_str(), nullptr));
    dir = narrow(name);
  }
  void TearDown() override {
    // Files go first, because RemoveDirectoryW refuses a directory that still holds something.
    for (const std::string& file : made) ::DeleteFileW(wide(file).c_str());
    ::RemoveDirectoryW(wide(dir).c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir + "\\" + name;
    // Opened with no sharing, so the handle has to be closed before the path is returned, or the
    // test's own open would end in lock_violation.
    const HANDLE handle = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(handle);
    made.push_back(path);
    return path;
  }

  WindowsPlatform platform;
  std::string dir;
  std::vector<std::string> made;
};

TEST_F(WindowsFiles, TheInputIsSharedForReadingOnlyAndTheOutputNotAtAll) {
  const std::string in = file("in.txt", "text");
  const OpenResult first = platform.open_for_reading(in);
  ASSERT_EQ(first.reason, Reason::ok);
  EXPECT_EQ(first.kind, FileKind::regular);
  const OpenResult second = platform.open_for_reading(in);
  EXPECT_EQ(second.reason, Reason::ok);
  // The writer asks for write access while both readers share only reading: a sharing violation,
  // which reason_from_error turns into lock_violation.
  EXPECT_EQ(platform.open_for_writing(in).reason, Reason::lock_violation);
  platform.close(first.handle);
  platform.close(second.handle);

  const OpenResult out = platform.open_for_writing(in);
  ASSERT_EQ(out.reason, Reason::ok);
  EXPECT_EQ(platform.open_for_reading(in).reason, Reason::lock_violation);
  EXPECT_EQ(platform.open_for_writing(in).reason, Reason::lock_violation);
  platform.close(out.handle);
}

TEST_F(WindowsFiles, OneFileUnderTwoNamesHasOneIdentity) {
  const std::string in = file("in.txt", "text");
  const std::string link = dir + "\\link.txt";
  ASSERT_TRUE(::CreateHardLinkW(wide(link).c_str(), wide(in).c_str(), nullptr));
  made.push_back(link);
  const std::string other = file("other.txt", "text");
  const FileIdentity one = platform.identify(in);
  ASSERT_TRUE(one.exists);
  EXPECT_EQ(one.kind, FileKind::regular);
  // The same file by hard link, by other case with a forward slash, and through a "." that
  // system_path drops before the long form is built.
  for (const std::string& name : {link, dir + "/IN.TXT", dir + "\\.\\in.txt"}) {
    const FileIdentity same = platform.identify(name);
    EXPECT_TRUE(same.exists && same.device == one.device && same.inode == one.inode) << "the name " << name;
  }
  const FileIdentity different = platform.identify(other);
  EXPECT_FALSE(different.device == one.device && different.inode == one.inode);
  const OpenResult opened = platform.open_for_reading(link);
  ASSERT_EQ(opened.reason, Reason::ok);
  const FileIdentity by_handle = platform.identify_handle(opened.handle);
  EXPECT_TRUE(by_handle.device == one.device && by_handle.inode == one.inode);
  platform.close(opened.handle);
  // A directory can be identified because identify opens with FILE_FLAG_BACKUP_SEMANTICS;
  // open_for_reading lacks that flag and is refused.
  EXPECT_EQ(platform.identify(dir).kind, FileKind::directory);
  EXPECT_FALSE(platform.identify(dir + "\\none").exists);
}

TEST_F(WindowsFiles, FailedOpensSayWhy) {
  EXPECT_EQ(platform.open_for_reading(dir + "\\none.txt").reason, Reason::not_found);
  EXPECT_EQ(platform.open_for_reading(dir + "\\none\\x.txt").reason, Reason::path_not_found);
  EXPECT_EQ(platform.open_for_reading(dir).reason, Reason::is_directory);
  EXPECT_EQ(platform.open_for_writing(dir + "\\none.txt").reason, Reason::not_found);
  const std::string in = file("in.txt", "text");
  // CREATE_NEW fails with ERROR_FILE_EXISTS, which has no case in reason_from_error and so falls
  // to other.
  EXPECT_EQ(platform.create_file(in).reason, Reason::other);
}

// A disk file may be named as a device is; the long form of a full path
// keeps it a file.
TEST_F(WindowsFiles, MadeWrittenReadAndRemovedUnderAnyName) {
  for (const std::string& name : {std::string("new.txt"), std::string("nul.txt"), std::string("NUL")}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    const OpenResult made = platform.create_file(path);
    ASSERT_EQ(made.reason, Reason::ok);
    EXPECT_TRUE(made.made);
    // Tells the file called NUL from the null device, which would come back as char_device.
    EXPECT_EQ(made.kind, FileKind::regular);
    EXPECT_EQ(platform.write(made.handle, "abc", 3).count, 3u);
    platform.close(made.handle);
    const OpenResult read = platform.open_for_reading(path);
    ASSERT_EQ(read.reason, Reason::ok);
    char buffer[8];
    const IoResult got = platform.read(read.handle, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got.count), "abc");
    platform.close(read.handle);
    const OpenResult again = platform.open_for_writing(path);
    ASSERT_EQ(again.reason, Reason::ok);
    // Opening for writing keeps the old three bytes, as OPEN_EXISTING does not empty a file;
    // truncate does.
    EXPECT_EQ(platform.truncate(again.handle), Reason::ok);
    platform.close(again.handle);
    EXPECT_EQ(platform.identify(path).exists, true);
    // These paths are not on the fixture's list, which the local result hides here, so the test
    // removes them itself.
    EXPECT_EQ(platform.remove_file(path), Reason::ok);
    EXPECT_FALSE(platform.identify(path).exists);
  }
}

TEST_F(WindowsFiles, DrivesAndDevicesAreTheSystems) {
  const std::string working = platform.current_directory();
  ASSERT_GE(working.size(), 3u);
  EXPECT_EQ(working[1], ':');
  EXPECT_EQ(platform.drive_directory(working[0]), working);
  EXPECT_EQ(platform.drive_directory('C').substr(0, 3), "C:\\");
  char missing = 0;
  // Tries Y down to E and stops at the first letter with no drive; where all are in use, the check
  // below is skipped.
  for (char drive = 'Y'; drive > 'D' && missing == 0; --drive) {
    const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) missing = drive;
  }
  if (missing != 0) {
    EXPECT_EQ(platform.drive_directory(missing), "");
  }
  EXPECT_EQ(platform.device_path("KYBD"), "CONIN$");
  EXPECT_EQ(platform.device_path("LPT1"), "\\\\.\\LPT1");
  EXPECT_EQ(platform.device_path("COM2"), "\\\\.\\COM2");
  EXPECT_EQ(platform.device_path("SCRN"), "");
  std::vector<std::string> names;
  file("listed.txt", "");
  ASSERT_TRUE(platform.list_directory(dir, names));
  // Searched for, not compared whole, since the listing also holds "." and "..".
  EXPECT_NE(std::find(names.begin(), names.end(), "listed.txt"), names.end());
  EXPECT_FALSE(platform.list_directory(dir + "\\none", names));
}

}  // namespace
}  // namespace klav
