#include "filter/line_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_run.h"
#include "files/line_rules.h"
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
// the 1 KiB stretches the lines are cut from, and their output runs past the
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

// Every scan path; the plain one first.
constexpr ScanPath EVERY_PATH[] = {ScanPath::plain, ScanPath::sse2, ScanPath::avx2, ScanPath::avx512};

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
      // line find no space beside a line of more than 90 bytes.
      "a\r\n" + text_of(95) + "\r\n" + "b\r\n",
      // Line ends and blank runs at and across the edges of the index's
      // mask words.
      text_of(WORD_BYTES - 1) + "\r\n" + text_of(WORD_BYTES - 2) + "\r\n" + text_of(WORD_BYTES) + "\r\n" + "x" +
          text_of(WORD_BYTES + 6, ' ') + "\r\n" + text_of(WORD_BYTES - 1, ' ') + "\r\n" + text_of(WORD_BYTES, ' ') +
          "\r" + text_of(3 * WORD_BYTES + 8, ' ') + "y" + text_of(2 * WORD_BYTES + 1, ' ') + "\r\n" + "z\r\n",
      text_of(WORD_BYTES - 3) + "  \r\n" + text_of(2 * WORD_BYTES - 1) + " \r" + text_of(1) + "\r\r\n" +
          text_of(WORD_BYTES + 1) + text_of(WORD_BYTES, ' ') + "\r\n",
      // Lines that the end of the input buffer cuts, one right between its
      // CR and LF, and long lines carried to the buffer's front and read on.
      repeated(text_of(998) + "  \r\n", DISK_READ_BLOCK / 1002) + text_of(DISK_READ_BLOCK % 1002 - 1) + "\r\n" +
          "after\r\n" + repeated(text_of(20000) + "   \r\n" + "s \r\n", 20) + text_of(MAX_LINE) + "\r\n" + "end\r\n",
      mixed_lines(DISK_WRITE_BLOCK + DISK_WRITE_BLOCK / 4),
      // Lines of about a gather chunk's length amid lines that need no
      // check of their own.
      repeated("ab \r\n", 300) + text_of(GATHER_CHUNK - 1) + "\r\n" + text_of(GATHER_CHUNK) + "\r\n" +
          text_of(GATHER_CHUNK - 2) + "   \r\n" + text_of(GATHER_CHUNK + 1) + "\r\n" + repeated("cd\r", 300),
      // Line numbers past 10000, whose forms change size and first digits.
      repeated("a \r\n\r\n", 5100) + text_of(1200) + "\r\n" + repeated("b\r\n", 100),
  };
  // The lane's walk through a stretch is made for each scan path.
  const ScanPath chosen_at_start = chosen_scan_path();
  for (const ScanPath path : EVERY_PATH) {
    if (!scan_path_available(path)) continue;
    choose_scan_path(path);
    const int path_number = static_cast<int>(path);
    for (const std::size_t space : {RECORDS + 100, RECORDS + 4000, RECORDS + 9000, DEFAULT_WORKING_SPACE}) {
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        const FilterResult whole = run_on(inputs[i], space, 0);
        for (const std::size_t bytes_per_read : {1, 7}) {
          const FilterResult pieces = run_on(inputs[i], space, bytes_per_read);
          const auto where = [&] {
            return "input " + std::to_string(i) + " space " + std::to_string(space) + " path " +
                   std::to_string(path_number);
          };
          EXPECT_EQ(whole.run.exit_code, pieces.run.exit_code) << where();
          EXPECT_EQ(whole.output, pieces.output) << where();
          EXPECT_EQ(whole.run.console, pieces.run.console) << where();
        }
      }
    }
  }
  choose_scan_path(chosen_at_start);
}

// The lane's walk on the AVX-512 path takes 64 bytes a step from the first
// line not taken; the other paths a line at a time. Each input puts its
// bytes at every place of such a step, behind a line of each length up to
// a step's and repeated past several stretches: every path must leave the
// output and the console of the plain path.
TEST(LineLoop, EveryPathGivesThePlainRunWhereverTheLinesFallInABlock) {
  const std::vector<std::string> cases = {
      // Blank runs longer than a step, kept and cut.
      "a"s + text_of(70, ' ') + "b"s + text_of(130, ' ') + "\r\n"s + text_of(65, ' ') + "\r\n"s + "c"s +
          text_of(63, ' ') + "\r\n"s + text_of(64, ' ') + "d\r\n"s + " e \r\n"s,
      // Line ends at each byte of a step, lines of nothing but their end.
      repeated("ab\r\n\r\nc  \r\n"s, 3) + " \r\n"s + "xyz \r\n"s + "\r\n\r\n\r\n"s,
      // Lines about a step long, their CR LF split between two steps.
      text_of(61) + "\r\n"s + text_of(62) + "\r\n"s + text_of(63) + "\r\n"s + text_of(60) + "  \r\n"s + text_of(64) +
          "\r\n"s + text_of(62, ' ') + "\r\n"s + text_of(63, ' ') + "\r\n"s,
      // NUL floods, and NULs amid the text and its blanks.
      text_of(150, '\0') + "a\0b \r\n"s + "\0\r\n"s + " \0 \r\n"s + text_of(70, '\0') + "\r\n"s + "f \0\r\n"s,
      // LF CR, LFs and CRs alone.
      "a\n\rb\r\n"s + "\n\r\n"s + "c\rd\r\r\n"s + "e \r \r\n"s + "f\n \r\n"s + "g \n\r\n"s + "\r\r\r\n"s,
      // The end of the data.
      "abc \x1A"s + " tail\r\n"s,
      "\x1A\r\n"s,
      mixed_lines(700),
  };
  const ScanPath chosen_at_start = chosen_scan_path();
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t shift = 0; shift < WORD_BYTES; ++shift) {
      const std::string unit = text_of(shift, 'p') + "\r\n" + cases[c];
      const std::string input = repeated(unit, static_cast<int>(4 * STRETCH / unit.size() + 2)) + repeated("z\r\n", 600);
      choose_scan_path(ScanPath::plain);
      const FilterResult plain = run_on(input, DEFAULT_WORKING_SPACE, 0);
      for (const ScanPath path : EVERY_PATH) {
        if (path == ScanPath::plain || !scan_path_available(path)) continue;
        choose_scan_path(path);
        const FilterResult run = run_on(input, DEFAULT_WORKING_SPACE, 0);
        const auto where = [&] {
          return "case " + std::to_string(c) + " shift " + std::to_string(shift) + " path " +
                 std::to_string(static_cast<int>(path));
        };
        ASSERT_EQ(plain.run.exit_code, run.run.exit_code) << where();
        ASSERT_EQ(plain.output, run.output) << where();
        ASSERT_EQ(plain.run.console, run.run.console) << where();
      }
    }
  }
  choose_scan_path(chosen_at_start);
}

// The input buffers take turns: the third block of a file goes where the
// first was, and behind the end of a shorter last block the first block's
// bytes are still there, lines like the ones before them. No path may take
// a line from them, wherever the end falls in the lane's last stretch.
TEST(LineLoop, NoPathTakesALineFromTheBytesBehindTheEndOfTheInput) {
  // Lines of a length that does not divide a stretch, so that the lane's
  // steps pass the stretch's ends at every place.
  const std::string blocks = repeated("abcd\r\n", static_cast<int>(2 * DISK_READ_BLOCK / 6));
  const ScanPath chosen_at_start = chosen_scan_path();
  for (std::size_t last = 2 * STRETCH; last < 2 * STRETCH + WORD_BYTES + 8; ++last) {
    std::string input = blocks + repeated("xyz\r\n", static_cast<int>(last / 5));
    input += text_of(last % 5, 'e');
    std::string expected = input;
    if (last % 5 != 0) expected += "\r\n";
    for (const ScanPath path : EVERY_PATH) {
      if (!scan_path_available(path)) continue;
      choose_scan_path(path);
      const FilterResult run = run_on(input, DEFAULT_WORKING_SPACE, 0);
      ASSERT_EQ(run.run.exit_code, 0) << "last " << last << " path " << static_cast<int>(path);
      // Compared whole: a difference of texts this long is not shown.
      ASSERT_TRUE(run.output == expected) << "last " << last << " path " << static_cast<int>(path);
    }
  }
  choose_scan_path(chosen_at_start);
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

// The rows a console on a terminal drew of the run's progress lines, in
// order, from what it wrote: each draw of the row in progress goes over the
// one before and ends in an erase of the rest of the screen.
std::vector<std::string> drawn_rows(const std::string& written) {
  std::vector<std::string> rows;
  for (std::size_t end = written.find("\033[J"); end != std::string::npos; end = written.find("\033[J", end + 1)) {
    const std::size_t start = written.rfind('\r', end);
    const std::string row = written.substr(start + 1, end - start - 1);
    if (row.starts_with("Processing line")) rows.push_back(row);
  }
  return rows;
}

// The rows that progress lines put over the ones before them from column 1
// leave, as the console prints them one by one: each line's number and
// length as read come first, then, once the line is written, its length as
// written.
std::vector<std::string> rows_line_by_line(const std::vector<std::size_t>& read, const std::vector<std::size_t>& written) {
  std::vector<std::string> rows;
  std::string row;
  const auto put = [&](const std::string& text) {
    row = text + (row.size() > text.size() ? row.substr(text.size()) : "");
    rows.push_back(row);
  };
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::string first = "Processing line " + std::to_string(i + 1) + " with length " + std::to_string(read[i]);
    put(first + " ");
    put(first + " into length " + std::to_string(written[i]) + " " + std::string(10, ' '));
  }
  return rows;
}

// On a terminal the progress row is laid out only when it is drawn, from
// the lines that still show on it; what is drawn must be the row the lines
// leave when each is put over the one before, at every draw, whether the
// lines are taken from the buffer or read in pieces. Longer and shorter
// lines follow one another, and their numbers and lengths change in size.
TEST(LineLoop, ATerminalDrawsTheRowTheLinesLeaveAtEveryDraw) {
  struct Lines {
    explicit Lines(std::uint64_t step) : clock_step_ms(step) {}
    std::uint64_t clock_step_ms;
    std::vector<std::size_t> read;
    std::vector<std::size_t> written;
    void add(std::size_t length, std::size_t blanks) {
      read.push_back(length);
      written.push_back(length - blanks);
    }
  };
  Lines mixed(5);  // a draw is due at every fourth look at the clock
  std::uint32_t state = 777;
  while (mixed.read.size() < 12000) {
    state = state * 1103515245 + 12345;
    const std::size_t pick = (state >> 8) % 100;
    const std::size_t length = pick < 60 ? pick % 9 : pick < 90 ? 10 + pick : pick < 97 ? 100 + 9 * pick : 1000 + pick;
    mixed.add(length, pick % 3 == 0 ? std::min<std::size_t>(length, 4) : 0);
  }
  // A line longer than every one before it, then lines with as many digits
  // read but one fewer written, or with fewer digits: each leaves the last
  // blanks of the longer line on the row.
  std::vector<Lines> cases = {mixed};
  for (const std::size_t longest : {50, 1050}) {
    Lines& longest_first = cases.emplace_back(20);  // a draw is due at every look
    for (int i = 0; i < 1200; ++i) longest_first.add(0, 0);
    longest_first.add(longest, 0);
    for (int i = 0; i < 2000; ++i) longest_first.add(12, 9);
  }
  for (const Lines& lines : cases) {
    std::string input;
    for (std::size_t i = 0; i < lines.read.size(); ++i) {
      input += text_of(lines.written[i]) + text_of(lines.read[i] - lines.written[i], ' ') + "\r\n";
    }
    const std::vector<std::string> expected = rows_line_by_line(lines.read, lines.written);
    for (const std::size_t bytes_per_read : {0, 7}) {
      FakePlatform platform = testing::in_out_run();
      platform.stdout_terminal = true;
      platform.stdout_console = true;
      platform.clock_step_ms = lines.clock_step_ms;
      platform.add_file("/work/IN.TXT", input).max_read = bytes_per_read;
      const testing::FakeRunResult run = testing::run_fake(platform);
      ASSERT_EQ(run.exit_code, 0);
      const std::vector<std::string> rows = drawn_rows(run.console);
      ASSERT_GE(rows.size(), 5u) << "bytes per read " << bytes_per_read;
      std::size_t line = 0;
      for (const std::string& row : rows) {
        while (line < expected.size() && expected[line].substr(0, CONSOLE_WIDTH - 1) != row) ++line;
        ASSERT_LT(line, expected.size()) << "a row no line leaves: " << row << " (bytes per read " << bytes_per_read
                                         << ")";
      }
    }
  }
}

// On a console stream that no one reads (the null device) the lane lays
// out no progress lines, and follows only the room they leave on the row.
// A printer copy switched on later takes the stream on from there, so it
// must get what it gets where the stream is read: line breaks included,
// after numbers and lengths of every size.
TEST(LineLoop, AStreamNoOneReadsGoesOnWhereItsProgressLinesLeftIt) {
  const std::string input = repeated("a \r\n\r\n", 600) + mixed_lines(60000) + repeated("b\r\n" + text_of(1200) + "\r\n", 20) +
                            repeated("a \r\n\r\n", 4500) + text_of(20000) + "  \r\n" + mixed_lines(20000);
  for (const int switched_at : {2, 6, 11, 19, 25, 30, 34}) {
    struct Seen {
      std::string printed, console, output;
    };
    const auto run = [&](bool null_device) {
      FakePlatform platform = testing::in_out_run();
      platform.stdin_console = true;
      platform.stdout_null = null_device;
      platform.add_device("/dev/lp0");
      FakeFile& file = platform.add_file("/work/IN.TXT", input);
      file.max_read = 4096;
      file.keys_after_read = {{switched_at, "\x10"}};
      EXPECT_EQ(testing::run_fake(platform).exit_code, 0);
      return Seen{platform.file("/dev/lp0").data, platform.standard_output, testing::output_of(platform)};
    };
    const Seen unread = run(true);
    const Seen read = run(false);
    ASSERT_GT(read.printed.size(), 1000u) << "switched on at read " << switched_at;
    EXPECT_EQ(unread.printed, read.printed) << "switched on at read " << switched_at;
    EXPECT_EQ(unread.output, read.output) << "switched on at read " << switched_at;
    // Nothing was laid out for the lines before the copy.
    EXPECT_LT(unread.console.size() + 10000, read.console.size()) << "switched on at read " << switched_at;
  }
}

// The room a stream no one reads is left with, after lines whose length
// forms differ in size read and written (blanks cut across 10 and 100
// bytes), lines of every pair of form sizes below 1000, and counts of
// lines odd and even: the copy switched on later breaks its lines where the
// read stream does.
TEST(LineLoop, AStreamNoOneReadsIsLeftTheRoomOfEveryPairOfLengthForms) {
  // Lines whose forms read and written are of sizes drawn at random.
  std::string mixed_sizes;
  std::uint32_t state = 4321;
  const auto next = [&state](std::uint32_t below) {
    state = state * 1103515245 + 12345;
    return (state >> 8) % below;
  };
  while (mixed_sizes.size() < 300000) {
    const std::size_t sizes[] = {1, 10, 100};
    const std::size_t written = sizes[next(3)] + next(9);
    mixed_sizes += text_of(written) + text_of(next(2) == 0 ? next(3) : sizes[next(3)] + next(200), ' ') + "\r\n";
  }
  const std::vector<std::string> inputs = {
      mixed_sizes,
      repeated("x" + text_of(9, ' ') + "\r\n", 20000),
      repeated("x" + text_of(99, ' ') + "\r\n", 3000),
      repeated(text_of(12) + text_of(90, ' ') + "\r\n" + "y" + text_of(12, ' ') + "\r\n", 4000),
      repeated("ab\r\n" + text_of(150) + text_of(500, ' ') + "\r\n" + text_of(20, ' ') + "\r\n", 1000) +
          repeated(text_of(5) + text_of(95, ' ') + "\r", 3001),
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The lane ends at each read's end, its last line there at each place
    // of a row.
    for (std::size_t read_size = 4096; read_size < 4096 + 40; read_size += 3) {
      const int switched_at = 2 + static_cast<int>(read_size % 7);
      const auto printed = [&](bool null_device) {
        FakePlatform platform = testing::in_out_run();
        platform.stdin_console = true;
        platform.stdout_null = null_device;
        platform.add_device("/dev/lp0");
        FakeFile& file = platform.add_file("/work/IN.TXT", inputs[i]);
        file.max_read = read_size;
        file.keys_after_read = {{switched_at, "\x10"}};
        EXPECT_EQ(testing::run_fake(platform).exit_code, 0);
        return platform.file("/dev/lp0").data;
      };
      const std::string unread = printed(true);
      const std::string read = printed(false);
      ASSERT_GT(read.size(), 1000u) << "input " << i << " reads of " << read_size;
      EXPECT_EQ(unread, read) << "input " << i << " reads of " << read_size;
    }
  }
}

}  // namespace
}  // namespace klav
