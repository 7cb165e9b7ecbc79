#include "filter/line_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run.h"
#include "files/line_scan.h"
#include "test_support.h"

namespace klav {
namespace {

using namespace std::string_literals;
using testing::FilterResult;
using testing::filter_fake;
using testing::RECORDS;

// A run on input delivered as the system may deliver it: all at once, or
// in reads of a few bytes.
FilterResult run_on(const std::string& input, std::size_t space, std::size_t bytes_per_read) {
  return filter_fake(input, space, [&](FakeFile& file) { file.max_read = bytes_per_read; });
}

std::string text_of(std::size_t length, char fill = 'x') { return std::string(length, fill); }

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Many lines of mixed lengths, some ending in long runs of blanks, some of
// blanks alone, some ended by a CR alone: their ends fall on every byte of
// the 1 KiB spans the lines are cut from, and their output runs past the
// end of the output buffer and their progress past that of the console's.
std::string mixed_lines(std::size_t bytes) {
  std::string all;
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t below) {
    state = state * 1103515245 + 12345;
    return (state >> 8) % below;
  };
  while (all.size() < bytes) {
    all += text_of(next(50), static_cast<char>('a' + next(26)));
    all += text_of(next(8) == 0 ? next(150) : next(3), ' ');
    all += next(5) == 0 ? "\r" : "\r\n";
  }
  return all;
}

// Lines that lie whole in the buffer are taken a quicker way than lines
// that arrive in pieces; whatever the line lengths, the blanks and the
// space left, the run must not tell them apart.
TEST(LineLoop, LinesInTheBufferAndLinesInPiecesGiveTheSameRun) {
  const std::string short_lines = "a  \r\n\r\n" + text_of(31) + text_of(33, ' ') + "\r\n" + text_of(254) + " \r\n" +
                                  text_of(255) + "\r\n" + text_of(256, ' ') + "\r\n" + "b\r" + "c \r\r\n";
  const std::vector<std::string> inputs = {
      short_lines,
      short_lines + "x\n y\r\n\0z\r\n"s + "tail  ",
      text_of(2039) + "\r\n" + text_of(2040) + "\r\n" + text_of(1785) + "\r\n" + "a\r\n" + text_of(2295) + "\r\n",
      "a\r\n" + text_of(1784) + text_of(300, ' ') + "\r\n" + text_of(1000) + "\r\n",
      text_of(MAX_LINE) + "\r\n" + text_of(MAX_LINE + 1) + "\r\n" + text_of(40000) + "\r\n" + "end\r\n",
      text_of(5000) + "\r\n" + text_of(20000, ' ') + "\r\n" + "\x1A" + "after\r\n",
      // With a hundred bytes of space, the ten blanks behind the progress
      // line find no room beside a line of more than 90 bytes.
      "a\r\n" + text_of(95) + "\r\n" + "b\r\n",
      // Line ends and blank runs at and across the edges of the index's
      // windows.
      text_of(WINDOW - 1) + "\r\n" + text_of(WINDOW - 2) + "\r\n" + text_of(WINDOW) + "\r\n" + "x" +
          text_of(WINDOW + 6, ' ') + "\r\n" + text_of(WINDOW - 1, ' ') + "\r\n" + text_of(WINDOW, ' ') + "\r" +
          text_of(3 * WINDOW + 8, ' ') + "y" + text_of(2 * WINDOW + 1, ' ') + "\r\n" + "z\r\n",
      text_of(WINDOW - 3) + "  \r\n" + text_of(2 * WINDOW - 1) + " \r" + text_of(1) + "\r\r\n" + text_of(WINDOW + 1) +
          text_of(WINDOW, ' ') + "\r\n",
      // Lines that the end of the input buffer cuts, one right between its
      // CR and LF, and long lines read on behind their start.
      repeated(text_of(998) + "  \r\n", DISK_READ_BLOCK / 1002) + text_of(DISK_READ_BLOCK % 1002 - 1) + "\r\n" +
          "after\r\n" +
          repeated(text_of(20000) + "   \r\n" + "s \r\n", 20) + text_of(MAX_LINE) + "\r\n" + "end\r\n",
      mixed_lines(DISK_WRITE_BLOCK + DISK_WRITE_BLOCK / 4),
  };
  for (const std::size_t space : {RECORDS + 100, RECORDS + 4000, RECORDS + 9000, DEFAULT_WORKING_SPACE}) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const FilterResult whole = run_on(inputs[i], space, 0);
      for (const std::size_t bytes_per_read : {1, 7}) {
        const FilterResult pieces = run_on(inputs[i], space, bytes_per_read);
        EXPECT_EQ(whole.run.exit_code, pieces.run.exit_code) << "input " << i << " space " << space;
        EXPECT_EQ(whole.output, pieces.output) << "input " << i << " space " << space;
        EXPECT_EQ(whole.run.console, pieces.run.console) << "input " << i << " space " << space;
      }
    }
  }
}

// A read that fails in a later block of the file, which is read ahead
// while the block before is taken: the run ends as when the file comes in
// pieces, whether the failing block is reached by the general way or by a
// line that the end of a block cuts.
TEST(LineLoop, AFailedReadAheadEndsTheRunWhereAReadInPiecesDoes) {
  const std::string input = mixed_lines(2 * DISK_READ_BLOCK + 5000);
  for (const std::size_t fault_at : {DISK_READ_BLOCK, DISK_READ_BLOCK + 1, DISK_READ_BLOCK + 3000,
                                     2 * DISK_READ_BLOCK - 1, 2 * DISK_READ_BLOCK + 10}) {
    const auto run_with_fault = [&](std::size_t bytes_per_read) {
      return filter_fake(input, DEFAULT_WORKING_SPACE, [&](FakeFile& file) {
        file.max_read = bytes_per_read;
        file.read_fault = Reason::io_error;
        file.read_fault_at = fault_at;
      });
    };
    const FilterResult whole = run_with_fault(0);
    const FilterResult pieces = run_with_fault(7);
    EXPECT_EQ(whole.run.exit_code, pieces.run.exit_code) << "fault at " << fault_at;
    EXPECT_EQ(whole.output, pieces.output) << "fault at " << fault_at;
    EXPECT_EQ(whole.run.console, pieces.run.console) << "fault at " << fault_at;
    EXPECT_TRUE(testing::ends_with_report(whole.run.console, "Device I/O error")) << "fault at " << fault_at;
  }
}

}  // namespace
}  // namespace klav
