// File names and devices, with the built klav in a directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "klav_process.h"
#include "test_support.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

std::string upper_cased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return text;
}

// The case of a name does not matter for finding a file; a new file gets
// the name as typed, and an existing one of another case is replaced.
TEST(Names, CaseFindsTheFileAndANewOneIsMadeAsTyped) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> before;  // file, contents
    std::vector<std::string> args;
    std::string written;  // the file that holds the output afterwards
    std::string absent;   // a spelling that must not exist afterwards
  };
  // In the last case Out.Txt is on disk and out.txt is typed: the result must land under the old
  // spelling. The check of the typed spelling needs a file system that tells upper from lower
  // case, or out.txt would be found there as Out.Txt.
  const std::vector<Case> cases = {
      {{{"Mixed.Txt", "a  \r\n"}}, {"MIXED.TXT", "out.txt"}, "out.txt", ""},
      {{{"in.txt", "a  \r\n"}}, {"in.txt", "New.Out"}, "New.Out", "NEW.OUT"},
      {{{"in.txt", "a  \r\n"}, {"Out.Txt", "old"}}, {"in.txt", "out.txt"}, "Out.Txt", "out.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [name, data] : c.before) dir.write(name, data);
    const ProcessResult run = run_klav(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(dir.read(c.written), "a\r\n") << c.args[0] << " " << c.args[1];
    // An empty spelling means that the case has nothing to look for.
    if (!c.absent.empty()) {
      EXPECT_FALSE(dir.exists(c.absent)) << c.absent;
    }
  }
}

// In p/q with p closed to the user, as cat finds hi.txt there, so does
// klav: a name without a leading separator is looked up from the working
// directory, never through the directories above it.
TEST(Names, RelativeNamesNeedNoSearchableParent) {
  if (::geteuid() != 0) GTEST_SKIP() << "a closed parent needs a user the test can drop to";
  struct Case {
    std::vector<std::string> args;
    std::string written;  // under p/q
  };
  const std::vector<Case> cases = {
      {{"hi.txt", "out.txt"}, "out.txt"},
      {{"HI.TXT", "SUB\\Out.Txt"}, "sub/Out.Txt"},
      {{".\\Hi.Txt", "sub/../new.txt"}, "new.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.make_dir("p/q/sub");
    dir.write("p/q/hi.txt", "hi  \r\n");
    ::chmod(dir.at("p").c_str(), 0700);
    ::chmod(dir.at("p/q").c_str(), 0777);
    ::chmod(dir.at("p/q/sub").c_str(), 0777);
    ::chmod(dir.at("p/q/hi.txt").c_str(), 0644);
    ProcessOptions options;
    options.unprivileged = true;
    const ProcessResult run = run_klav(dir.at("p/q"), c.args, options);
    EXPECT_TRUE(run.out.ends_with("\r\nEnd of program\r\n")) << ::testing::PrintToString(c.args) << ::testing::PrintToString(run.out);
    ASSERT_TRUE(dir.exists("p/q/" + c.written)) << c.written;
    EXPECT_EQ(dir.read("p/q/" + c.written), "hi\r\n");
  }
}

TEST(Names, AnotherNameForTheInputIsRefused) {
  TempDir dir;
  dir.make_dir("dir");
  const std::string input = "keep  \r\n";
  dir.write("dir/IN.TXT", input);
  // The link's target is relative, so it is resolved from dir/, where the link itself stands.
  ASSERT_EQ(::symlink("IN.TXT", dir.at("dir/link.txt").c_str()), 0);
  // A hard link has a name of its own and no target to follow, so comparing the texts of the paths
  // cannot tell that it is the input.
  ASSERT_EQ(::link(dir.at("dir/IN.TXT").c_str(), dir.at("dir/hard.txt").c_str()), 0);
  const std::string full = "C:" + dir.at("dir/IN.TXT");
  // The run works inside dir/, so the name with DIR goes up one level and comes back in another
  // case.
  const std::vector<std::string> others = {".\\IN.TXT", "./in.txt", "..\\DIR\\IN.TXT", full, "link.txt", "hard.txt"};
  for (const std::string& other : others) {
    const ProcessResult run = run_klav(dir.at("dir"), {"IN.TXT", other});
    EXPECT_TRUE(ends_with_report(run.out, "File already open")) << other << ::testing::PrintToString(run.out);
    // An output opened for writing would have emptied the input before the first line was read, so
    // the contents are checked besides the message.
    EXPECT_EQ(dir.read("dir/IN.TXT"), input) << other;
  }
}

// An output name that is a symbolic link to a file not yet there makes
// that file, as other programs do; the link stays. A link at the end of
// a chain, an absolute one and one that leads into another directory too.
TEST(Names, ADanglingLinkAsTheOutputIsWrittenThroughIt) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;  // link, where it leads
    std::string output;
    std::string written;  // the file made; empty: the run fails with message
    const char* message = "";
  };
  TempDir outside;
  const std::vector<Case> cases = {
      {{{"d", "there.txt"}}, "d", "there.txt"},
      {{{"sub/d", "../there.txt"}}, "sub/d", "there.txt"},
      {{{"d", "e"}, {"e", "sub/there.txt"}}, "D", "sub/there.txt"},
      {{{"d", outside.at("there.txt")}}, "d", outside.at("there.txt")},
      {{{"d", "nodir/there.txt"}}, "d", "", "Path not found"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "a  \r\n");
    dir.make_dir("sub");
    for (const auto& [link, target] : c.links) ASSERT_EQ(::symlink(target.c_str(), dir.at(link).c_str()), 0);
    const ProcessResult run = run_klav(dir.path(), {"in.txt", c.output});
    const std::string trace = c.output + " " + ::testing::PrintToString(run.out);
    EXPECT_EQ(run.exit_code, 0) << trace;
    for (const auto& [link, target] : c.links) {
      struct stat st;
      EXPECT_TRUE(::lstat(dir.at(link).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
    }
    if (c.written.empty()) {
      EXPECT_TRUE(ends_with_report(run.out, c.message)) << trace;
      continue;
    }
    EXPECT_TRUE(run.out.ends_with("\r\nEnd of program\r\n")) << trace;
    std::ifstream made(c.written.front() == '/' ? c.written : dir.at(c.written), std::ios::binary);
    ASSERT_TRUE(made) << trace;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), "a\r\n") << trace;
    ::unlink(outside.at("there.txt").c_str());
  }
}

// The console stream and the output lines would write over each other in
// one file: an output that is standard output's own file, by any name, is
// refused and nothing is written to it but the console's texts.
TEST(Names, StandardOutputIsNoOutputFile) {
  for (const std::string output : {"/dev/stdout", "log.txt", "/proc/self/fd/1"}) {
    TempDir dir;
    dir.write("in.txt", "a  \r\n");
    const std::string command = "cd " + dir.path() + " && " KLAV_BINARY " in.txt " + output + " > log.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << output;
    const std::string log = dir.read("log.txt");
    EXPECT_TRUE(log.starts_with(announcement("IN.TXT", upper_cased(output)) + "\r\n")) << output << ::testing::PrintToString(log);
    EXPECT_TRUE(ends_with_report(log, "File already open")) << output;
    EXPECT_EQ(dir.read("in.txt"), "a  \r\n");
  }
  // A pipe as well.
  TempDir dir;
  dir.write("in.txt", "a  \r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "/dev/stdout"});
  EXPECT_EQ(run.out, announcement("IN.TXT", "/DEV/STDOUT") + "\r\n" + run.out.substr(run.out.rfind("File")))
      << ::testing::PrintToString(run.out);
  EXPECT_TRUE(ends_with_report(run.out, "File already open"));
}

// The other end of a named pipe, opened once the run shows what it printed
// before its own open of it: that open waits for this one.
void feed_fifo(const std::string& path, const std::string& bytes) {
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(writer);
}

std::string drain_fifo(const std::string& path) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string bytes;
  char chunk[4096];
  ssize_t got;
  while (reader >= 0 && (got = ::read(reader, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  if (reader >= 0) ::close(reader);
  return bytes;
}

// A named pipe that no one holds yet makes the open wait, the input's for
// a writer, the output's for a reader: what the run printed before is on
// the console meanwhile.
TEST(Names, AnOpenThatWaitsComesAfterTheConsoleIsWrittenOut) {
  for (const bool input_waits : {true, false}) {
    TempDir dir;
    dir.write("in.txt", "a  \r\n");
    const std::string fifo = input_waits ? "in.fifo" : "out.fifo";
    ASSERT_EQ(::mkfifo(dir.at(fifo).c_str(), 0600), 0);
    const std::vector<std::string> args = input_waits ? std::vector<std::string>{"in.fifo", "out.txt"}
                                                      : std::vector<std::string>{"in.txt", "out.fifo"};
    KlavProcess run(dir.path(), args);
    EXPECT_TRUE(run.wait_for(announcement(upper_cased(args[0]), upper_cased(args[1])), 5000)) << fifo;
    std::string written;
    if (input_waits) {
      feed_fifo(dir.at(fifo), "a  \r\n");
      ASSERT_TRUE(run.wait_end());
      written = dir.read("out.txt");
    } else {
      written = drain_fifo(dir.at(fifo));
      ASSERT_TRUE(run.wait_end());
    }
    EXPECT_EQ(written, "a\r\n") << fifo;
    EXPECT_TRUE(run.result().out.ends_with("\r\nEnd of program\r\n")) << ::testing::PrintToString(run.result().out);
  }
}

// The same on a terminal's screen, where the tester saw a blank one.
TEST(Names, AnOpenThatWaitsLeavesNoBlankScreen) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.at("in.fifo").c_str(), 0600), 0);
  TmuxSession session(dir.path(), std::string(KLAV_BINARY) + " in.fifo out.txt");
  EXPECT_TRUE(session.wait_for_text("Processing IN.FIFO into OUT.TXT......", 5000)) << session.screen();
  EXPECT_NE(session.screen().find("KLAV - Endblankfeger"), std::string::npos) << session.screen();
  feed_fifo(dir.at("in.fifo"), "one  \r\n");
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
  EXPECT_NE(session.screen().find("End of program"), std::string::npos) << session.screen();
}

TEST(Names, MalformedNamesAndDevices) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row is run with in.txt and the directory sub in place. That is what tells sub/, which is
  // there and is no file, from nosub/, which is not there. SCRN: as input and kybd: as output are
  // devices used in the wrong direction, while PIPE: is refused in both.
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
    // A reported error still ends with code 0, so the text on the console is what tells a failed
    // run from a good one.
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
  // The line itself comes out between the two halves of its progress text, as both go to the same
  // console: 7 is "shown" with its two blanks, 5 the length without them.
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
