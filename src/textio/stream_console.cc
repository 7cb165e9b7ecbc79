/*
 * Sends the same bytes to the output and the printer copy, and keeps the column for the fit rule.
 */
#include "textio/stream_console.h"

namespace klav {

void StreamConsole::print_item(std::string_view item) {
  // At column 1 a line end would only add an empty row.
  if (!item_fits(item.size(), column_) && column_ != 1) line_end();
  out_.put(item);
  copied(item);
  count_columns(item);
}

void StreamConsole::show(std::string_view bytes) {
  out_.put(bytes);
  copied(bytes);
  count_columns(bytes);
}

void StreamConsole::count_columns(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x20) {
      ++column_;
    } else if (c == '\t') {
      // Tab stops are 9, 17, 25: column 8 goes to 9, column 9 to 17.
      column_ = (column_ - 1) / 8 * 8 + 9;
    } else if (c == '\r') {
      column_ = 1;
    }
  }
}

void StreamConsole::line_end() {
  out_.put("\r\n");
  copied("\r\n");
  column_ = 1;
}

}  // namespace klav
