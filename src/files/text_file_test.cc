#include "files/text_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "termination/error.h"
#include "test_support.h"
#include "fake_platform.h"
#include "fake_run.h"

namespace klav {
namespace {

using namespace std::string_literals;

using testing::code_of;

// What the record of C:\WORK\IN.TXT takes of the working space.
const std::size_t INPUT_RECORD = testing::space_of_records({"IN.TXT"});

// A fresh file system, working space and file table.
struct Files {
  explicit Files(std::size_t space_size = DEFAULT_WORKING_SPACE) : space(space_size) {}
  FakePlatform platform;
  WorkingSpace space;
  FileTable files{platform, space};

  FakeFile& input(const std::string& data) { return platform.add_file("/work/IN.TXT", data); }
  void open_input() { files.open_file("I", 1, "IN.TXT"); }
  void open_output() { files.open_file("O", 2, "OUT.TXT"); }
  std::vector<std::string> read_all() {
    std::vector<std::string> lines;
    std::string line;
    while (!files.at_end_of_file(1)) {
      files.read_line(1, line);
      lines.push_back(line);
    }
    return lines;
  }
  std::string output() { return platform.file("/work/OUT.TXT").data; }
};

struct LineCase {
  std::string input;
  std::vector<std::string> lines;
};

TEST(LineRules, SplitTheInputAsTheRulesSay) {
  const std::vector<LineCase> cases = {
      {"", {}},
      {"abc\r\n", {"abc"}},
      {"abc", {"abc"}},
      {"a\rb\r\n", {"a", "b"}},
      {"\r\r\n", {"", ""}},
      {"\r\n\r\n", {"", ""}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\n\rb\r\n", {"a\n\rb"}},
      {"a\n\n\rb\r", {"a\n\n\rb"}},
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"a\nb\n", {"a\nb\n"}},
      {"\n", {"\n"}},
      {"ab\x1A" "cd\r\n", {"ab"}},
      {"\x1A" "abc\r\n", {}},
      {"abc\r\x1A" "def", {"abc"}},
      {"abc\r\n\x1A", {"abc"}},
      {"a\0b\r\n"s, {"ab"}},
      {"\0\0\0"s, {""}},
      {"a\r\0\nb"s, {"a", "\nb"}},
      // The NUL between is a byte taken: the CR no longer comes right
      // after the LF, and ends the line.
      {"a\n\0\rb\r\n"s, {"a\n", "b"}},
      {"a\n\0\0\rb\r\n"s, {"a\n", "b"}},
      {"a\n\r\0\rb\r\n"s, {"a\n\r", "b"}},
      {"a\n\0\nb\r\n"s, {"a\n\nb"}},
      {"a\t \r\n  \r\n", {"a\t ", "  "}},
      {"\x80\xFF\x7F\x1B\r\n", {"\x80\xFF\x7F\x1B"}},
      {"one\r\ntwo\r\n\r\nthree", {"one", "two", "", "three"}},
  };
  for (const LineCase& c : cases) {
    // The same rules hold whether the data comes in blocks or a byte at a time.
    for (std::size_t max_read : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      Files rig;
      rig.input(c.input).max_read = max_read;
      rig.open_input();
      EXPECT_EQ(rig.read_all(), c.lines) << "input " << ::testing::PrintToString(c.input) << ", reads of "
                                         << max_read;
    }
  }
}

TEST(LineRules, ADeviceKeepsTheEndOfDataByte) {
  Files rig;
  rig.platform.add_device("/work/IN.TXT", "ab\x1A" "cd\r\n");
  rig.open_input();
  EXPECT_EQ(rig.read_all(), std::vector<std::string>{"ab\x1A" "cd"});
}

TEST(LineRules, TheKeyboardHasNoEndOfFileTest) {
  Files rig;
  rig.platform.add_device("/dev/tty", "typed\r\n");
  rig.files.open_file("I", 1, "KYBD:");
  EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(1); }), ILLEGAL_FUNCTION_CALL);
}

TEST(LineRules, OnADeviceOfTheNameTableAnLfAfterACrBeginsTheNextLine) {
  Files rig;
  rig.platform.add_device("/dev/ttyS0", "a\r\nb\r");
  rig.files.open_file("I", 1, "COM1:");
  std::string line;
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "a");
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "\nb");
}

TEST(LineRules, AMissingDeviceIsUnavailable) {
  Files rig;
  EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "LPT1:"); }), DEVICE_UNAVAILABLE);
}

TEST(LineRules, ReadingPastTheEndIsAnError) {
  Files rig;
  rig.input("x\r\n");
  rig.open_input();
  std::string line = "kept";
  rig.files.read_line(1, line);
  EXPECT_EQ(code_of([&] { rig.files.read_line(1, line); }), INPUT_PAST_END);
  EXPECT_EQ(line, "x");
}

struct LengthCase {
  std::size_t length;      // text bytes of the long line
  int code;                // what its read raises
  std::size_t consumed;    // input bytes taken by that read
};

TEST(LengthLimit, FailsWithFiveExactlyWhereTheLimitSays) {
  const std::vector<LengthCase> cases = {
      {32766, 0, 32768},
      {32767, ILLEGAL_FUNCTION_CALL, 32769},
      {32894, ILLEGAL_FUNCTION_CALL, 32896},
      {32895, ILLEGAL_FUNCTION_CALL, 32895},
      {70000, ILLEGAL_FUNCTION_CALL, 32895},
  };
  for (const LengthCase& c : cases) {
    Files rig;
    rig.input(std::string(c.length, 'x') + "\r\nnext\r\n");
    rig.open_input();
    std::string line = "before";
    EXPECT_EQ(code_of([&] { rig.files.read_line(1, line); }), c.code) << c.length;
    EXPECT_EQ(rig.files.consumed(1), c.consumed) << c.length;
    if (c.code != 0) {
      EXPECT_EQ(line, "before") << "a failed read keeps the line buffer";
    } else {
      EXPECT_EQ(line.size(), c.length);
    }
  }
}

TEST(LengthLimit, TheRestOfALongLineIsReadAfterTheFailure) {
  Files rig;
  rig.input(std::string(32895, 'x') + "tail\r\n");
  rig.open_input();
  std::string line;
  EXPECT_EQ(code_of([&] { rig.files.read_line(1, line); }), ILLEGAL_FUNCTION_CALL);
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "tail");
  EXPECT_TRUE(rig.files.at_end_of_file(1));
}

TEST(LengthLimit, NulBytesDoNotCount) {
  Files rig;
  rig.input(std::string(32766, 'x') + std::string(500, '\0') + "\r\n");
  rig.open_input();
  std::string line;
  rig.files.read_line(1, line);
  EXPECT_EQ(line.size(), 32766u);
}

TEST(StringSpace, AJoinThatDoesNotFitRaisesFourteenAndKeepsTheInputConsumed) {
  // 2000 bytes of space: the joins of a line of n bytes need the line
  // buffer's contents plus the two texts of the join.
  Files rig(INPUT_RECORD + 1474);
  rig.input("short\r\n" + std::string(1500, 'y') + "\r\nlast\r\n");
  rig.open_input();
  std::string line;
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "short");
  EXPECT_EQ(code_of([&] { rig.files.read_line(1, line); }), OUT_OF_STRING_SPACE);
  EXPECT_EQ(line, "short");
  // The join of blocks 3 and 4 (765 + 1020 bytes beside the 5 held) fails:
  // everything up to the end of block 4 is gone.
  EXPECT_EQ(rig.files.consumed(1), 7u + 1020u);
  rig.files.read_line(1, line);
  EXPECT_EQ(line, std::string(480, 'y'));
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "last");
}

TEST(StringSpace, AFailureAtTheLineEndLosesTheWholeLine) {
  // A line of 1000 bytes: the blocks join fine, the last join (765 + 1000
  // beside the 0 held) does not fit into 1700.
  Files rig(INPUT_RECORD + 1700);
  rig.input(std::string(1000, 'z') + "\r\nnext\r\n");
  rig.open_input();
  std::string line;
  EXPECT_EQ(code_of([&] { rig.files.read_line(1, line); }), OUT_OF_STRING_SPACE);
  EXPECT_EQ(rig.files.consumed(1), 1002u);
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "next");
}

TEST(Output, OldContentsStayUntilTheFirstWriteOut) {
  Files rig;
  rig.platform.add_file("/work/OUT.TXT", "old contents");
  rig.open_output();
  rig.files.append(2, "new");
  EXPECT_EQ(rig.output(), "old contents");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "new");
  EXPECT_EQ(rig.platform.open_handles(), 0);
}

TEST(Output, AnOutputWithNothingWrittenIsEmptied) {
  Files rig;
  rig.platform.add_file("/work/OUT.TXT", "old contents");
  rig.open_output();
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "");
  EXPECT_TRUE(rig.platform.file("/work/OUT.TXT").truncated);
}

TEST(Output, AMissingOutputIsCreatedAndBytesPassUnchanged) {
  Files rig;
  rig.open_output();
  const std::string bytes = "a\tb\x1A\r\n\n\x80\xFF"s + std::string(3 * DISK_WRITE_BLOCK + 17, 'q') + "\0"s;
  rig.files.append(2, bytes);
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), bytes);
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 4);
  // A new file has nothing to cut.
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);
}

TEST(Output, ADeviceNeverGetsTheEndOfDataByteAndTakesOneByteAWrite) {
  Files rig;
  rig.platform.add_device("/work/OUT.TXT");
  rig.open_output();
  rig.files.append(2, "a\x1A" "b");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), "ab");
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 2);
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);
}

// The null device and its kind take data in blocks, as a disk does, and
// still never get the end-of-data byte; a refusal is a device error.
TEST(Output, ADeviceThatTakesBlocksIsWrittenInBlocks) {
  Files rig;
  rig.platform.add_device("/work/OUT.TXT", "", FileKind::char_device);
  rig.open_output();
  const std::string lines = std::string(DISK_WRITE_BLOCK, 'a') + "\x1A" + "b\r\n";
  rig.files.append(2, lines);
  rig.files.append_line(2, "c\x1A" "d");
  rig.files.close_all_files();
  EXPECT_EQ(rig.output(), std::string(DISK_WRITE_BLOCK, 'a') + "b\r\ncd\r\n");
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").writes, 2);
  EXPECT_FALSE(rig.platform.file("/work/OUT.TXT").truncated);

  Files full;
  full.platform.add_device("/work/OUT.TXT", "", FileKind::char_device).write_fault = Reason::no_space;
  full.open_output();
  full.files.append(2, "x\r\n");
  EXPECT_EQ(code_of([&] { full.files.close_all_files(); }), DEVICE_IO_ERROR);
}

TEST(Output, DiskFullClosesTheFileWithTheWriteOutsThatSucceeded) {
  Files rig;
  rig.open_output();
  rig.platform.file("/work/OUT.TXT").capacity = DISK_WRITE_BLOCK + 100;
  const std::string first(DISK_WRITE_BLOCK, 'a');
  rig.files.append(2, first);
  rig.files.append(2, "b");  // writes the first block out
  rig.files.append(2, std::string(DISK_WRITE_BLOCK - 1, 'c'));
  EXPECT_EQ(code_of([&] { rig.files.append(2, "d"); }), DISK_FULL);
  EXPECT_EQ(rig.platform.open_handles(), 0);
  EXPECT_EQ(code_of([&] { rig.files.append(2, "e"); }), BAD_FILE_NAME_OR_NUMBER);
  rig.files.close_all_files();
  EXPECT_EQ(rig.output().substr(0, DISK_WRITE_BLOCK), first);
}

struct ReasonCase {
  Reason reason;
  int input_code;   // refused open for reading
  int output_code;  // refused open for writing of an existing file (0: no such case)
  int write_code;   // refused write-out to a disk file
};

TEST(Refusals, EachReasonGivesItsCode) {
  const std::vector<ReasonCase> cases = {
      {Reason::not_found, FILE_NOT_FOUND, 0, PATH_FILE_ACCESS_ERROR},
      {Reason::path_not_found, PATH_NOT_FOUND, PATH_NOT_FOUND, PATH_FILE_ACCESS_ERROR},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR},
      {Reason::is_directory, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR, PATH_FILE_ACCESS_ERROR},
      {Reason::lock_violation, PERMISSION_DENIED, PERMISSION_DENIED, PERMISSION_DENIED},
      {Reason::too_many_open, FILE_NOT_FOUND, TOO_MANY_FILES, PATH_FILE_ACCESS_ERROR},
      {Reason::no_space, FILE_NOT_FOUND, TOO_MANY_FILES, DISK_FULL},
      {Reason::io_error, FILE_NOT_FOUND, TOO_MANY_FILES, DEVICE_IO_ERROR},
      {Reason::other, FILE_NOT_FOUND, TOO_MANY_FILES, PATH_FILE_ACCESS_ERROR},
  };
  for (const ReasonCase& c : cases) {
    const int reason = static_cast<int>(c.reason);
    {
      Files rig;
      rig.input("x").open_fault = c.reason;
      EXPECT_EQ(code_of([&] { rig.open_input(); }), c.input_code) << "reason " << reason;
      EXPECT_EQ(rig.platform.open_handles(), 0);
    }
    if (c.output_code != 0) {
      Files rig;
      rig.platform.add_file("/work/OUT.TXT", "old").open_fault = c.reason;
      EXPECT_EQ(code_of([&] { rig.open_output(); }), c.output_code) << "reason " << reason;
      EXPECT_EQ(rig.output(), "old");
    }
    {
      Files rig;
      rig.open_output();
      rig.platform.file("/work/OUT.TXT").write_fault = c.reason;
      rig.files.append(2, "data");
      EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), c.write_code) << "reason " << reason;
      // A failed write-out is not tried again at the stop.
      EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), 0);
      EXPECT_EQ(rig.platform.open_handles(), 0);
    }
  }
}

TEST(Refusals, ARefusedCloseIsReportedWithEverythingWritten) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::lock_violation, PERMISSION_DENIED},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::io_error, DEVICE_IO_ERROR},
      {Reason::other, PATH_FILE_ACCESS_ERROR},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    rig.open_output();
    rig.platform.file("/work/OUT.TXT").close_fault = reason;
    rig.files.append(2, "all of it");
    EXPECT_EQ(code_of([&] { rig.files.close_all_files(); }), code);
    EXPECT_EQ(rig.output(), "all of it");
    EXPECT_EQ(rig.platform.open_handles(), 0);
  }
}

TEST(Refusals, OpeningForInputNeverCreates) {
  Files rig;
  EXPECT_EQ(code_of([&] { rig.open_input(); }), FILE_NOT_FOUND);
  EXPECT_FALSE(rig.platform.exists("/work/IN.TXT"));
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 1, "NODIR/IN.TXT"); }), PATH_NOT_FOUND);
}

TEST(Refusals, CreationFailures) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::no_space, TOO_MANY_FILES},
      {Reason::too_many_open, TOO_MANY_FILES},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::other, TOO_MANY_FILES},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    rig.platform.create_fault = reason;
    EXPECT_EQ(code_of([&] { rig.open_output(); }), code);
  }
  Files rig;
  EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "NODIR/OUT.TXT"); }), PATH_NOT_FOUND);
}

// A file the run made and then could not lock or open is removed again,
// and the report names what failed.
TEST(Refusals, AFileMadeAndThenRefusedIsRemoved) {
  const std::vector<std::pair<Reason, int>> cases = {
      {Reason::lock_violation, PERMISSION_DENIED},
      {Reason::access_denied, PATH_FILE_ACCESS_ERROR},
      {Reason::too_many_open, TOO_MANY_FILES},
      {Reason::io_error, TOO_MANY_FILES},
  };
  for (const auto& [reason, code] : cases) {
    Files rig;
    rig.platform.made_then_refused = {reason};
    EXPECT_EQ(code_of([&] { rig.open_output(); }), code) << static_cast<int>(reason);
    EXPECT_FALSE(rig.platform.exists("/work/OUT.TXT"));
    EXPECT_EQ(rig.platform.open_handles(), 0);
  }
}

TEST(Refusals, AnInterruptedCreationIsMadeAgain) {
  FakePlatform platform = testing::in_out_run();
  platform.add_file("/work/IN.TXT", "a  \r\n");
  platform.made_then_refused = {Reason::interrupted, Reason::interrupted};
  const auto result = testing::run_fake(platform);
  EXPECT_TRUE(result.console.ends_with("End of program\r\n")) << ::testing::PrintToString(result.console);
  EXPECT_EQ(platform.file("/work/out.txt").data, "a\r\n");
}

TEST(Refusals, ReadFailures) {
  {
    Files rig;
    FakeFile& in = rig.input("abc\r\ndef\r\n");
    in.read_fault = Reason::lock_violation;
    in.read_fault_at = 0;
    rig.open_input();
    EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(1); }), PERMISSION_DENIED);
  }
  {
    Files rig;
    FakeFile& in = rig.platform.add_device("/work/IN.TXT", "abc");
    in.read_fault = Reason::access_denied;
    rig.open_input();
    EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(1); }), DEVICE_IO_ERROR);
  }
}

TEST(FileNumbers, RulesOfTheTable) {
  Files rig;
  rig.input("x\r\n");
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 0, "IN.TXT"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 256, "IN.TXT"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.files.open_file("X", 1, "IN.TXT"); }), BAD_FILE_MODE);
  EXPECT_EQ(code_of([&] { rig.files.open_file("", 1, "IN.TXT"); }), BAD_FILE_MODE);
  EXPECT_EQ(code_of([&] { rig.files.open_file("i", 1, "IN.TXT"); }), 0);
  EXPECT_EQ(code_of([&] { rig.files.open_file("I", 1, "IN.TXT"); }), FILE_ALREADY_OPEN);
  EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(3); }), BAD_FILE_NAME_OR_NUMBER);
  rig.open_output();
  EXPECT_EQ(code_of([&] { rig.files.at_end_of_file(2); }), BAD_FILE_MODE);
  std::string line;
  EXPECT_EQ(code_of([&] { rig.files.read_line(2, line); }), INPUT_PAST_END);
  EXPECT_EQ(code_of([&] { rig.files.append(1, "x"); }), BAD_FILE_MODE);
}

TEST(FileNumbers, TheInputCannotBeOpenedAgainAsOutput) {
  Files rig;
  rig.input("x\r\n");
  rig.open_input();
  EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "IN.TXT"); }), FILE_ALREADY_OPEN);
  EXPECT_EQ(rig.platform.file("/work/IN.TXT").data, "x\r\n");
}

// The console's own stream is no output file: the two would write over
// each other. A terminal, and a device that takes anything such as the
// null device, may be both.
TEST(FileNumbers, StandardOutputIsRefusedAsTheOutputWhereItIsNoTerminal) {
  struct Case {
    FileKind kind;
    bool terminal;
    int code;
  };
  const std::vector<Case> cases = {
      {FileKind::regular, false, FILE_ALREADY_OPEN},
      {FileKind::other, false, FILE_ALREADY_OPEN},  // a pipe
      {FileKind::char_device, false, 0},
      {FileKind::regular, true, 0},
  };
  for (const Case& c : cases) {
    Files rig;
    rig.input("x\r\n");
    rig.open_input();
    FakeFile& log = rig.platform.add_device("/work/LOG.TXT", "old", c.kind);
    rig.platform.stdout_path = "/work/LOG.TXT";
    rig.platform.stdout_terminal = c.terminal;
    EXPECT_EQ(code_of([&] { rig.files.open_file("O", 2, "LOG.TXT"); }), c.code) << int(c.kind) << c.terminal;
    if (c.code != 0) {
      EXPECT_EQ(log.opens, 0);
      EXPECT_EQ(log.data, "old");
    }
  }
}

TEST(FileNumbers, NoRoomForARecordIsOutOfMemory) {
  Files rig(100);
  rig.input("x\r\n");
  EXPECT_EQ(code_of([&] { rig.open_input(); }), OUT_OF_MEMORY);
  EXPECT_EQ(rig.platform.open_handles(), 0);
}

}  // namespace
}  // namespace klav
