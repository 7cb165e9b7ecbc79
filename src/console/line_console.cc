#include "console/line_console.h"

#include <algorithm>
#include <cstring>

namespace klav {

LineConsole::LineConsole(Platform& platform, StandardOutput& out, const Glyphs& glyphs, bool smart, int columns)
    : platform_(platform), out_(out), glyphs_(glyphs), smart_(smart), width_(columns), throttle_(platform) {}

void LineConsole::print_item(std::string_view item) {
  if (line_end_before(item.size(), column_)) {
    copied("\r\n");
    end_row();
  }
  copied(item);
  put(item);
  tick();
}

void LineConsole::print_short_items(const ShortItem* items, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += items[i].size();
  // Items that all fit the rest of the row meet no fit rule and no wrap.
  if (has_copy() || total > static_cast<std::size_t>(CONSOLE_WIDTH + 1 - column_) || column_ > end_) {
    Console::print_short_items(items, count);
    return;
  }
  const int end = column_ + static_cast<int>(total);
  place_short_items(row_, column_, end, items, count);
  column_ = end;
  end_ = std::max(end_, end);
  tick();
}

void LineConsole::print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) {
  constexpr std::size_t AT_ONCE = 64;
  for (; rows > AT_ONCE; items += AT_ONCE * per_row, rows -= AT_ONCE) print_short_item_rows(items, per_row, AT_ONCE);
  int ends[AT_ONCE];
  const int longest = row_ends(items, per_row, rows, ends);
  if (has_copy() || rows == 0 || longest > CONSOLE_WIDTH + 1) {
    Console::print_short_item_rows(items, per_row, rows);
    return;
  }
  overlay_rows(items, per_row, rows, ends, longest, row_);
  end_ = std::max(end_, longest);
  column_ = ends[rows - 1];
  tick(static_cast<unsigned>(rows));
}

bool LineConsole::open_progress_row(ProgressRow& row) {
  if (has_copy()) return false;
  row = ProgressRow{row_, end_, column_};
  return true;
}

void LineConsole::close_progress_row(const ProgressRow& row) {
  end_ = row.end;
  column_ = row.column;
  if (draw_due_) draw();
  draw_due_ = false;
}

void LineConsole::line_end() {
  copied("\r\n");
  end_row();
  tick();
}

void LineConsole::cursor_to_column(int column) { column_ = column; }

void LineConsole::show(std::string_view bytes) {
  copied(bytes);
  direct(bytes);
  tick();
}

void LineConsole::write_direct(std::string_view bytes) {
  copied(bytes);
  direct(bytes);
  draw();
}

void LineConsole::flush() { draw(); }

void LineConsole::finish() {
  if (finished_) return;
  finished_ = true;
  // The row in progress is final now: it stays whole, the cursor after it.
  erase_drawn();
  write_row();
  out_.flush();
}

void LineConsole::suspend() {
  // The row in progress is not final: the shell's text takes its place.
  erase_drawn();
  out_.flush();
}

void LineConsole::continue_row(const Row& row) {
  const std::size_t size = std::min(row.bytes.size(), static_cast<std::size_t>(CONSOLE_WIDTH));
  std::memcpy(row_ + 1, row.bytes.data(), size);
  end_ = 1 + static_cast<int>(size);
  column_ = row.column;
}

void LineConsole::put(std::string_view bytes) {
  // Columns skipped by a return to a column beyond the row's end are blank.
  if (column_ > end_ && column_ <= CONSOLE_WIDTH && !bytes.empty()) {
    std::memset(row_ + end_, ' ', static_cast<std::size_t>(column_ - end_));
  }
  while (!bytes.empty()) {
    if (column_ > CONSOLE_WIDTH) end_row();
    const std::size_t part = std::min(bytes.size(), static_cast<std::size_t>(CONSOLE_WIDTH + 1 - column_));
    std::memcpy(row_ + column_, bytes.data(), part);
    column_ += static_cast<int>(part);
    end_ = std::max(end_, column_);
    bytes.remove_prefix(part);
  }
}

// Bytes as standard output shows them: CR to column 1, LF down one row in
// the same column, the bell heard, NUL nothing, BS one column back; every
// other byte its glyph.
void LineConsole::direct(std::string_view bytes) {
  split_direct(
      bytes, [this](std::string_view shown) { put(shown); },
      [this](char c) {
        if (c == '\r') {
          column_ = 1;
        } else if (c == '\n') {
          const int column = column_;
          end_row();
          column_ = column;
        } else if (c == '\a') {
          out_.put('\a');
        } else if (c == '\b' && column_ > 1) {
          column_ = std::min(column_ - 1, CONSOLE_WIDTH);
        }
      });
}

void LineConsole::end_row() {
  erase_drawn();
  write_row();
  out_.put("\r\n");
  end_ = 1;
  column_ = 1;
  if (throttle_.due()) draw();
}

// Without the blank glyphs that end the row: where the terminal is
// narrower than the row, they would wrap onto a line of their own.
void LineConsole::write_row() {
  int end = end_;
  while (end > 1 && glyphs_.of(static_cast<unsigned char>(row_[end - 1])) == " ") --end;
  for (int column = 1; column < end; ++column) out_.put(glyphs_.of(static_cast<unsigned char>(row_[column])));
}

void LineConsole::erase_drawn() {
  if (drawn_ == 0) return;
  if (smart_) {
    // From where the row starts: with the rows a narrower terminal
    // wrapped it onto.
    out_.put("\r\033[J");
  } else {
    out_.put('\r');
    for (int i = 0; i < drawn_; ++i) out_.put(' ');
    out_.put('\r');
  }
  drawn_ = 0;
  drawn_text_ = 0;
}

void LineConsole::take_width() {
  int rows = 0;
  int columns = 0;
  if (platform_.terminal_resized() && platform_.terminal_size(rows, columns) && columns > 0) width_ = columns;
}

// The row in progress over itself, where the run has the terminal's
// foreground: in the background only final rows are written, so that the
// shell's prompt is not drawn over. Whatever waits goes out.
void LineConsole::draw() {
  throttle_.drawn();
  if (!finished_ && platform_.stdout_is_console()) draw_row_in_progress();
  out_.flush();
}

// The rows below the row in progress that can hold the rest of it on a
// terminal of this width that wrapped it anew: a row covers at most 80
// columns.
int LineConsole::rows_wrapped_below() const { return width_ > 0 ? (CONSOLE_WIDTH - 1) / width_ : 0; }

void LineConsole::draw_row_in_progress() {
  take_width();
  const int shown = std::min(end_ - 1, std::max(width_ - 1, 0));
  if (shown == drawn_text_ && std::memcmp(drawn_row_ + 1, row_ + 1, static_cast<std::size_t>(shown)) == 0) return;
  const int before = drawn_;
  // On a smart terminal the row is drawn with no wrap at its last column,
  // so that a terminal narrower than it has said yet cuts it instead of
  // wrapping it, and the cursor waits where the row starts, which is where
  // a terminal that wraps its rows anew on a change of width keeps it too.
  // Such a terminal puts the rest of a row it narrows on rows of its own,
  // one more row each, and takes them back when it widens, but not a row
  // that was emptied meanwhile: that one stays, the console moves up a row
  // for good, and at the top its rows go into the scrollback in parts.
  // So where the row may have such rows below it, they and the row are
  // blanked cell by cell and never emptied: from the second column on,
  // then the first cell (an erase from the first column to the end
  // empties a row). A row that is empty stays so; the cursor goes down
  // no further than the last row, and back where it was saved.
  out_.put(smart_ ? "\033[?7l\r" : "\r");
  const int below = smart_ ? rows_wrapped_below() : 0;
  if (below > 0) {
    out_.put("\0337");
    for (int row = 0; row < below; ++row) out_.put("\033[B\033[2G\033[K\r\033[X");
    out_.put("\0338");
  }
  for (int column = 1; column <= shown; ++column) out_.put(glyphs_.of(static_cast<unsigned char>(row_[column])));
  if (smart_) {
    if (below == 0) {
      // A terminal that holds the 80 columns holds the row on one row:
      // all below it goes.
      out_.put("\033[J\r\033[?7h");
    } else {
      out_.put(shown > 0 ? "\033[K\r\033[?7h" : "\033[2G\033[K\r\033[X\033[?7h");
    }
    drawn_ = shown;
  } else {
    for (int column = shown; column < before; ++column) out_.put(' ');
    drawn_ = std::max(shown, before);
  }
  drawn_text_ = shown;
  std::memcpy(drawn_row_ + 1, row_ + 1, static_cast<std::size_t>(shown));
}

}  // namespace klav
