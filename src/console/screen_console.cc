#include "console/screen_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/code_page.h"

namespace klav {

ScreenConsole::ScreenConsole(Platform& platform, StandardOutput& out, const TerminalInfo& terminal,
                             const Glyphs& glyphs)
    : platform_(platform),
      out_(out),
      glyphs_(glyphs),
      screen_(terminal.rows, terminal.cursor_row, terminal.cursor_column),
      shown_(static_cast<std::size_t>(terminal.rows - 1) * Screen::WIDTH, Screen::UNTOUCHED),
      throttle_(platform) {
  // On the last row: the whole screen up one row, the cursor to the row
  // above, before the last row leaves the print window.
  if (screen_.started_on_last_row()) out_.put("\033D\033[A");
  cursor_row_shown_ = screen_.cursor_row();
  set_window();
}

// Setting the region homes the cursor: it is put back where it was.
void ScreenConsole::set_window() {
  char region[32];
  std::snprintf(region, sizeof region, "\0337\033[1;%dr\0338", screen_.rows() - 1);
  out_.put(region);
  cursor_placed_ = false;
  place_cursor();
}

void ScreenConsole::place_cursor() {
  const int column = std::min(screen_.cursor_column(), Screen::WIDTH);
  if (cursor_placed_ && cursor_row_shown_ == screen_.cursor_row() && cursor_column_shown_ == column) return;
  move_to(screen_.cursor_row(), column);
  cursor_column_shown_ = column;
  cursor_placed_ = true;
}

// Rows are reached from the cursor's, up or down, and never by their
// number: a terminal can move its rows to take on a new size some time
// before it tells the program, and the cursor moves with its row, so the
// console's rows are still met where they are then.
void ScreenConsole::move_to(int row, int column) {
  char move[48];
  const int up = cursor_row_shown_ - row;
  if (up > 0) {
    std::snprintf(move, sizeof move, "\033[%dA\033[%dG", up, std::min(column, Screen::WIDTH));
  } else if (up < 0) {
    std::snprintf(move, sizeof move, "\033[%dB\033[%dG", -up, std::min(column, Screen::WIDTH));
  } else {
    std::snprintf(move, sizeof move, "\033[%dG", std::min(column, Screen::WIDTH));
  }
  out_.put(move);
  cursor_row_shown_ = row;
  cursor_placed_ = false;
}

void ScreenConsole::print_short_items(const ShortItem* items, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += items[i].size();
  const int column = screen_.cursor_column();
  const int row = screen_.cursor_row();
  // Items that all fit the rest of the row meet no fit rule and no wrap.
  if (has_copy() || total > static_cast<std::size_t>(Screen::WIDTH + 1 - column) ||
      (staged_end_ > staged_begin_ && row != staged_row_)) {
    Console::print_short_items(items, count);
    return;
  }
  const int end = column + static_cast<int>(total);
  // The staged bytes stay one unbroken run of columns.
  if (staged_end_ > staged_begin_ && (column > staged_end_ || end < staged_begin_)) move_staged();
  place_short_items(staged_, column, end, items, count);
  if (staged_end_ == staged_begin_) {
    staged_row_ = row;
    staged_begin_ = column;
    staged_end_ = end;
  } else {
    staged_begin_ = std::min(staged_begin_, column);
    staged_end_ = std::max(staged_end_, end);
  }
  screen_.cursor_to_column(end);
  tick();
}

void ScreenConsole::print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) {
  for (; rows > ROWS_AT_ONCE; items += ROWS_AT_ONCE * per_row, rows -= ROWS_AT_ONCE) {
    print_short_item_rows(items, per_row, ROWS_AT_ONCE);
  }
  int ends[ROWS_AT_ONCE];
  const int longest = row_ends(items, per_row, rows, ends);
  // The rows can join the staged bytes when those stand from column 1 of
  // the cursor's row, or when there are none.
  const bool nothing_staged = staged_end_ == staged_begin_;
  const int row = screen_.cursor_row();
  if ((!nothing_staged && (staged_row_ != row || staged_begin_ != 1)) || has_copy() || rows == 0 ||
      longest > Screen::WIDTH + 1) {
    Console::print_short_item_rows(items, per_row, rows);
    return;
  }
  overlay_rows(items, per_row, rows, ends, longest, staged_);
  staged_end_ = nothing_staged ? longest : std::max(staged_end_, longest);
  staged_begin_ = 1;
  staged_row_ = row;
  screen_.cursor_to_column(ends[rows - 1]);
  tick(static_cast<unsigned>(rows));
}

// The progress lines are staged as rows are above.
bool ScreenConsole::open_progress_row(ProgressRow& row) {
  const bool nothing_staged = staged_end_ == staged_begin_;
  if ((!nothing_staged && (staged_row_ != screen_.cursor_row() || staged_begin_ != 1)) || has_copy()) return false;
  row = ProgressRow{staged_, nothing_staged ? 1 : staged_end_, screen_.cursor_column()};
  return true;
}

void ScreenConsole::close_progress_row(const ProgressRow& row) {
  // A row that holds nothing stages nothing.
  if (row.end > 1) {
    staged_end_ = row.end;
    staged_begin_ = 1;
    staged_row_ = screen_.cursor_row();
    screen_.cursor_to_column(row.column);
  }
  if (render_due_) render();
  render_due_ = false;
}

void ScreenConsole::move_staged() {
  screen_.place(staged_row_, staged_begin_,
                std::string_view(staged_ + staged_begin_, static_cast<std::size_t>(staged_end_ - staged_begin_)));
  staged_begin_ = staged_end_ = 0;
}

void ScreenConsole::write_direct(std::string_view bytes) {
  copied(bytes);
  unstage();
  render();
  screen_.write_direct(bytes);
  render();
  // The bell is heard, not shown.
  if (bytes.find('\a') != std::string_view::npos) out_.put('\a');
}

void ScreenConsole::flush() {
  render();
  out_.flush();
}

void ScreenConsole::finish() {
  if (finished_) return;
  render();
  // The whole screen is the scroll region again; the cursor stays put.
  out_.put("\0337\033[r\0338");
  out_.flush();
  finished_ = true;
}

void ScreenConsole::suspend() {
  finish();
  // Handed over on a terminal that wrapped the cursor's row: the console
  // that goes on draws that row from where it starts, over all of it.
  if (too_narrow_ && rows_wrapped_ > 0) {
    char up[32];
    std::snprintf(up, sizeof up, "\033[%dA\r", rows_wrapped_);
    out_.put(up);
    out_.flush();
    rows_wrapped_ = 0;
  }
}

Console::Row ScreenConsole::row_in_progress() {
  Row row;
  unstage();
  const std::int16_t* cells = screen_.row_cells(screen_.cursor_row());
  int end = Screen::WIDTH;
  while (end > 0 && cells[end - 1] == Screen::UNTOUCHED) --end;
  for (int column = 0; column < end; ++column) {
    row.bytes += cells[column] == Screen::UNTOUCHED ? ' ' : static_cast<char>(cells[column]);
  }
  row.column = screen_.cursor_column();
  return row;
}

void ScreenConsole::continue_row(const Row& row) {
  screen_.place(screen_.cursor_row(), 1, std::string_view(row.bytes).substr(0, Screen::WIDTH));
  screen_.cursor_to_column(row.column);
  render();
}

void ScreenConsole::draw_row(int row, const std::int16_t* wanted) {
  std::int16_t* shown = &shown_[static_cast<std::size_t>(row - 1) * Screen::WIDTH];
  int column = 0;
  while (column < Screen::WIDTH) {
    if (wanted[column] == shown[column] || wanted[column] == Screen::UNTOUCHED) {
      ++column;
      continue;
    }
    move_to(row, column + 1);
    while (column < Screen::WIDTH && wanted[column] != Screen::UNTOUCHED && wanted[column] != shown[column]) {
      out_.put(glyphs_.of(static_cast<unsigned char>(wanted[column])));
      shown[column] = wanted[column];
      ++column;
    }
  }
}

void ScreenConsole::scroll_shown() {
  const auto width = static_cast<std::ptrdiff_t>(Screen::WIDTH);
  std::copy(shown_.begin() + width, shown_.end(), shown_.begin());
  std::fill(shown_.end() - width, shown_.end(), static_cast<std::int16_t>(' '));
}

void ScreenConsole::emit_scroll() {
  move_to(screen_.rows() - 1, 1);
  out_.put('\n');
  scroll_shown();
}

// Where the terminal narrowed and wrapped the cursor's row onto rows of
// its own, the cursor went with its place in that row: the rows above it
// that the row now also covers. A terminal that cut its rows instead keeps
// the cursor in its row, at the last column; where the two answers cannot
// be told apart, nothing is taken to have wrapped.
int ScreenConsole::rows_wrapped_above(int column_now, int columns) const {
  const int column = cursor_column_shown_;
  if (columns <= 0 || column <= columns) return 0;
  const int wrapped_column = (column - 1) % columns + 1;
  if (column_now != wrapped_column || column_now == columns) return 0;
  return (column - 1) / columns;
}

// The terminal's own size, from where a move to its far corner leaves the
// cursor: a terminal can take on a new size some time before it tells the
// program. Only a larger one is taken: the rows it holds are drawn on, and
// a terminal that holds fewer than it said tells its new size soon, while
// one that answers every question alike is not made too small by it. The
// cursor is put back where it was.
void ScreenConsole::measure_terminal(int& rows, int& columns) {
  out_.put("\0337\033[r\033[999;999H");
  out_.flush();
  TerminalInfo corner;
  if (platform_.find_cursor(corner)) {
    rows = std::max(rows, corner.cursor_row);
    columns = std::max(columns, corner.cursor_column);
  }
  out_.put("\0338");
}

void ScreenConsole::take_resize() {
  if (!platform_.terminal_resized()) return;
  int rows = 0;
  int columns = 0;
  TerminalInfo now;
  bool answered = false;
  // A size that comes while one is acted on is acted on after it: the
  // terminal is asked again until no new size came meanwhile, and the rows
  // are laid out for the last.
  do {
    if (!platform_.terminal_size(rows, columns)) return;
    // The terminal's cursor is where the last render left it, and it moved
    // with its row; a terminal that does not answer is taken to have kept
    // it there. What waits for the terminal goes first: the answer is to
    // say where those bytes left the cursor.
    out_.flush();
    answered = platform_.find_cursor(now);
    if (answered) measure_terminal(rows, columns);
  } while (platform_.terminal_resized());
  too_narrow_ = rows < Screen::LEAST_ROWS || columns < Screen::WIDTH;
  if (too_narrow_) {
    rows_wrapped_ = answered ? rows_wrapped_above(now.cursor_column, columns) : 0;
    return;
  }
  int terminal_row = answered ? now.cursor_row : std::min(cursor_row_shown_, rows);
  // The terminal's region is its whole screen again; the cursor stays.
  out_.put("\0337\033[r\0338");
  // On the last row, as at the start: the whole screen up one row first.
  if (terminal_row >= rows) {
    out_.put("\033D\033[A");
    terminal_row = rows - 1;
  }
  screen_.resize(rows, screen_.cursor_row() + terminal_row - cursor_row_shown_);
  cursor_row_shown_ = terminal_row;
  // Every cell of the console is drawn again, where its row is now.
  shown_.assign(static_cast<std::size_t>(rows - 1) * Screen::WIDTH, Screen::UNTOUCHED);
  set_window();
}

void ScreenConsole::render() {
  throttle_.drawn();
  if (finished_) return;
  unstage();
  take_resize();
  if (too_narrow_) return;
  const std::size_t scrolls = screen_.scrolls_pending();
  if (scrolls > 0) {
    auto& rows = screen_.scrolled_rows();
    // Scrolls whose rows were not kept move the picture only.
    const std::size_t unkept = std::min(scrolls - rows.size(), static_cast<std::size_t>(screen_.rows() - 1));
    for (std::size_t i = 0; i < unkept; ++i) emit_scroll();
    // Each kept row is drawn at the top just before it scrolls out.
    for (const Screen::Row& row : rows) {
      draw_row(1, row.data());
      emit_scroll();
    }
    screen_.clear_scrolls();
  }
  for (int row = 1; row < screen_.rows(); ++row) draw_row(row, screen_.row_cells(row));
  place_cursor();
  out_.flush();
}

}  // namespace klav
