#include "console/screen.h"

#include <algorithm>

#include "console/console.h"

namespace klav {

Screen::Screen(int rows, int cursor_row, int cursor_column)
    : rows_(rows),
      cursor_row_(std::clamp(cursor_row, 1, rows)),
      cursor_column_(std::clamp(cursor_column, 1, WIDTH + 1)),
      cells_(static_cast<std::size_t>(rows) * WIDTH, UNTOUCHED) {
  if (cursor_row_ == rows_) {
    started_on_last_row_ = true;
    cursor_row_ = rows_ - 1;
  }
}

void Screen::print_item(std::string_view item) {
  if (!item_fits(item.size(), cursor_column_) && cursor_column_ != 1) line_end();
  put_glyphs(item);
}

void Screen::put_glyphs(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (cursor_column_ > WIDTH) line_end();
    const std::size_t room = static_cast<std::size_t>(WIDTH + 1 - cursor_column_);
    const std::size_t part = std::min(left, room);
    std::int16_t* cell = &cells_[index(cursor_row_, cursor_column_)];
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
  ++scrolls_;
  if (scrolled_.size() == MAX_SCROLLED_ROWS) scrolled_.pop_front();
  scrolled_.emplace_back(cells_.begin(), cells_.begin() + width);
  std::copy(cells_.begin() + width, window_end, cells_.begin());
  // The row that comes in at the bottom is blank on the terminal too.
  std::fill(window_end - width, window_end, static_cast<std::int16_t>(' '));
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
          next_row();
        } else if (c == '\b' && cursor_column_ > 1) {
          cursor_column_ = std::min(cursor_column_ - 1, WIDTH);
        }
      });
}

void Screen::resize(int rows) {
  const int shift = std::max(0, cursor_row_ - (rows - 1));
  std::vector<std::int16_t> cells(static_cast<std::size_t>(rows) * WIDTH, UNTOUCHED);
  const int kept = std::min(rows, rows_ - shift);
  std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(shift) * WIDTH, static_cast<std::size_t>(kept) * WIDTH,
              cells.begin());
  cells_ = std::move(cells);
  rows_ = rows;
  cursor_row_ -= shift;
}

}  // namespace klav
