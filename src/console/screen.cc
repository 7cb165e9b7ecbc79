/*
 * Cells sit row after row in one vector, and the cursor moves over them. Printed items and direct
 * writes both store their bytes through put_glyphs, which wraps by line_end; next_row then either
 * steps down or scrolls the window. Rows pushed out by scrolling are copied aside and counted
 * until the caller clears them.
 */
#include "console/screen.h"

#include <algorithm>

#include "console/console.h"

namespace klav {

Screen::Screen(int rows, int cursor_row, int cursor_column)
    : rows_(rows),
      cursor_row_(std::clamp(cursor_row, 1, rows)),
      cursor_column_(std::clamp(cursor_column, 1, WIDTH + 1)),
      cells_(static_cast<std::size_t>(rows) * WIDTH, UNTOUCHED) {
  // No cells need moving here, as all are still UNTOUCHED; the flag lets the owner move the
  // terminal's picture to match.
  if (cursor_row_ == rows_) {
    started_on_last_row_ = true;
    cursor_row_ = rows_ - 1;
  }
}

void Screen::print_item(std::string_view item) {
  if (line_end_before(item.size(), cursor_column_)) line_end();
  put_glyphs(item);
}

void Screen::put_glyphs(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // Wrapping waits for a further byte, so filling column 80 alone never scrolls. Five bytes from
    // column 79 put two there, wrap, and leave the cursor at column 4.
    if (cursor_column_ > WIDTH) line_end();
    const std::size_t room = static_cast<std::size_t>(WIDTH + 1 - cursor_column_);
    const std::size_t part = std::min(left, room);
    std::int16_t* cell = &cells_[index(cursor_row_, cursor_column_)];
    // Without the unsigned cast, byte 0xFF could become -1 and read as UNTOUCHED.
    for (std::size_t i = 0; i < part; ++i) cell[i] = static_cast<unsigned char>(data[i]);
    cursor_column_ += static_cast<int>(part);
    data += part;
    left -= part;
  }
}

void Screen::line_end() {
  cursor_column_ = 1;
  next_row();
}

void Screen::next_row() {
  if (cursor_row_ >= rows_ - 1) {
    scroll_window();
  } else {
    ++cursor_row_;
  }
}

void Screen::scroll_window() {
  const auto width = static_cast<std::ptrdiff_t>(WIDTH);
  const auto window_end = cells_.begin() + (rows_ - 1) * width;
  // Must come before the copy below, which overwrites the top row.
  note_scrolled_out();
  std::copy(cells_.begin() + width, window_end, cells_.begin());
  // The row that comes in at the bottom is blank on the terminal too.
  std::fill(window_end - width, window_end, static_cast<std::int16_t>(' '));
}

// The top row leaves: kept for the terminal's scrollback, the oldest
// dropped first.
void Screen::note_scrolled_out() {
  // Counts past the cap too, so scrolls_ minus scrolled_.size() is the number of rows dropped.
  ++scrolls_;
  if (scrolled_.size() == MAX_SCROLLED_ROWS) scrolled_.pop_front();
  scrolled_.emplace_back(cells_.begin(), cells_.begin() + WIDTH);
}

void Screen::place(int row, int column, std::string_view bytes) {
  std::int16_t* cell = &cells_[index(row, column)];
  for (unsigned char c : bytes) *cell++ = c;
}

void Screen::write_direct(std::string_view bytes) {
  split_direct(
      bytes, [this](std::string_view shown) { put_glyphs(shown); },
      [this](char c) {
        if (c == '\r') {
          cursor_column_ = 1;
        } else if (c == '\n') {
          // Unlike line_end, this keeps the column.
          next_row();
        } else if (c == '\b' && cursor_column_ > 1) {
          cursor_column_ = std::min(cursor_column_ - 1, WIDTH);
        }
      });
}

void Screen::resize(int rows, int cursor_row) {
  cursor_row = std::max(cursor_row, 1);
  const int shift = cursor_row - cursor_row_;
  // Laid out first on as many rows as the cursor needs below the window.
  const int laid_out = std::max(rows, cursor_row + 1);
  std::vector<std::int16_t> cells(static_cast<std::size_t>(laid_out) * WIDTH, UNTOUCHED);
  // With a shift of -2 the loop starts at row 3, which lands on row 1; rows 1 and 2 are not noted
  // as scrolled out.
  for (int row = std::max(1, 1 - shift); row <= rows_ && row + shift <= laid_out; ++row) {
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(index(row, 1)), WIDTH,
                cells.begin() + static_cast<std::ptrdiff_t>(row + shift - 1) * WIDTH);
  }
  cells_ = std::move(cells);
  rows_ = laid_out;
  cursor_row_ = cursor_row;
  // For 7 rows and the cursor on row 8, nine rows were laid out; two passes leave seven, with the
  // cursor on row 6.
  while (cursor_row_ > rows - 1) {
    note_scrolled_out();
    cells_.erase(cells_.begin(), cells_.begin() + WIDTH);
    --rows_;
    --cursor_row_;
    // The row that comes in at the bottom of the window is blank on the
    // terminal, as in scroll_window.
    const auto bottom = cells_.begin() + static_cast<std::ptrdiff_t>(index(rows - 1, 1));
    // Only untouched cells turn blank; bytes already printed on that row stay.
    std::replace(bottom, bottom + WIDTH, UNTOUCHED, static_cast<std::int16_t>(' '));
  }
  cells_.resize(static_cast<std::size_t>(rows) * WIDTH, UNTOUCHED);
  rows_ = rows;
}

}  // namespace klav
