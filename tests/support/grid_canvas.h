// GridCanvas: a screen of cells in memory that a VtScreen draws on, for
// comparing what the sequences make of it with what a terminal shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/vt_screen.h"

namespace klav::testing {

// A screen of cells in memory, with the rows scrolled off the whole
// screen kept above it.
class GridCanvas : public VtCanvas {
 public:
  GridCanvas(int rows, int columns) : rows_(static_cast<std::size_t>(rows), std::u32string(columns, U' ')) {}
  void draw(int row, int column, std::u32string_view text) override {
    ASSERT_LE(column + static_cast<int>(text.size()), static_cast<int>(rows_[0].size()));
    rows_.at(static_cast<std::size_t>(row)).replace(static_cast<std::size_t>(column), text.size(), text);
  }
  void blank(int row, int column, int count) override {
    ASSERT_LE(column + count, static_cast<int>(rows_[0].size()));
    rows_.at(static_cast<std::size_t>(row)).replace(static_cast<std::size_t>(column), count, count, U' ');
  }
  void scroll_up(int top, int bottom) override {
    if (top == 0 && bottom == static_cast<int>(rows_.size()) - 1) scrolled_off.push_back(text(0));
    for (int row = top; row < bottom; ++row) rows_[row] = rows_[row + 1];
    rows_[bottom] = std::u32string(rows_[0].size(), U' ');
  }
  void place_cursor(int row, int column) override {
    cursor_row = row;
    cursor_column = column;
  }
  // A row as capture-pane shows it: its trailing blanks cut, in UTF-8.
  std::string text(int row) const {
    std::u32string cells = rows_.at(static_cast<std::size_t>(row));
    cells.erase(cells.find_last_not_of(U' ') + 1);
    std::string utf8;
    for (char32_t c : cells) {
      if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return utf8;
  }
  std::vector<std::string> screen() const {
    std::vector<std::string> shown;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) shown.push_back(text(row));
    return shown;
  }

  std::vector<std::string> scrolled_off;
  int cursor_row = -1;
  int cursor_column = -1;

 private:
  std::vector<std::u32string> rows_;
};

}  // namespace klav::testing
