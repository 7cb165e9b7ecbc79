// The built klav on real files, standard output redirected to a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console/standard_output.h"
#include "files/text_file.h"
#include "klav_process.h"
#include "test_support.h"

namespace klav::testing {
namespace {

using namespace std::string_literals;

// The bytes AE and AF are the angle quotes of code page 437. The letter after each is no hex
// digit, so the escapes end where they should.
const std::string SYNTAX = "Syntax: KLAV \xAEinput_file_name\xAF \xAEoutput_file_name\xAF\r\n\a";
// Blanks, not a line end, close each progress text in a redirected stream, so the next text goes
// on in the same row.
const std::string TEN_BLANKS(10, ' ');

TEST(Run, FiltersTheFileAndShowsTheProgressStream) {
  TempDir dir;
  dir.write("in.txt", "abc   \r\nx\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir.read("out.txt"), "abc\r\nx\r\n");
  // The second progress text passes column 80 at "with length": the fit
  // rule breaks the stream line there.
  EXPECT_EQ(run.out, announcement("IN.TXT", "OUT.TXT") + "Processing line 1 with length 6 into length 3 " +
                         TEN_BLANKS + "Processing line 2 \r\nwith length 1 into length 1 " + TEN_BLANKS +
                         "\r\nEnd of program\r\n");
}

TEST(Run, KeepsEveryOtherByteAndEndsEachLineWithCrLf) {
  TempDir dir;
  // The suffix s makes the whole literal a std::string with its length; built from a plain char
  // pointer, it would end at the NUL.
  const std::string input = "  lead and inner  blanks \t  \r\n\t\x80\xFF\x7F\r\nlf\ninside\n\rkept   \rlone cr\r\n"
                            "nul\0byte \r\n   \r\n\r\nlast line without end   "s;
  dir.write("in.txt", input);
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  // Blanks are cut from the end of a line and stop at the tab, which stays. A lone CR ends a line,
  // but a lone LF does not, and neither does a CR right after an LF. The NUL is dropped, a line of
  // blanks becomes an empty one, and the last line gets the CR LF it lacked.
  EXPECT_EQ(dir.read("out.txt"), "  lead and inner  blanks \t\r\n\t\x80\xFF\x7F\r\nlf\ninside\n\rkept\r\nlone cr\r\n"
                                 "nulbyte\r\n\r\n\r\nlast line without end\r\n");
}

TEST(Run, TheEndOfDataByteEndsTheInput) {
  TempDir dir;
  dir.write("in.txt", "one\r\ntwo\x1A" "three\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  // The line that the byte cuts short still counts as a line and gets its CR LF; what stands
  // behind the byte is not read as data.
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
}

TEST(Run, AnEmptyInputEmptiesAnExistingOutput) {
  TempDir dir;
  dir.write("in.txt", "");
  dir.write("out.txt", "old contents\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir.read("out.txt"), "");
  EXPECT_EQ(run.out, announcement("IN.TXT", "OUT.TXT") + "\r\nEnd of program\r\n");
}

TEST(Run, AMissingInputIsReportedAndNothingIsCreatedOrChanged) {
  TempDir dir;
  dir.write("out.txt", "keep me");
  ProcessResult run = run_klav(dir.path(), {"missing.txt", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ends_with_report(run.out, "File not found"));
  EXPECT_EQ(run.out.substr(0, announcement("MISSING.TXT", "OUT.TXT").size()),
            announcement("MISSING.TXT", "OUT.TXT"));
  // The old contents survive because a missing input ends the run before the output is emptied.
  EXPECT_EQ(dir.read("out.txt"), "keep me");

  // The second run has no output file beforehand. Both spellings are checked, since the console
  // shows names in upper case while files are made as typed.
  run = run_klav(dir.path(), {"missing.txt", "new.txt"});
  EXPECT_FALSE(dir.exists("new.txt"));
  EXPECT_FALSE(dir.exists("NEW.TXT"));
}

TEST(Run, TheReportShowsTheSameAddressEveryRun) {
  TempDir dir;
  const ProcessResult first = run_klav(dir.path(), {"missing.txt", "out.txt"});
  const ProcessResult second = run_klav(dir.path(), {"missing.txt", "out.txt"});
  // The whole text is compared, address included, so the address must not depend on where the
  // system loads the program, which can change from run to run.
  EXPECT_EQ(first.out, second.out);
}

TEST(Run, AnOutputInAMissingDirectoryIsPathNotFound) {
  TempDir dir;
  dir.write("in.txt", "x\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "nodir/out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ends_with_report(run.out, "Path not found"));
  EXPECT_EQ(dir.read("in.txt"), "x\r\n");
}

TEST(Run, WrongArgumentsGiveTheSyntaxMessageAndTheBell) {
  // In turn: no argument, one name, the same name in another case, the same name twice, an empty
  // first name, and blanks alone.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in.txt"}, {"in.txt", "IN.TXT"}, {"in.txt", "in.txt"}, {"", "out.txt"}, {"   "},
  };
  for (const auto& args : cases) {
    TempDir dir;
    dir.write("in.txt", "x  \r\n");
    const ProcessResult run = run_klav(dir.path(), args);
    EXPECT_EQ(run.exit_code, 0);
    // The syntax message takes the place of the announcement: nothing but the banner comes before
    // it.
    EXPECT_EQ(run.out, BANNER + SYNTAX) << ::testing::PrintToString(args);
    EXPECT_EQ(dir.read("in.txt"), "x  \r\n");
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_FALSE(dir.exists("OUT.TXT"));
  }
}

TEST(Run, ArgumentsAfterTheSecondAreIgnored) {
  TempDir dir;
  dir.write("in.txt", "x  \r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt", "extra"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir.read("out.txt"), "x\r\n");
  EXPECT_FALSE(dir.exists("extra"));
}

// The disk is full half way into the second write block: the first is
// there whole, and the second as far as it went.
TEST(Run, DiskFullLeavesTheWriteOutsThatSucceeded) {
  TempDir dir;
  // Long lines, so that the output file reaches the size limit long before
  // standard output does.
  const std::string text(997, 'x');
  std::string input;
  // Each line is 998 characters, three blanks and CR LF, so it comes out as exactly 1000 bytes,
  // and a position in the output gives its line by division. The last digit changes from line to
  // line, so a lost or doubled line would show.
  for (int i = 0; i < 1000; ++i) input += text + std::to_string(i % 10) + "   \r\n";
  dir.write("in.txt", input);
  // The run without a limit gives the full console text that the limited run is measured against.
  const ProcessResult whole = run_klav(dir.path(), {"in.txt", "out.txt"});
  ProcessOptions options;
  const std::size_t limit = DISK_WRITE_BLOCK + DISK_WRITE_BLOCK / 2;
  options.file_size_limit = static_cast<long>(limit);
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ends_with_report(run.out, "Disk full"));
  // The second write-out fails, made for the first byte behind two blocks:
  // the console shows the run up to the first half of that byte's line and
  // nothing of the lines after it, however late the failure was found.
  const std::string failing = "Processing line " + std::to_string(2 * DISK_WRITE_BLOCK / 1000 + 1) + " ";
  const std::size_t at = whole.out.find(failing);
  ASSERT_NE(at, std::string::npos);
  // 1001 is the length before the cut, 998 and three blanks. The five characters of "1001 " are
  // counted in, so the text ends right before "into length".
  const std::size_t shown = whole.out.find("1001 ", at) + 5;
  // The comparison stops before the address, whose value is not fixed here.
  EXPECT_EQ(run.out.substr(0, run.out.rfind(" at address ")),
            whole.out.substr(0, shown) + "\r\nDisk full in line 0 of module KLAV    ");
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += text + std::to_string(i % 10) + "\r\n";
  const std::string written = dir.read("out.txt");
  // Without this the output might fit under the limit, and the test would show nothing.
  ASSERT_GT(expected.size(), limit);
  EXPECT_EQ(written, expected.substr(0, limit));
  EXPECT_EQ(dir.read("in.txt"), input);
}

TEST(Run, AWriteFailureOnADeviceIsADeviceError) {
  TempDir dir;
  dir.write("in.txt", "x\r\n");
  // Every write to /dev/full fails for want of space, as on a full disk, yet on a device it must
  // be reported as a device error.
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "/dev/full"});
  EXPECT_TRUE(ends_with_report(run.out, "Device I/O error"));
}

TEST(Run, TheNullDeviceServesAsInputAndOutput) {
  TempDir dir;
  dir.write("in.txt", "x  \r\n");
  ProcessResult run = run_klav(dir.path(), {"in.txt", "/dev/null"});
  EXPECT_EQ(run.out, announcement("IN.TXT", "/DEV/NULL") + "Processing line 1 with length 3 into length 1 " +
                         TEN_BLANKS + "\r\nEnd of program\r\n");
  run = run_klav(dir.path(), {"/dev/null", "out.txt"});
  EXPECT_EQ(run.out, announcement("/DEV/NULL", "OUT.TXT") + "\r\nEnd of program\r\n");
  EXPECT_EQ(dir.read("out.txt"), "");
}

// Lines of every kind, whose progress lines fill many blocks of the
// console.
std::string many_lines() {
  std::string input;
  for (int line = 0; line < 300000; ++line) {
    // Between 0 and 60 letters, then 0 to 4 blanks, so empty lines and lines of blanks alone occur
    // too.
    input += std::string(static_cast<std::size_t>(line * 7 % 61), 'a' + line % 26);
    input += std::string(static_cast<std::size_t>(line % 5), ' ');
    // Every thousandth line goes on with 3000 letters after its blanks, which are then inner ones
    // and stay. Every seventh of the others ends with a lone CR. The last line, number 299999
    // counted from 0, has 7 letters, 4 blanks and 3000 more: the 3011 into 3011 that a test below
    // expects.
    input += line % 1000 == 999 ? std::string(3000, 'z') + "\r\n" : line % 7 == 0 ? "\r" : "\r\n";
  }
  return input;
}

// With the console on the null device no progress text is made for the
// lines taken the fast way; the output file must not show it.
TEST(Run, TheConsoleOnTheNullDeviceLeavesTheOutputAsItIs) {
  TempDir dir;
  dir.write("in.txt", many_lines());
  const ProcessResult piped = run_klav(dir.path(), {"in.txt", "piped.txt"});
  ASSERT_EQ(piped.exit_code, 0);
  const std::string command = "cd '" + dir.path() + "' && " + KLAV_BINARY + " in.txt unread.txt > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.read("unread.txt"), dir.read("piped.txt"));
  EXPECT_TRUE(piped.out.ends_with("Processing line 300000 with length\r\n 3011 into length 3011 " + TEN_BLANKS +
                                  "\r\nEnd of program\r\n"));
}

// KLAV_SCAN_PATH, kept for tests and measurements, runs the program on a
// narrower CPU path than its processor's: on every path the same input
// must give the same output file and console stream, with the console
// read and with it on the null device. The input has short lines of every
// length around the 64 bytes the AVX-512 lane takes a step, blank runs
// longer than that, runs of lines of a few bytes, NULs, lone CRs and LFs,
// LF CR, and ends at a 0x1A.
TEST(Run, EveryScanPathGivesTheSameOutputAndConsole) {
  TempDir dir;
  std::string input;
  for (int line = 0; line < 200000; ++line) {
    input += std::string(static_cast<std::size_t>(line * 7 % 67), 'a' + line % 26);
    input += std::string(static_cast<std::size_t>(line % 11 == 0 ? 70 : line % 5), ' ');
    input += line % 13 == 0 ? "\r" : "\r\n";
    // Each kind on lines of its own, so that no other stops the lane there.
    if (line % 997 == 0) input += "x\0y \r\n\0\r\n"s;
    if (line % 991 == 0) input += "a\nb \r\n\n\r\n"s;
    if (line % 983 == 0) input += "c\n\rd\r\n"s;
    if (line % 977 == 0) {
      for (int tiny = 0; tiny < 20; ++tiny) input += tiny % 3 == 0 ? "\r\n" : "e \r\n";
    }
  }
  // The lines behind the 0x1A are in the buffer with it, never in the output.
  input += "end\r\n\x1A after\r\n";
  for (int line = 0; line < 1000; ++line) input += "more \r\n";
  dir.write("in.txt", input);
  std::string first_output;
  std::string first_console;
  std::string first_unread;
  for (const char* path : {"plain", "sse2", "avx2", "avx512"}) {
    const std::string run = "cd '" + dir.path() + "' && KLAV_SCAN_PATH=" + path + " " + KLAV_BINARY;
    ASSERT_EQ(std::system((run + " in.txt out.txt > console.txt").c_str()), 0) << path;
    ASSERT_EQ(std::system((run + " in.txt unread.txt > /dev/null").c_str()), 0) << path;
    if (first_output.empty()) {
      first_output = dir.read("out.txt");
      first_console = dir.read("console.txt");
      first_unread = dir.read("unread.txt");
      ASSERT_EQ(first_output, first_unread);
      continue;
    }
    // Compared whole: a difference of texts this long is not shown.
    EXPECT_TRUE(dir.read("out.txt") == first_output) << path;
    EXPECT_TRUE(dir.read("console.txt") == first_console) << path;
    EXPECT_TRUE(dir.read("unread.txt") == first_unread) << path;
  }
}

// Into a regular file the console's blocks are written beside the run:
// the file holds what a pipe gets.
TEST(Run, AConsoleIntoAFileHoldsWhatAPipeGets) {
  TempDir dir;
  dir.write("in.txt", many_lines());
  const ProcessResult piped = run_klav(dir.path(), {"in.txt", "out.txt"});
  ASSERT_EQ(piped.exit_code, 0);
  const std::string output = dir.read("out.txt");
  const std::string command = "cd '" + dir.path() + "' && " + KLAV_BINARY + " in.txt out.txt > console.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Compared whole: a difference of texts this long is not shown.
  EXPECT_TRUE(dir.read("console.txt") == piped.out);
  EXPECT_TRUE(dir.read("out.txt") == output);
  // Makes sure that the console text filled several buffers; a short one would not show whether
  // the blocks follow each other rightly.
  EXPECT_GT(piped.out.size(), 4 * StandardOutput::BUFFER_SIZE);
}

// The progress lines of a big file come to several times its bytes: a
// console into a pipe makes the pipe as wide as the system lets it, so
// that they pass it in fewer turns (here three times as fast).
TEST(Run, AConsoleIntoAPipeWidensThePipe) {
  constexpr int WIDE_PIPE = 1024 * 1024;
  int most = 0;
  // Where the file cannot be read, most is 0 and the test is skipped.
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (most < WIDE_PIPE) GTEST_SKIP() << "pipes here hold at most " << most << " bytes";
  TempDir dir;
  dir.write("in.txt", "a  \r\nb\r\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // A pipe that was wide from the start would make the last check meaningless.
  ASSERT_LT(::fcntl(ends[0], F_GETPIPE_SZ), WIDE_PIPE);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    // The child leaves by _exit, so that it does not go on as a second copy of the test program.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    exec_klav({"in.txt", "out.txt"});
  }
  ::close(ends[1]);
  std::string out;
  char buffer[4096];
  // The pipe is read to its end before the wait for the child, which could otherwise block on a
  // full pipe and never finish. The end comes because the parent has closed its own writing end.
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(out.ends_with("End of program\r\n"));
  EXPECT_EQ(dir.read("out.txt"), "a\r\nb\r\n");
  // The size belongs to the pipe, not to one end, so what the run set through its writing end can
  // be read here after it is gone.
  EXPECT_EQ(::fcntl(ends[0], F_GETPIPE_SZ), WIDE_PIPE);
  ::close(ends[0]);
}

TEST(Run, RefusedAccessIsAnAccessError) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  dir.write("in.txt", "x\r\n");
  dir.write("locked.txt", "old");
  ::chmod(dir.at("in.txt").c_str(), 0);
  ::chmod(dir.at("locked.txt").c_str(), 0444);
  ProcessOptions options;
  // Mode bits do not stop root, so the run must do without its privileges. The directory is open
  // to everyone for the same reason: the run may be another user there.
  options.unprivileged = true;
  ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
  EXPECT_TRUE(ends_with_report(run.out, "Path/File access error"));
  ::chmod(dir.at("in.txt").c_str(), 0644);
  // The input can be read now, so the refusal left is that of the output, which is read-only.
  run = run_klav(dir.path(), {"in.txt", "locked.txt"}, options);
  EXPECT_TRUE(ends_with_report(run.out, "Path/File access error"));
  EXPECT_EQ(dir.read("locked.txt"), "old");
}

TEST(Run, ADirectoryAsInputIsAnAccessError) {
  TempDir dir;
  dir.make_dir("sub");
  const ProcessResult run = run_klav(dir.path(), {"sub", "out.txt"});
  EXPECT_TRUE(ends_with_report(run.out, "Path/File access error"));
  EXPECT_FALSE(dir.exists("out.txt"));
}

// The literal is split after F1, since the digits of 23000 would otherwise be taken into the hex
// escape. The marker ends with a blank and no line end, so what follows it stands in the same row.
const std::string MARKER = "*** KLAV - part of long line (>\xF1" "23000 bytes) lost *** ";

TEST(Run, LinesAtTheLengthLimit) {
  struct Case {
    std::size_t length;
    std::string expected;
  };
  // 32766 bytes is the longest line kept. From 32767 on, a loss takes up to 32895 bytes: a line of
  // 32894 still loses its end with them, while one of 32895 keeps it, which leaves an empty rest
  // behind the marker. In 70000 bytes two losses take 65790, and the remaining 4210 come out as a
  // normal line.
  const std::vector<Case> cases = {
      {32766, "first\r\n" + std::string(32766, 'a') + "\r\nnext\r\n"},
      // Lost whole with its line end: the next line follows the marker.
      {32767, "first\r\n" + MARKER + "next\r\n"},
      {32894, "first\r\n" + MARKER + "next\r\n"},
      {32895, "first\r\n" + MARKER + "\r\nnext\r\n"},
      {70000, "first\r\n" + MARKER + MARKER + std::string(70000 - 2 * 32895, 'a') + "\r\nnext\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("in.txt", "first\r\n" + std::string(c.length, 'a') + "\r\nnext\r\n");
    const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read("out.txt"), c.expected) << c.length;
  }
}

TEST(Run, ALostLineIsNotCountedAndTheNextOneIs) {
  TempDir dir;
  dir.write("in.txt", "first\r\n" + std::string(32767, 'a') + "\r\nnext\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(run.out, announcement("IN.TXT", "OUT.TXT") + "Processing line 1 with length 5 into length 5 " +
                         TEN_BLANKS + "Processing line 2 \r\nwith length 4 into length 4 " + TEN_BLANKS +
                         "\r\nEnd of program\r\n");
}

TEST(Run, ATooLongLastLineLeavesTheMarkerLast) {
  TempDir dir;
  // 32800 lies between 32767 and 32894, so the line end is lost too, and nothing is left to follow
  // the marker.
  dir.write("in.txt", "first\r\n" + std::string(32800, 'a') + "\r\n");
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir.read("out.txt"), "first\r\n" + MARKER);
  EXPECT_EQ(run.out, announcement("IN.TXT", "OUT.TXT") + "Processing line 1 with length 5 into length 5 " +
                         TEN_BLANKS + "\r\nEnd of program\r\n");
}

TEST(Run, ArgumentListsNameTheFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string input_name, output_name;  // as announced
    std::string input_file, output_file;  // on disk
  };
  // A blank inside an argument belongs to the name, and a comma parts two names, within an
  // argument or as one of its own. Single quotes around a name are dropped and a doubled one
  // inside stands for one, so 'it''s' names it's. Double quotes go even in the middle of a word.
  // These arguments reach the program without a shell, so it takes the quotes apart itself.
  const std::vector<Case> cases = {
      {{"my file.txt", "out.txt"}, "MY FILE.TXT", "OUT.TXT", "my file.txt", "out.txt"},
      {{"in.txt,out.txt"}, "IN.TXT", "OUT.TXT", "in.txt", "out.txt"},
      {{"'it''s'", "x"}, "IT'S", "X", "it's", "x"},
      {{"in.txt", ",", "out.txt"}, "IN.TXT", "OUT.TXT", "in.txt", "out.txt"},
      {{"\"in\".txt", "out.txt"}, "IN.TXT", "OUT.TXT", "in.txt", "out.txt"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.input_file, "x  \r\n");
    const ProcessResult run = run_klav(dir.path(), c.args);
    EXPECT_EQ(run.out.substr(0, announcement(c.input_name, c.output_name).size()),
              announcement(c.input_name, c.output_name))
        << ::testing::PrintToString(c.args);
    EXPECT_EQ(dir.read(c.output_file), "x\r\n") << ::testing::PrintToString(c.args);
  }
}

TEST(Run, AnLfOnlyFileLongerThanTheLimitComesOutAsItsLastPart) {
  TempDir dir;
  std::string input;
  while (input.size() < 40000) input += "unix line\n";
  dir.write("in.txt", input);
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"});
  // A lone LF ends no line, so the 40000 bytes are a single one. The first 32895 are lost and the
  // last 7105 come out, beginning in the middle of a row, at "line".
  EXPECT_EQ(dir.read("out.txt"), MARKER + input.substr(32895) + "\r\n");
}

// SIGTERM, and every other signal whose default action ends a process,
// stops the run with the output written and closed, then ends it by that
// signal.
TEST(Run, TermStopsTheRunWithTheOutputWrittenAndEndsByTheSignal) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF}) {
    TempDir dir;
    // One line, and the pipe held open: the run waits for more.
    FedPipe input(dir, "in.fifo");
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(input.feed("first line   \r\n"));
    const std::string progress =
        announcement("IN.FIFO", "OUT.TXT") + "Processing line 1 with length 13 into length 10 " + TEN_BLANKS;
    KlavProcess run(dir.path(), {"in.fifo", "out.txt"});
    ASSERT_TRUE(run.wait_for(progress)) << signal << ": " << ::testing::PrintToString(run.result().out);
    run.send_signal(signal);
    ASSERT_TRUE(run.wait_end()) << signal;
    EXPECT_EQ(run.result().signal, signal);
    EXPECT_EQ(dir.read("out.txt"), "first line\r\n") << signal;
    EXPECT_EQ(run.result().out, progress) << signal;
  }
}

}  // namespace
}  // namespace klav::testing
