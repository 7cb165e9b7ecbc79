// The screen as the program keeps it: 80 columns by the terminal's rows,
// the cursor (column 81 is the pending wrap after column 80), and the print
// window of every row but the last. Printing follows the console rules: the
// fit rule before each item, a byte at column 81 wraps to the next row, a
// line end goes to column 1 of the next row, and at the bottom of the window
// the window scrolls up one row; the last row is never changed. The screen
// is the truth the terminal is brought up to; it never depends on the
// terminal's own width.
//
// A cell holds a byte, or UNTOUCHED where the program has written nothing
// and the terminal keeps what it showed before the run.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace klav {

class Screen {
 public:
  static constexpr int WIDTH = 80;
  // The fewest rows that leave a print window of two rows above the last.
  static constexpr int LEAST_ROWS = 3;
  static constexpr std::int16_t UNTOUCHED = -1;
  using Row = std::vector<std::int16_t>;

  // rows: LEAST_ROWS or more. A cursor on the last row starts on the row above it:
  // the whole screen moves up one row first (started_on_last_row).
  Screen(int rows, int cursor_row, int cursor_column);

  int rows() const { return rows_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  bool started_on_last_row() const { return started_on_last_row_; }
  std::int16_t cell(int row, int column) const { return cells_[index(row, column)]; }
  const std::int16_t* row_cells(int row) const { return &cells_[index(row, 1)]; }

  // One text or number item under the fit rule.
  void print_item(std::string_view item);
  void line_end();
  void cursor_to_column(int column) { cursor_column_ = column; }
  // Bytes shown from a column of a row on as glyphs, all on that row; the
  // cursor does not move.
  void place(int row, int column, std::string_view bytes);
  // Bytes written straight to standard output, as the console shows them:
  // CR returns to column 1, LF goes down one row (scrolling at the bottom
  // of the window), BEL and NUL show nothing, BS steps back; every other
  // byte is its glyph.
  void write_direct(std::string_view bytes);

  // The rows that left the top of the window, oldest first, since the last
  // call; at most MAX_SCROLLED_ROWS are kept, the oldest dropped first.
  static constexpr std::size_t MAX_SCROLLED_ROWS = 2000;
  std::size_t scrolls_pending() const { return scrolls_; }
  std::deque<Row>& scrolled_rows() { return scrolled_; }
  void clear_scrolls() {
    scrolls_ = 0;
    scrolled_.clear();
  }

  // The terminal's new number of rows, with the cursor's row where the
  // terminal now has it: every row moves with the cursor's, those moved
  // above the top are gone (the terminal keeps them in its scrollback, if
  // anywhere), and the rows that come in are untouched. Where that puts the
  // cursor below the print window, the window scrolls up until it is the
  // window's last row.
  void resize(int rows, int cursor_row);

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * WIDTH + static_cast<std::size_t>(column - 1);
  }
  void put_glyphs(std::string_view bytes);
  void next_row();
  void scroll_window();
  void note_scrolled_out();

  int rows_;
  int cursor_row_;
  int cursor_column_;
  bool started_on_last_row_ = false;
  std::vector<std::int16_t> cells_;
  std::size_t scrolls_ = 0;
  std::deque<Row> scrolled_;
};

}  // namespace klav
