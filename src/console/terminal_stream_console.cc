/*
 * Prints items on a terminal as UTF-8 glyphs, one column for each byte of the item, and breaks
 * rows itself after column 80 so that column_ stays in step. The copy gets the raw bytes instead
 * of the glyphs.
 */
#include "console/terminal_stream_console.h"

#include <cstdio>

#include "console/code_page.h"

namespace klav {

void TerminalStreamConsole::print_item(std::string_view item) {
  if (!item_fits(item.size(), column_) && column_ != 1) line_end();
  put_glyphs(item);
  copied(item);
}

void TerminalStreamConsole::put_glyphs(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (column_ > CONSOLE_WIDTH) line_end();
    out_.put(glyph_utf8(c));
    ++column_;
  }
}

void TerminalStreamConsole::line_end() {
  out_.put("\r\n");
  copied("\r\n");
  column_ = 1;
}

void TerminalStreamConsole::cursor_to_column(int column) {
  out_.put('\r');
  if (column > 1) {
    char move[16];
    // Column 5 gives a move of 4 to the right. Column 1 must do with the CR alone, since terminals
    // take a move of 0 as 1.
    std::snprintf(move, sizeof move, "\033[%dC", column - 1);
    out_.put(move);
  }
  column_ = column;
}

void TerminalStreamConsole::write_direct(std::string_view bytes) {
  copied(bytes);
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out_.put('\r');
      column_ = 1;
    } else if (c == '\n') {
      // The terminal's own output settings make it CR LF.
      out_.put('\n');
      column_ = 1;
    } else if (c == '\a') {
      out_.put('\a');
    } else {
      put_glyphs(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
}

}  // namespace klav
