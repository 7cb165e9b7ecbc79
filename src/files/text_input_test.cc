#include "files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run.h"
#include "file_table_rig.h"
#include "termination/error.h"
#include "test_support.h"

namespace klav {
namespace {

using namespace std::string_literals;

using testing::code_of;
using Files = testing::FileTableRig;

// What the record of C:\WORK\IN.TXT takes of the working space.
const std::size_t INPUT_RECORD = testing::space_of_records({"IN.TXT"});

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
  // The join of chunks 3 and 4 (765 + 1020 bytes beside the 5 held) fails:
  // everything up to the end of chunk 4 is gone.
  EXPECT_EQ(rig.files.consumed(1), 7u + 1020u);
  rig.files.read_line(1, line);
  EXPECT_EQ(line, std::string(480, 'y'));
  rig.files.read_line(1, line);
  EXPECT_EQ(line, "last");
}

TEST(StringSpace, AFailureAtTheLineEndLosesTheWholeLine) {
  // A line of 1000 bytes: the chunks join fine, the last join (765 + 1000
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

}  // namespace
}  // namespace klav
