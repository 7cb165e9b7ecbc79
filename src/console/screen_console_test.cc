#include "console/screen_console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/code_page.h"
#include "console_walk.h"
#include "fake_platform.h"
#include "test_support.h"

namespace klav {
namespace {

// Just enough of a terminal to follow what the console sends: cursor
// moves, the scroll region, index, line feed (with the CR the terminal's
// output settings add), save and restore, and UTF-8 glyphs.
class MiniTerminal {
 public:
  MiniTerminal(int rows, int columns) : rows_(rows), columns_(columns), bottom_(rows) {
    // What the screen showed before the run: a letter per row.
    for (int row = 0; row < rows; ++row) cells_.emplace_back(columns, U'A' + row);
  }

  void feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B) {
        i = escape(bytes, i + 1);
      } else if (c == '\n') {
        line_feed();
        column_ = 1;
        ++i;
      } else if (c == '\r') {
        column_ = 1;
        ++i;
      } else if (c == '\a') {
        ++bells;
        ++i;
      } else {
        put(testing::next_utf8(bytes, i));
      }
    }
  }

  // The terminal made smaller or larger as terminals do it: what it shows
  // moves down by shift rows (up where it is negative), rows come in at the
  // top from its history ('H') and at the bottom blank ('R' here, to tell
  // them from a clear), the cursor moves with its row, and the region is
  // the whole screen again.
  void resize(int rows, int shift = 0) {
    std::vector<std::u32string> cells(rows, std::u32string(columns_, U'R'));
    for (int row = 0; row < std::min(shift, rows); ++row) cells[row].assign(columns_, U'H');
    for (int row = 0; row < rows_; ++row) {
      if (row + shift >= 0 && row + shift < rows) cells[row + shift] = cells_[row];
    }
    cells_ = std::move(cells);
    rows_ = rows;
    top_ = 1;
    bottom_ = rows;
    row_ = std::clamp(row_ + shift, 1, rows);
  }
  void place_cursor(int row, int column) {
    row_ = row;
    column_ = column;
  }
  char32_t at(int row, int column) const { return cells_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  int bells = 0;
  bool whole_screen_region() const { return top_ == 1 && bottom_ == rows_; }

 private:
  std::size_t escape(const std::string& bytes, std::size_t i) {
    const char first = bytes[i];
    if (first == '7') {
      saved_row_ = row_;
      saved_column_ = column_;
      return i + 1;
    }
    if (first == '8') {
      row_ = saved_row_;
      column_ = saved_column_;
      return i + 1;
    }
    if (first == 'D') {
      line_feed();
      return i + 1;
    }
    EXPECT_EQ(first, '[');
    std::vector<int> numbers{0};
    std::size_t at = i + 1;
    for (; bytes[at] == ';' || (bytes[at] >= '0' && bytes[at] <= '9'); ++at) {
      if (bytes[at] == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (bytes[at] - '0');
      }
    }
    const auto number = [&](std::size_t k, int fallback) {
      return k < numbers.size() && numbers[k] > 0 ? numbers[k] : fallback;
    };
    switch (bytes[at]) {
      case 'H':
        row_ = std::min(number(0, 1), rows_);
        column_ = std::min(number(1, 1), columns_);
        break;
      case 'A':
        row_ = std::max(row_ < top_ ? 1 : top_, row_ - number(0, 1));
        break;
      case 'B':
        row_ = std::min(row_ > bottom_ ? rows_ : bottom_, row_ + number(0, 1));
        break;
      case 'G':
        column_ = std::min(number(0, 1), columns_);
        break;
      case 'J':
        for (auto& row : cells_) row.assign(columns_, U' ');
        break;
      case 'r':
        top_ = number(0, 1);
        bottom_ = number(1, rows_);
        row_ = column_ = 1;
        break;
      default:
        ADD_FAILURE() << "unexpected sequence " << bytes[at];
    }
    return at + 1;
  }

  void line_feed() {
    if (row_ != bottom_) {
      row_ = std::min(row_ + 1, rows_);
      return;
    }
    for (int row = top_; row < bottom_; ++row) cells_[row - 1] = cells_[row];
    cells_[bottom_ - 1].assign(columns_, U' ');
  }

  void put(char32_t code) {
    if (column_ > columns_) {
      column_ = 1;
      line_feed();
    }
    cells_[row_ - 1][column_ - 1] = code;
    ++column_;
  }

  int rows_, columns_;
  int row_ = 1, column_ = 1, saved_row_ = 1, saved_column_ = 1;
  int top_ = 1, bottom_;
  std::vector<std::u32string> cells_;
};

char32_t code_of(std::string_view utf8) {
  std::string bytes(utf8);
  MiniTerminal one(1, 1);
  one.feed(bytes);
  return one.at(1, 1);
}

// After a flush the terminal shows exactly the screen: every cell the
// program wrote as its glyph, every other one as it was before the run, or
// blank once the terminal has been cleared.
void expect_same(const Screen& screen, const MiniTerminal& terminal, const std::string& when, bool cleared = false) {
  for (int row = 1; row < screen.rows(); ++row) {
    for (int column = 1; column <= Screen::WIDTH; ++column) {
      const std::int16_t cell = screen.cell(row, column);
      const char32_t shown = terminal.at(row, column);
      if (cell == Screen::UNTOUCHED) {
        ASSERT_TRUE(cleared ? shown == U' ' : shown >= U'A' && shown <= U'Z')
            << when << " row " << row << " column " << column;
      } else {
        ASSERT_EQ(shown, code_of(glyph_utf8(static_cast<unsigned char>(cell))))
            << when << " row " << row << " column " << column;
      }
    }
  }
  ASSERT_EQ(terminal.row(), screen.cursor_row()) << when;
  ASSERT_EQ(terminal.column(), std::min(screen.cursor_column(), Screen::WIDTH)) << when;
}

struct Rig {
  explicit Rig(int rows, int cursor_row, int columns = 80) {
    platform.terminal = TerminalInfo{rows, columns, cursor_row, 1};
    platform.terminal_state = TerminalState::ready;
    platform.stdout_console = true;
    platform.clock_step_ms = 1;
    console = std::make_unique<ScreenConsole>(platform, out, platform.terminal);
    terminal = std::make_unique<MiniTerminal>(rows, columns);
    terminal->place_cursor(cursor_row, 1);
    // The terminal answers from what it was sent up to the question.
    platform.cursor_reply = [this](TerminalInfo& info) {
      feed();
      info.cursor_row = terminal->row();
      info.cursor_column = terminal->column();
    };
  }
  void feed() {
    terminal->feed(platform.standard_output);
    platform.standard_output.clear();
  }
  void flush() {
    console->flush();
    feed();
  }
  FakePlatform platform;
  StandardOutput out{platform};
  std::unique_ptr<ScreenConsole> console;
  std::unique_ptr<MiniTerminal> terminal;
};

// The screen of the console must be what the print rules make of the same
// prints one item at a time.
void expect_same(const Screen& screen, const Screen& reference, const std::string& when) {
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= Screen::WIDTH; ++column) {
      ASSERT_EQ(screen.cell(row, column), reference.cell(row, column)) << when << " row " << row << " column "
                                                                        << column;
    }
  }
  ASSERT_EQ(screen.cursor_row(), reference.cursor_row()) << when;
  ASSERT_EQ(screen.cursor_column(), reference.cursor_column()) << when;
}

TEST(ScreenConsole, TheTerminalShowsTheScreenAfterEveryRender) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const int rows = 6 + round % 5;
    Rig rig(rows, 1 + round % 4, round % 2 ? 80 : 100);
    Screen reference(rows, 1 + round % 4, 1);
    for (int step = 0; step < 400; ++step) {
      testing::random_print(random, *rig.console, reference);
      if (random() % 15 == 0) {
        rig.flush();
        expect_same(rig.console->screen(), *rig.terminal, "round " + std::to_string(round));
        expect_same(rig.console->screen(), reference, "round " + std::to_string(round));
      }
    }
    rig.flush();
    expect_same(rig.console->screen(), *rig.terminal, "end of round " + std::to_string(round));
    expect_same(rig.console->screen(), reference, "end of round " + std::to_string(round));
  }
}

TEST(ScreenConsole, RowsThatScrollOutAreShownBeforeTheyGo) {
  Rig rig(5, 1);
  std::vector<std::string> gone;
  for (int line = 1; line <= 10; ++line) {
    rig.console->print_item("line " + std::to_string(line));
    rig.console->line_end();
  }
  rig.flush();
  expect_same(rig.console->screen(), *rig.terminal, "after scrolling");
  EXPECT_EQ(rig.terminal->at(5, 1), U'E') << "the last row is never changed";
}

TEST(ScreenConsole, StartingOnTheLastRowMovesTheScreenUpFirst) {
  Rig rig(5, 5);
  rig.console->print_item("first");
  rig.flush();
  EXPECT_EQ(rig.terminal->at(4, 1), U'f');
  EXPECT_EQ(rig.terminal->at(4, 6), U'E') << "what was on the last row moved up";
  EXPECT_EQ(rig.terminal->at(3, 1), U'D');
  EXPECT_EQ(rig.terminal->at(5, 1), U' ');
}

TEST(ScreenConsole, TheEndGivesBackTheWholeScreenAndRingsTheBell) {
  Rig rig(5, 1);
  rig.console->write_direct("\a");
  rig.console->print_item("x");
  rig.console->finish();
  rig.terminal->feed(rig.platform.standard_output);
  EXPECT_EQ(rig.terminal->bells, 1);
  EXPECT_TRUE(rig.terminal->whole_screen_region());
  EXPECT_EQ(rig.terminal->row(), 1);
  EXPECT_EQ(rig.terminal->column(), 2);
}

TEST(ScreenConsole, ShortItemsApartLeaveTheColumnsBetweenAlone) {
  Rig rig(5, 1);
  static const char storage[2 * SHORT_ITEM] = "abc";
  const ShortItem abc{storage, 3};
  rig.console->print_short_items(&abc, 1);
  rig.console->cursor_to_column(10);
  rig.console->print_short_items(&abc, 1);
  const Screen& screen = rig.console->screen();
  EXPECT_EQ(screen.cell(1, 3), 'c');
  EXPECT_EQ(screen.cell(1, 5), Screen::UNTOUCHED);
  EXPECT_EQ(screen.cell(1, 10), 'a');
  rig.flush();
  expect_same(rig.console->screen(), *rig.terminal, "two runs apart");
}

// However the terminal moves its rows, the console's rows follow the
// cursor's and are drawn where they are now; what the console never wrote
// (the shell's lines above it, rows the terminal brings in) is never
// cleared.
TEST(ScreenConsole, AfterAResizeTheConsoleRowsAreDrawnWhereTheTerminalMovedThem) {
  struct Case {
    int rows, shift;
    bool answers;
  };
  for (const Case& c : {Case{12, 0, true}, Case{8, 0, true}, Case{7, 0, true}, Case{6, -2, true},
                        Case{14, 3, true}, Case{3, -5, true}, Case{12, 0, false}}) {
    const std::string when = "resized to " + std::to_string(c.rows) + " rows, moved " + std::to_string(c.shift);
    Rig rig(10, 3);
    for (int line = 1; line <= 4; ++line) {
      rig.console->print_item("line " + std::to_string(line));
      rig.console->line_end();
    }
    rig.console->print_item("progress");
    rig.flush();
    // Printed, but not yet on the terminal when its size changes.
    rig.console->line_end();
    rig.console->print_item("not yet shown");
    rig.terminal->resize(c.rows, c.shift);
    rig.platform.terminal.rows = c.rows;
    rig.platform.terminal.cursor_row = rig.terminal->row();
    rig.platform.cursor_answers = c.answers;
    rig.platform.resized = true;
    rig.console->print_item("after");
    rig.flush();
    expect_same(rig.console->screen(), *rig.terminal, when);
    EXPECT_EQ(rig.console->screen().rows(), c.rows);
    // From the top of the screen to the cursor: what the terminal brought in
    // from its history, the shell's two rows, then the console's, in order
    // and none drawn over another; rows leave only at the top.
    std::u32string expected(static_cast<std::size_t>(std::max(c.shift, 0)), U'H');
    expected += U"ABllllpn";
    std::u32string shown;
    for (int row = 1; row <= rig.terminal->row(); ++row) shown += rig.terminal->at(row, 1);
    ASSERT_LE(shown.size(), expected.size()) << when;
    EXPECT_EQ(shown, expected.substr(expected.size() - shown.size())) << when;
    // The print window is rows 1 to rows - 1 again: a line end at its
    // bottom scrolls it, not the whole screen.
    for (int line = 0; line < c.rows; ++line) rig.console->line_end();
    rig.flush();
    expect_same(rig.console->screen(), *rig.terminal, when + ", then scrolled");
    // Where the cursor came to stand on it, the screen moved up one row and
    // left it blank; else it keeps what the terminal put there.
    const bool moved_up = rig.platform.terminal.cursor_row == c.rows;
    EXPECT_EQ(rig.terminal->at(c.rows, 1) == U' ', moved_up) << when;
  }
}

TEST(ScreenConsole, ControlBytesAreShownAsGlyphs) {
  Rig rig(5, 1);
  rig.console->print_item("\x1B[2J\x7F\x01");
  rig.flush();
  EXPECT_EQ(rig.terminal->at(1, 1), U'\u2190');
  EXPECT_EQ(rig.terminal->at(1, 5), U'\u2302');
  EXPECT_EQ(rig.terminal->at(1, 6), U'\u263A');
}

TEST(ScreenConsole, ARenderComesOnlyAfterTheInterval) {
  Rig rig(5, 1);
  rig.platform.clock_step_ms = 0;
  rig.flush();
  for (unsigned i = 0; i < 10 * PRINTS_PER_CLOCK_CHECK; ++i) rig.console->print_item("x");
  EXPECT_EQ(rig.platform.standard_output, "") << "the clock has not moved";
  rig.platform.clock_ms += DRAW_INTERVAL_MS;
  for (unsigned i = 0; i < PRINTS_PER_CLOCK_CHECK; ++i) rig.console->print_item("x");
  EXPECT_NE(rig.platform.standard_output, "");
}

}  // namespace
}  // namespace klav
