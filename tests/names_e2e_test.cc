// File names and devices, with the built klav in a directory of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "klav_process.h"
#include "test_support.h"

namespace klav::testing {
namespace {

TEST(Names, AreFoundWhateverTheirCase) {
  TempDir dir;
  dir.write("Mixed.Txt", "a  \r\n");
  const ProcessResult run = run_klav(dir.path(), {"MIXED.TXT", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir.read("out.txt"), "a\r\n");
}

TEST(Names, ANewOutputGetsTheTypedSpelling) {
  TempDir dir;
  dir.write("in.txt", "a  \r\n");
  run_klav(dir.path(), {"in.txt", "New.Out"});
  EXPECT_EQ(dir.read("New.Out"), "a\r\n");
  EXPECT_FALSE(dir.exists("NEW.OUT"));
}

TEST(Names, AnOutputOfAnotherCaseIsReplacedInPlace) {
  TempDir dir;
  dir.write("in.txt", "a  \r\n");
  dir.write("Out.Txt", "old");
  run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(dir.read("Out.Txt"), "a\r\n");
  EXPECT_FALSE(dir.exists("out.txt"));
}

TEST(Names, AnotherNameForTheInputIsRefused) {
  TempDir dir;
  dir.make_dir("dir");
  const std::string input = "keep  \r\n";
  dir.write("dir/IN.TXT", input);
  ASSERT_EQ(::symlink("IN.TXT", dir.at("dir/link.txt").c_str()), 0);
  ASSERT_EQ(::link(dir.at("dir/IN.TXT").c_str(), dir.at("dir/hard.txt").c_str()), 0);
  const std::string full = "C:" + dir.at("dir/IN.TXT");
  const std::vector<std::string> others = {".\\IN.TXT", "./in.txt", "..\\DIR\\IN.TXT", full, "link.txt", "hard.txt"};
  for (const std::string& other : others) {
    const ProcessResult run = run_klav(dir.at("dir"), {"IN.TXT", other});
    EXPECT_TRUE(ends_with_report(run.out, "File already open")) << other << ::testing::PrintToString(run.out);
    EXPECT_EQ(dir.read("dir/IN.TXT"), input) << other;
  }
}

TEST(Names, MalformedNamesAndDevices) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"in.txt", "a+b.txt"}, "Bad file name"},
      {{"in.txt", "*.txt"}, "Bad file name"},
      {{"in.txt", ".hidden"}, "Bad file name"},
      {{"in.txt", "a.b.c"}, "Bad file name"},
      {{"in.txt", "x*/out.txt"}, "Path not found"},
      {{"in.txt", "D:out.txt"}, "Device unavailable"},
      {{"in.txt", "PIPE:"}, "Device unavailable"},
      {{"pipe:", "out.txt"}, "Device unavailable"},
      {{"SCRN:", "out.txt"}, "Bad file mode"},
      {{"in.txt", "kybd:"}, "Bad file mode"},
      {{"in.txt", "sub/"}, "Path/File access error"},
      {{"in.txt", "nosub/"}, "Path not found"},
      {{"sub", "out.txt"}, "Path/File access error"},
      {{"in.txt", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x"}, "Bad file name"},
      {{"in.txt", std::string(200, 'n')}, "Bad file name"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "a  \r\n");
    dir.make_dir("sub");
    const ProcessResult run = run_klav(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(ends_with_report(run.out, c.message)) << ::testing::PrintToString(c.args) << ::testing::PrintToString(run.out);
    EXPECT_EQ(dir.read("in.txt"), "a  \r\n");
  }
}

TEST(Names, TheScreenDeviceShowsTheOutputOnTheConsole) {
  TempDir dir;
  dir.write("in.txt", "shown  \r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "scrn:"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("Processing line 1 with length 7 shown\r\ninto length 5 "), std::string::npos)
      << ::testing::PrintToString(run.out);
}

TEST(Names, WithoutATerminalTheKeyboardIsUnavailable) {
  TempDir dir;
  const ProcessResult run = run_klav(dir.path(), {"kybd:", "out.txt"});
  // The run has no terminal, so there is no keyboard to open.
  EXPECT_TRUE(ends_with_report(run.out, "Device unavailable")) << ::testing::PrintToString(run.out);
}

}  // namespace
}  // namespace klav::testing
