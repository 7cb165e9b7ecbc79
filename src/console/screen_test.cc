/*
 * Checks the screen model by printing into a Screen built from a row count, a start row and a
 * start column, then comparing its cells and cursor with results worked out by hand. Rows are read
 * back as text through row_text(). The cases cover the fit rule, wrapping, scrolling, overwriting,
 * a start on the last row and direct writes.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klav {
namespace {

// Untouched cells become dots and the trailing ones are cut, so an untouched row gives an empty
// string while printed blanks stay. A printed dot at the end of a row would be cut too.
std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (int column = 1; column <= Screen::WIDTH; ++column) {
    const std::int16_t cell = screen.cell(row, column);
    text += cell == Screen::UNTOUCHED ? '.' : static_cast<char>(cell);
  }
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

struct FitCase {
  int column;
  std::size_t length;
  int row_after;  // where the item's last byte ends up
  int column_after;
};

TEST(Screen, TheFitRule) {
  const std::vector<FitCase> cases = {
      {71, 10, 1, 81},  {71, 11, 2, 12},  {71, 100, 3, 21}, {71, 300, 5, 61},
      {5, 10, 1, 15},   {5, 11, 1, 16},   {5, 100, 3, 21},  {5, 300, 5, 61},
      {1, 80, 1, 81},   {1, 255, 4, 16},  {1, 256, 4, 17},
  };
  for (const FitCase& c : cases) {
    // From column 71 ten bytes just fit and leave the cursor at 81; eleven start row 2 and end at
    // 12. At column 1 an item starts where it is, however long: 255 bytes fill rows 1 to 3 and put
    // 15 on row 4, so the cursor ends at 16.
    Screen screen(25, 1, c.column);
    screen.print_item(std::string(c.length, 'i'));
    EXPECT_EQ(screen.cursor_row(), c.row_after) << "column " << c.column << ", length " << c.length;
    EXPECT_EQ(screen.cursor_column(), c.column_after) << "column " << c.column << ", length " << c.length;
  }
}

TEST(Screen, AnItemThatDoesNotFitStartsARowAndWrapsAfterColumn80) {
  Screen screen(25, 1, 71);
  screen.print_item(std::string(100, 'w'));
  EXPECT_EQ(row_text(screen, 1), "");
  EXPECT_EQ(row_text(screen, 2), std::string(80, 'w'));
  EXPECT_EQ(row_text(screen, 3), std::string(20, 'w'));
}

TEST(Screen, AFullRowWrapsOnlyWithTheNextByte) {
  Screen screen(25, 1, 1);
  screen.print_item(std::string(80, 'a'));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  screen.print_item("");
  EXPECT_EQ(screen.cursor_row(), 1) << "an empty item fits at column 81";
  screen.print_item("b");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(row_text(screen, 2), "b");
}

TEST(Screen, TheWindowScrollsAndTheLastRowStaysUntouched) {
  Screen screen(5, 1, 1);
  for (int line = 1; line <= 6; ++line) {
    screen.print_item("line " + std::to_string(line));
    screen.line_end();
  }
  // Rows 1 to 4 are the window; lines 1 to 3 have scrolled out.
  EXPECT_EQ(row_text(screen, 1).substr(0, 6), "line 4");
  EXPECT_EQ(row_text(screen, 2).substr(0, 6), "line 5");
  EXPECT_EQ(row_text(screen, 3).substr(0, 6), "line 6");
  EXPECT_EQ(row_text(screen, 5), "");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.scrolls_pending(), 3u);
  ASSERT_EQ(screen.scrolled_rows().size(), 3u);
  EXPECT_EQ(screen.scrolled_rows()[0][5], '1');
  EXPECT_EQ(screen.scrolled_rows()[2][5], '3');
}

TEST(Screen, ReturningToColumn1OverwritesAndKeepsTheRest) {
  Screen screen(25, 1, 1);
  screen.print_item("a much longer older text");
  screen.cursor_to_column(1);
  screen.print_item("short");
  EXPECT_EQ(row_text(screen, 1), "shorth longer older text");
  EXPECT_EQ(screen.cursor_column(), 6);
}

TEST(Screen, TheProgressLineOf57ColumnsCoversOneOf58) {
  Screen screen(25, 1, 1);
  const auto progress = [&](const std::string& line, const std::string& read, const std::string& written) {
    screen.cursor_to_column(1);
    for (const std::string& item : {std::string("Processing line"), " " + line + " ", std::string("with length"),
                                    " " + read + " ", std::string("into length"), " " + written + " ",
                                    std::string(10, ' ')}) {
      screen.print_item(item);
    }
  };
  progress("9", "40", "33");
  EXPECT_EQ(screen.cursor_column(), 59);
  progress("10", "1", "1");
  // The new line has 46 bytes up to its last number, then 11 blanks, 57 columns in all; the
  // twelfth blank is what the older line left in column 58.
  EXPECT_EQ(row_text(screen, 1), "Processing line 10 with length 1 into length 1" + std::string(12, ' '));
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(Screen, StartingOnTheLastRowPrintsOnTheRowAbove) {
  Screen screen(25, 25, 7);
  EXPECT_TRUE(screen.started_on_last_row());
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 7);
  Screen elsewhere(25, 10, 1);
  EXPECT_FALSE(elsewhere.started_on_last_row());
}

TEST(Screen, DirectWritesFollowCrAndLf) {
  Screen screen(25, 1, 1);
  // BEL takes no cell, while byte 1 is stored as a character, so the second row ends with the
  // cursor at column 3.
  screen.write_direct("ab\r\nc\a\x01");
  EXPECT_EQ(row_text(screen, 1), "ab");
  EXPECT_EQ(row_text(screen, 2), "c\x01");
  screen.write_direct("\n");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 3) << "LF alone keeps the column";
}

}  // namespace
}  // namespace klav
