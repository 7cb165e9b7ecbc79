/*
 * Checks how resolve_file_name turns a typed name into a normalised name, a host path and a
 * device, or refuses it with an error code. Tests set up the working directory and entries of a
 * FakePlatform, then hand check a NameCase, which passes the name both upper-cased and as typed
 * and compares either the result or the code raised. names_directory is outside that comparison,
 * so the last test calls the resolver itself.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "termination/error.h"
#include "fake_platform.h"

namespace klav {
namespace {

// A row with a nonzero code expects a refusal, and its remaining fields are then never compared.
struct NameCase {
  std::string name;  // as typed
  char mode;
  int code;                  // raised, or 0
  std::string normalised;    // when not raised
  std::string host_path;
  Device device = Device::none;
};

// Only a to z change and the length stays the same, which matters because the resolver ignores a
// typed name whose size differs from the name's.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return text;
}

void check(FakePlatform& platform, const NameCase& c) {
  // PrintToString escapes control characters, so a name such as the one holding \x01 stays
  // readable in a failure message.
  SCOPED_TRACE("name " + ::testing::PrintToString(c.name));
  try {
    const ResolvedName resolved = resolve_file_name(upper(c.name), c.name, c.mode, platform);
    // Reached only when nothing was raised, so a row that expects a refusal fails here. A refusal
    // where code is 0 fails in the handler instead.
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(resolved.normalised, c.normalised);
    EXPECT_EQ(resolved.host_path, c.host_path);
    EXPECT_EQ(resolved.device, c.device);
  } catch (const KlavError& error) {
    EXPECT_EQ(error.code, c.code);
  }
}

TEST(ResolveFileName, NamesAndTheirRefusals) {
  FakePlatform platform;
  // The mixed case shows whether a host path took the entry's spelling: both in.txt and IN.TXT
  // must come back as In.Txt.
  platform.add_file("/work/In.Txt");
  platform.add_directory("/work/Sub");
  const std::string in = "C:\\WORK\\IN.TXT";
  const std::vector<NameCase> cases = {
      {"", 'I', BAD_FILE_NAME_OR_NUMBER, "", ""},
      {"in.txt", 'I', 0, in, "In.Txt"},
      {"IN.TXT", 'I', 0, in, "In.Txt"},
      {".\\in.txt", 'I', 0, in, "In.Txt"},
      {"./in.txt", 'O', 0, in, "In.Txt"},
      {"..\\work\\in.txt", 'I', 0, in, "../work/In.Txt"},
      {"sub/../in.txt", 'I', 0, in, "In.Txt"},
      {"\\work\\in.txt", 'I', 0, in, "/work/In.Txt"},
      {"/work//in.txt", 'I', 0, in, "/work/In.Txt"},
      {"C:\\WORK\\IN.TXT", 'I', 0, in, "/work/In.Txt"},
      {"c:in.txt", 'I', 0, in, "In.Txt"},
      {"sub\\New.Txt", 'O', 0, "C:\\WORK\\SUB\\NEW.TXT", "Sub/New.Txt"},
      {"sub\\..\\..\\WORK\\SUB\\new.txt", 'O', 0, "C:\\WORK\\SUB\\NEW.TXT", "../work/Sub/new.txt"},
      {"a-very-long-part-name.text", 'O', 0, "C:\\WORK\\A-VERY-LONG-PART-NAME.TEXT",
       "a-very-long-part-name.text"},
      {"\\", 'I', 0, "C:\\", "/"},
      {"D:in.txt", 'I', DEVICE_UNAVAILABLE, "", ""},
      {"..\\..\\in.txt", 'I', BAD_FILE_NAME, "", ""},
      {"a\x01.txt", 'I', BAD_FILE_NAME, "", ""},
      {"*.txt", 'I', BAD_FILE_NAME, "", ""},
      {"in.tx?", 'I', BAD_FILE_NAME, "", ""},
      {"dir*\\in.txt", 'I', 0, "C:\\WORK\\DIR*\\IN.TXT", "dir*/in.txt"},
      {".profile", 'I', BAD_FILE_NAME, "", ""},
      {"a.b.c", 'I', BAD_FILE_NAME, "", ""},
      {"a.b\\c", 'I', 0, "C:\\WORK\\A.B\\C", "a.b/c"},
      {"LPT1", 'I', 0, "C:\\WORK\\LPT1", "LPT1"},
      // The 129 characters hold for the whole name: "C:\WORK\" and 121.
      {std::string(121, 'n'), 'O', 0, "C:\\WORK\\" + std::string(121, 'N'), std::string(121, 'n')},
      {std::string(122, 'n'), 'O', BAD_FILE_NAME, "", ""},
      // Devices, in any case and with anything after the colon.
      {"KYBD:", 'I', 0, "", "/dev/tty", Device::keyboard},
      {"kybd:anything", 'I', 0, "", "/dev/tty", Device::keyboard},
      {"KYBD:", 'O', BAD_FILE_MODE, "", ""},
      {"SCRN:", 'O', 0, "", "", Device::screen},
      {"scrn:", 'I', BAD_FILE_MODE, "", ""},
      {"Cons:", 'O', 0, "", "", Device::console},
      {"CONS:", 'I', BAD_FILE_MODE, "", ""},
      {"COM1:9600,N,8,1", 'I', 0, "", "/dev/ttyS0", Device::com1},
      {"com2:", 'O', 0, "", "/dev/ttyS1", Device::com2},
      {"LPT1:", 'O', 0, "", "/dev/lp0", Device::lpt1},
      {"lpt3:", 'O', 0, "", "/dev/lp2", Device::lpt3},
      {"LPT2:", 'I', BAD_FILE_MODE, "", ""},
      {"PIPE:", 'I', DEVICE_UNAVAILABLE, "", ""},
      {"pipe:", 'O', DEVICE_UNAVAILABLE, "", ""},
  };
  // The rows can share one platform because resolving a name creates no entry: new.txt keeps its
  // own spelling although New.Txt was resolved in the same directory before it.
  for (const NameCase& c : cases) check(platform, c);
  for (char c : std::string("\"+,:;<=>[]|")) {
    // Two letters stand in front so that the colon is tested as a forbidden character. In a:c it
    // would be the second character and select drive A.
    check(platform, NameCase{std::string("ab") + c + "c", 'O', BAD_FILE_NAME, "", ""});
  }
}

// A host with drive letters: each drive has its own working directory,
// and every name is found from the root of its drive.
TEST(ResolveFileName, OnAHostWithDrivesTheDrivesAreTheHosts) {
  FakePlatform platform;
  platform.cwd = "D:\\Work";
  // Only C needs an entry here: a name on D, the working directory's drive, starts from cwd, and E
  // is left without a directory so that it is refused.
  platform.drive_directories = {{'C', "C:\\Users"}};
  platform.add_directory("D:/");
  platform.add_directory("D:/Work");
  // Entries are spelled with forward slashes because the resolver builds the paths it looks up
  // that way, even though cwd has backslashes.
  platform.add_file("D:/Work/In.Txt");
  const std::string in = "D:\\WORK\\IN.TXT";
  const std::vector<NameCase> cases = {
      {"in.txt", 'I', 0, in, "D:/Work/In.Txt"},
      {"..\\work\\in.txt", 'I', 0, in, "D:/Work/In.Txt"},
      {"\\work\\in.txt", 'I', 0, in, "D:/Work/In.Txt"},
      {"/work/in.txt", 'I', 0, in, "D:/Work/In.Txt"},
      {"d:in.txt", 'I', 0, in, "D:/Work/In.Txt"},
      {"D:\\WORK\\IN.TXT", 'I', 0, in, "D:/Work/In.Txt"},
      {"\\", 'I', 0, "D:\\", "D:/"},
      {"c:notes.txt", 'O', 0, "C:\\USERS\\NOTES.TXT", "C:/Users/notes.txt"},
      {"C:\\x", 'O', 0, "C:\\X", "C:/x"},
      {"c:..\\x", 'O', 0, "C:\\X", "C:/x"},
      {"E:x", 'I', DEVICE_UNAVAILABLE, "", ""},
      {"..\\..\\x", 'I', BAD_FILE_NAME, "", ""},
      // "D:\\" and 126.
      {"\\" + std::string(126, 'n'), 'O', 0, "D:\\" + std::string(126, 'N'), "D:/" + std::string(126, 'n')},
      {"\\" + std::string(127, 'n'), 'O', BAD_FILE_NAME, "", ""},
      {std::string(122, 'n'), 'O', BAD_FILE_NAME, "", ""},
  };
  for (const NameCase& c : cases) check(platform, c);
  // A working directory on no drive leads nowhere for a relative name.
  platform.cwd = "\\\\server\\share";
  // With no drive in cwd the resolver falls back to C but has no base directory, so the relative
  // name is refused. Naming c: supplies C:\Users as the base, and the next check succeeds.
  check(platform, NameCase{"in.txt", 'I', DEVICE_UNAVAILABLE, "", ""});
  check(platform, NameCase{"c:notes.txt", 'O', 0, "C:\\USERS\\NOTES.TXT", "C:/Users/notes.txt"});
}

TEST(ResolveFileName, TheWorkingDirectoryIsNotCheckedAsAName) {
  FakePlatform platform;
  // As part of a typed name, the plus sign or the two dots in klav-1.0.2 would each raise
  // BAD_FILE_NAME.
  platform.cwd = "/home/a+b/klav-1.0.2";
  platform.add_directory(platform.cwd);
  check(platform, NameCase{"in.txt", 'I', 0, "C:\\HOME\\A+B\\KLAV-1.0.2\\IN.TXT", "in.txt"});
  check(platform, NameCase{"..\\x", 'I', 0, "C:\\HOME\\A+B\\X", "../x"});
}

TEST(ResolveFileName, ALongWorkingDirectoryCountsTowardsTheLimit) {
  FakePlatform platform;
  // The root takes 3 characters and the directory 124, so \X brings the total to exactly 129 and
  // \XY to 130. A name from the root leaves the directory out and fits again.
  platform.cwd = "/" + std::string(124, 'd');
  check(platform, NameCase{"x", 'I', 0, "C:\\" + std::string(124, 'D') + "\\X", "x"});
  check(platform, NameCase{"xy", 'I', BAD_FILE_NAME, "", ""});
  check(platform, NameCase{"\\xy", 'I', 0, "C:\\XY", "/xy"});
}

TEST(ResolveFileName, TheFirstMatchInByteOrderWins) {
  FakePlatform platform;
  // Added in the reverse of byte order, in which F (0x46) comes before f (0x66), so File can win
  // only through the sort. An exact spelling is found before the directory is listed, so fILE
  // still gets its own entry.
  platform.add_file("/work/fILE");
  platform.add_file("/work/File");
  check(platform, NameCase{"file", 'I', 0, "C:\\WORK\\FILE", "File"});
  check(platform, NameCase{"fILE", 'I', 0, "C:\\WORK\\FILE", "fILE"});
}

TEST(ResolveFileName, NamesOfDirectories) {
  FakePlatform platform;
  // None of these is added to the platform, since the flag follows from the form of the name
  // alone. For c: nothing is left once the drive is removed, and an empty path counts as a
  // directory.
  for (const char* name : {"sub\\", "sub/", "sub\\.", ".", "..", "c:", "\\"}) {
    const ResolvedName resolved = resolve_file_name(upper(name), name, 'I', platform);
    EXPECT_TRUE(resolved.names_directory) << name;
  }
  EXPECT_FALSE(resolve_file_name("SUB", "sub", 'I', platform).names_directory);
}

}  // namespace
}  // namespace klav
