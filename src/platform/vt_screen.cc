#include "platform/vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace klav {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr std::size_t MOST_PARAMETERS = 32;  // bytes of one sequence's parameters

}  // namespace

void VtScreen::take_screen(int rows, int columns, int cursor_row, int cursor_column) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows != rows_ || columns != columns_) {
    rows_ = rows;
    columns_ = columns;
    // A region the new size cannot hold is the whole screen again.
    if (!region_set_ || bottom_ >= rows_) {
      top_ = 0;
      bottom_ = rows_ - 1;
      region_set_ = false;
    }
  }
  if (cursor_row != placed_row_ || cursor_column != placed_column_) {
    row_ = cursor_row;
    column_ = cursor_column;
    wrap_pending_ = false;
  }
  row_ = std::clamp(row_, 0, rows_ - 1);
  column_ = std::clamp(column_, 0, columns_ - 1);
}

void VtScreen::write(std::string_view bytes) {
  for (char byte : bytes) take_byte(static_cast<unsigned char>(byte));
  flush_text();
  canvas_.place_cursor(row_, column_);
  placed_row_ = row_;
  placed_column_ = column_;
}

void VtScreen::take_byte(unsigned char byte) {
  if (state_ == State::escape) {
    state_ = State::text;
    take_escape(byte);
    return;
  }
  if (state_ == State::sequence) {
    if (byte >= 0x20 && byte <= 0x3F) {
      if (parameters_.size() < MOST_PARAMETERS) parameters_ += static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
      state_ = State::text;
      take_sequence(byte);
    } else if (byte == 0x1B) {
      state_ = State::escape;
    } else if (byte < 0x20) {
      take_control(byte);
    }
    return;
  }
  if (code_left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--code_left_ == 0) take_character(code_);
      return;
    }
    // Broken off: what came stands for one character, and this byte is
    // taken on its own.
    code_left_ = 0;
    take_character(REPLACEMENT);
  }
  if (byte == 0x1B) {
    state_ = State::escape;
  } else if (byte < 0x20 || byte == 0x7F) {
    take_control(byte);
  } else if (byte < 0x80) {
    take_character(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    code_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    code_ = byte & (0x3F >> code_left_);
  } else {
    take_character(REPLACEMENT);
  }
}

void VtScreen::take_character(char32_t c) {
  // Without the wrap (or with it switched off since), the next character
  // writes over the last cell.
  if (wrap_pending_) {
    wrap_pending_ = false;
    if (autowrap_) {
      column_ = 0;
      line_feed();
    }
  }
  if (text_.empty() || text_row_ != row_ || text_column_ + static_cast<int>(text_.size()) != column_) {
    flush_text();
    text_row_ = row_;
    text_column_ = column_;
  }
  text_ += c;
  if (column_ < columns_ - 1) {
    ++column_;
  } else {
    wrap_pending_ = autowrap_;
  }
}

void VtScreen::take_control(unsigned char byte) {
  switch (byte) {
    case '\r':
      column_ = 0;
      wrap_pending_ = false;
      break;
    case '\n':
      // As the line discipline of a terminal sends it on: a new line.
      column_ = 0;
      wrap_pending_ = false;
      line_feed();
      break;
    case '\b':
      wrap_pending_ = false;
      if (column_ > 0) --column_;
      break;
    default:
      break;
  }
}

void VtScreen::take_escape(unsigned char byte) {
  switch (byte) {
    case '[':
      state_ = State::sequence;
      parameters_.clear();
      break;
    case '7':
      saved_row_ = row_;
      saved_column_ = column_;
      saved_wrap_pending_ = wrap_pending_;
      break;
    case '8':
      move_to(saved_row_, saved_column_);
      wrap_pending_ = saved_wrap_pending_;
      break;
    case 'D':
      wrap_pending_ = false;
      line_feed();
      break;
    default:
      break;
  }
}

// The number-th parameter of the sequence; fallback where it is missing
// or 0.
int VtScreen::parameter(std::size_t index, int fallback) const {
  std::size_t start = !parameters_.empty() && parameters_.front() == '?' ? 1 : 0;
  for (std::size_t i = 0; i < index; ++i) {
    start = parameters_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  const int value = std::atoi(parameters_.c_str() + start);
  return value > 0 ? value : fallback;
}

void VtScreen::take_sequence(unsigned char final_byte) {
  const bool private_marker = !parameters_.empty() && parameters_.front() == '?';
  const int first = parameter(0, 1);
  switch (final_byte) {
    case 'A':
      move_to(std::max(row_ >= top_ ? top_ : 0, row_ - first), column_);
      break;
    case 'B':
      move_to(std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + first), column_);
      break;
    case 'G':
      move_to(row_, first - 1);
      break;
    case 'H':
    case 'f':
      move_to(first - 1, parameter(1, 1) - 1);
      break;
    case 'r': {
      const int top = first;
      const int bottom = std::min(parameter(1, rows_), rows_);
      if (top >= bottom) break;
      top_ = top - 1;
      bottom_ = bottom - 1;
      region_set_ = top_ != 0 || bottom_ != rows_ - 1;
      move_to(0, 0);
      break;
    }
    case 'J':
      flush_text();
      wrap_pending_ = false;
      if (parameter(0, 0) != 0) break;
      canvas_.blank(row_, column_, columns_ - column_);
      for (int row = row_ + 1; row < rows_; ++row) canvas_.blank(row, 0, columns_);
      break;
    case 'K':
      flush_text();
      wrap_pending_ = false;
      if (parameter(0, 0) == 0) canvas_.blank(row_, column_, columns_ - column_);
      break;
    case 'X':
      flush_text();
      wrap_pending_ = false;
      canvas_.blank(row_, column_, std::min(first, columns_ - column_));
      break;
    case 'h':
    case 'l':
      if (private_marker && parameter(0, 0) == 7) autowrap_ = final_byte == 'h';
      break;
    default:
      break;
  }
}

// Down a row; at the foot of the scroll region the region scrolls instead.
void VtScreen::line_feed() {
  flush_text();
  if (row_ == bottom_) {
    canvas_.scroll_up(top_, bottom_);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void VtScreen::move_to(int row, int column) {
  flush_text();
  row_ = std::clamp(row, 0, rows_ - 1);
  column_ = std::clamp(column, 0, columns_ - 1);
  wrap_pending_ = false;
}

void VtScreen::flush_text() {
  if (text_.empty()) return;
  canvas_.draw(text_row_, text_column_, text_);
  text_.clear();
}

}  // namespace klav
