#include "console/line_console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "console_walk.h"
#include "fake_platform.h"
#include "test_support.h"

namespace klav {
namespace {

// A terminal of a given width with a scrollback that keeps every line: CR,
// LF, erase to the end of the line or of the screen, erase of characters,
// the cursor down (never below the last line), to a column, saved and
// restored, the wrap at the last column switched off and on, and UTF-8
// glyphs that wrap after the last column, as xterm and tmux do.
class LineTerminal {
 public:
  explicit LineTerminal(int width) : width_(width), lines_(1) {}

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && (bytes.compare(i, 5, "\x1B[?7l") == 0 || bytes.compare(i, 5, "\x1B[?7h") == 0)) {
        wraps_ = bytes[i + 4] == 'h';
        i += 5;
      } else if (c == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
        if (bytes[i + 1] == '7') {
          saved_ = {row_, column_};
        } else {
          std::tie(row_, column_) = saved_;
        }
        i += 2;
      } else if (c == 0x1B) {
        ASSERT_EQ(bytes.compare(i, 2, "\x1B["), 0) << "unexpected sequence";
        std::size_t end = i + 2;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
        ASSERT_LT(end, bytes.size()) << "unfinished sequence";
        const int number = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 1;
        control(bytes[end], number);
        i = end + 1;
      } else if (c == '\r') {
        column_ = 1;
        ++i;
      } else if (c == '\n') {
        if (++row_ == lines_.size()) lines_.emplace_back();
        ++i;
      } else if (c == '\a') {
        ++bells;
        ++i;
      } else {
        put(testing::next_utf8(bytes, i));
      }
    }
  }

  // Every line, scrollback and screen, without trailing blanks.
  std::vector<std::u32string> lines() const {
    std::vector<std::u32string> all = lines_;
    for (auto& line : all) line.erase(line.find_last_not_of(U' ') + 1);
    return all;
  }
  int bells = 0;

 private:
  void put(char32_t code) {
    if (column_ > width_ && !wraps_) column_ = width_;
    if (column_ > width_) {
      column_ = 1;
      if (++row_ == lines_.size()) lines_.emplace_back();
    }
    std::u32string& line = lines_[row_];
    if (line.size() < static_cast<std::size_t>(column_)) line.resize(static_cast<std::size_t>(column_), U' ');
    line[static_cast<std::size_t>(column_ - 1)] = code;
    ++column_;
  }

  void control(char final, int number) {
    std::u32string& line = lines_[row_];
    const auto at = static_cast<std::size_t>(std::min(column_, width_) - 1);
    switch (final) {
      case 'J':
        lines_.resize(row_ + 1);
        [[fallthrough]];
      case 'K':
        if (line.size() > at) line.resize(at);
        break;
      case 'X':
        for (std::size_t column = at; column < line.size() && column < at + static_cast<std::size_t>(number); ++column) {
          line[column] = U' ';
        }
        break;
      case 'B':
        row_ = std::min(row_ + static_cast<std::size_t>(number), lines_.size() - 1);
        break;
      case 'G':
        column_ = std::min(number, width_);
        break;
      default:
        FAIL() << "unexpected sequence ending in " << final;
    }
  }

  int width_;
  std::vector<std::u32string> lines_;
  std::size_t row_ = 0;
  int column_ = 1;
  bool wraps_ = true;
  std::pair<std::size_t, int> saved_{0, 1};
};

char32_t glyph(std::int16_t cell) {
  if (cell == Screen::UNTOUCHED) return U' ';
  LineTerminal one(1);
  one.feed(std::string(glyph_utf8(static_cast<unsigned char>(cell))));
  return one.lines()[0].empty() ? U' ' : one.lines()[0][0];
}

std::u32string row_text(const Screen& screen, int row) {
  std::u32string text;
  for (int column = 1; column <= Screen::WIDTH; ++column) text += glyph(screen.cell(row, column));
  text.erase(text.find_last_not_of(U' ') + 1);
  return text;
}

// What the terminal must show: every row the cursor has left, whole and
// wrapped at the terminal's width, then the row in progress cut to the
// width less one column (none in the background).
std::vector<std::u32string> expected_lines(const Screen& screen, int width, bool progress_shown) {
  std::vector<std::u32string> lines;
  for (int row = 1; row < screen.cursor_row(); ++row) {
    const std::u32string text = row_text(screen, row);
    std::size_t at = 0;
    do {
      std::u32string part = text.substr(at, static_cast<std::size_t>(width));
      part.erase(part.find_last_not_of(U' ') + 1);
      lines.push_back(part);
      at += static_cast<std::size_t>(width);
    } while (at < text.size());
  }
  std::u32string progress = progress_shown ? row_text(screen, screen.cursor_row()) : U"";
  progress = progress.substr(0, static_cast<std::size_t>(width - 1));
  progress.erase(progress.find_last_not_of(U' ') + 1);
  lines.push_back(progress);
  return lines;
}

struct Rig {
  Rig(int width, bool smart) : terminal(width) {
    platform.stdout_console = true;
    platform.clock_step_ms = 1;
    console = std::make_unique<LineConsole>(platform, out, Glyphs(), smart, width);
  }
  void flush() {
    console->flush();
    terminal.feed(platform.standard_output);
    platform.standard_output.clear();
  }
  FakePlatform platform;
  StandardOutput out{platform};
  std::unique_ptr<LineConsole> console;
  LineTerminal terminal;
};

TEST(LineConsole, TheTerminalShowsTheRowsAfterEveryRender) {
  std::mt19937 random(11);
  for (int round = 0; round < 24; ++round) {
    const int width = std::vector<int>{20, 40, 59, 60, 79, 80, 81, 120}[static_cast<std::size_t>(round % 8)];
    const bool smart = round % 3 != 2;
    Rig rig(width, smart);
    // Tall enough never to scroll: every row the prints make stays.
    Screen reference(2000, 1, 1);
    for (int step = 0; step < 300; ++step) {
      testing::random_print(random, *rig.console, reference);
      if (random() % 4 == 0) {
        rig.flush();
        const std::string when = "width " + std::to_string(width) + " step " + std::to_string(step);
        ASSERT_EQ(rig.terminal.lines(), expected_lines(reference, width, true)) << when;
      }
    }
    // At the end the row in progress is final: whole, and no more cut.
    rig.console->finish();
    rig.terminal.feed(rig.platform.standard_output);
    std::vector<std::u32string> expected = expected_lines(reference, width, false);
    expected.pop_back();
    const std::u32string last = row_text(reference, reference.cursor_row());
    for (std::size_t at = 0; at < last.size() || at == 0; at += static_cast<std::size_t>(width)) {
      std::u32string part = last.substr(at, static_cast<std::size_t>(width));
      part.erase(part.find_last_not_of(U' ') + 1);
      expected.push_back(part);
    }
    ASSERT_EQ(rig.terminal.lines(), expected) << "width " << width << " at the end";
  }
}

TEST(LineConsole, InTheBackgroundOnlyFinalRowsAreWritten) {
  Rig rig(60, true);
  rig.platform.in_background = true;
  rig.console->print_item("KLAV - Endblankfeger");
  rig.console->line_end();
  for (int line = 1; line <= 1000; ++line) {
    rig.console->cursor_to_column(1);
    rig.console->print_item("Processing line " + std::to_string(line));
    rig.flush();
  }
  EXPECT_EQ(rig.terminal.lines(), (std::vector<std::u32string>{U"KLAV - Endblankfeger", U""}));
  // Back in the foreground the progress row is drawn again.
  rig.platform.in_background = false;
  rig.flush();
  EXPECT_EQ(rig.terminal.lines(), (std::vector<std::u32string>{U"KLAV - Endblankfeger", U"Processing line 1000"}));
}

// The terminal follows the run without being asked: a complete row at
// once, the row in progress at most every DRAW_INTERVAL_MS, with the
// clock looked at only every PRINTS_PER_CLOCK_CHECK prints, and on
// keep_up() while nothing is printed.
TEST(LineConsole, TheTerminalFollowsTheRunAtMostSixtyTimesASecond) {
  Rig rig(60, true);
  rig.platform.clock_step_ms = 0;
  rig.console->print_item("KLAV - Endblankfeger");
  rig.console->line_end();
  EXPECT_EQ(rig.platform.standard_output, "KLAV - Endblankfeger\r\n") << "a complete row at once";
  rig.terminal.feed(rig.platform.standard_output);
  rig.platform.standard_output.clear();
  // A second of a run that prints 300 progress rows a millisecond.
  constexpr int PER_MS = 300;
  int draws = 0;
  int row = 0;
  const int reads_before = rig.platform.clock_reads;
  for (int ms = 0; ms < 1000; ++ms) {
    for (int i = 0; i < PER_MS; ++i) {
      rig.console->cursor_to_column(1);
      rig.console->print_item("Processing line " + std::to_string(++row));
    }
    rig.platform.clock_ms += 1;
    if (!rig.platform.standard_output.empty()) {
      ++draws;
      rig.terminal.feed(rig.platform.standard_output);
      rig.platform.standard_output.clear();
    }
  }
  EXPECT_GE(draws, 1000 / static_cast<int>(DRAW_INTERVAL_MS) - 1);
  EXPECT_LE(draws, 1000 / static_cast<int>(DRAW_INTERVAL_MS) + 1);
  const int clock_checks = 1000 * PER_MS / static_cast<int>(PRINTS_PER_CLOCK_CHECK);
  EXPECT_LE(rig.platform.clock_reads - reads_before, clock_checks + draws + 1);
  // Nothing printed for a while: keep_up() draws what is due, once.
  rig.console->cursor_to_column(1);
  rig.console->print_item("Processing line 999999");
  rig.console->keep_up();
  rig.platform.clock_ms += DRAW_INTERVAL_MS;
  rig.console->keep_up();
  rig.console->keep_up();
  rig.terminal.feed(rig.platform.standard_output);
  EXPECT_EQ(rig.terminal.lines(), (std::vector<std::u32string>{U"KLAV - Endblankfeger", U"Processing line 999999"}));
}

// A pane made narrower during the run gets the row in progress cut to its
// new width, so that the row never wraps there.
// The lines of ASCII text that bytes alone leave on a terminal of a width.
std::vector<std::string> lines_left(int width, const std::string& bytes) {
  LineTerminal terminal(width);
  terminal.feed(bytes);
  std::vector<std::string> lines;
  for (const std::u32string& line : terminal.lines()) lines.emplace_back(line.begin(), line.end());
  return lines;
}

TEST(LineConsole, TheRowInProgressFollowsTheWidthOfThePane) {
  Rig rig(60, true);
  const std::string row = "Processing line 1234 with length 12 into length 9";
  rig.console->print_item(row);
  rig.console->flush();
  EXPECT_EQ(lines_left(60, rig.platform.standard_output), std::vector<std::string>{row});
  rig.platform.standard_output.clear();
  rig.platform.terminal = TerminalInfo{20, 30, 1, 1};
  rig.platform.resized = true;
  rig.console->cursor_to_column(1);
  rig.console->print_item("Processing line 1235");
  rig.console->flush();
  EXPECT_EQ(lines_left(30, rig.platform.standard_output),
            std::vector<std::string>{row.substr(0, 29).replace(16, 4, "1235")});
}

TEST(LineConsole, AProgressRowRewrittenInPlaceCostsLittle) {
  // A million progress rows between two flushes reach the terminal once.
  Rig rig(80, true);
  rig.platform.clock_step_ms = 0;
  static const char text[SHORT_ITEM] = "Processing line";
  for (int line = 0; line < 100000; ++line) {
    const ShortItem items[] = {ShortItem(text, 15), ShortItem(text, 10)};
    rig.console->print_short_item_rows(items, 2, 1);
  }
  rig.console->flush();
  EXPECT_LT(rig.platform.standard_output.size(), 100u);
}

}  // namespace
}  // namespace klav
