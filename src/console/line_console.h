// The console on a terminal that cannot hold the 80-column screen: one
// narrower than 80 columns or of no known size, a dumb one, one that does
// not say where its cursor is, or one whose foreground belongs to another
// job. It keeps the rows of the 80-column console as the print rules make
// them, and shows them as lines:
// - a row is written once it is final (the cursor left it by a line end or
//   a wrap), whole, so the terminal wraps it where it is narrower;
// - the row in progress (the progress line) is drawn over itself, cut to
//   the terminal's width less one column so that it never wraps, with CR
//   and an erase to the end of the line (blanks on a dumb terminal), at
//   most about 60 times a second, on flush() (before anything waits) and at
//   finish(), and only while the run is in the terminal's foreground. On a
//   smart terminal it is drawn with no wrap at the last column and the
//   cursor waits at its start: a terminal that changes its width, and
//   wraps or cuts its rows anew, keeps the cursor there. Below 80 columns
//   the rows under it that can hold its rest on such a terminal are
//   blanked but never emptied, so that the terminal joins them to it again
//   when it widens; at 80 columns and more the erase reaches all below it.
// Every draw writes out what waits for the terminal, so the final rows are
// there as soon as they are complete (in the background too) and the row
// in progress as the run goes on. What the terminal and its scrollback
// hold in the end is the console's rows, each once.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/code_page.h"
#include "console/console.h"
#include "console/draw_throttle.h"
#include "console/standard_output.h"
#include "platform/platform.h"

namespace klav {

class LineConsole final : public Console {
 public:
  // smart: the terminal erases to the end of a line (TERM names one).
  // columns: its width, 0 when it does not say.
  LineConsole(Platform& platform, StandardOutput& out, const Glyphs& glyphs, bool smart, int columns);

  void print_item(std::string_view item) override;
  void print_short_items(const ShortItem* items, std::size_t count) override;
  void print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) override;
  bool open_progress_row(ProgressRow& row) override;
  bool progress_row_due(unsigned lines) override {
    draw_due_ = throttle_.count(lines);
    return draw_due_;
  }
  void close_progress_row(const ProgressRow& row) override;
  void line_end() override;
  void cursor_to_column(int column) override;
  void show(std::string_view bytes) override;
  void write_direct(std::string_view bytes) override;
  void flush() override;
  void keep_up() override {
    if (throttle_.due()) draw();
  }
  void finish() override;
  void suspend() override;
  Row row_in_progress() override { return Row{std::string(row()), column_}; }
  void continue_row(const Row& row) override;

  // The row in progress: its bytes, and the cursor's column (81: the row is
  // full).
  std::string_view row() const { return std::string_view(row_ + 1, static_cast<std::size_t>(end_ - 1)); }
  int column() const { return column_; }

 private:
  void put(std::string_view bytes);  // glyphs at the cursor, wrapping after column 80
  void direct(std::string_view bytes);
  void end_row();
  void write_row();
  void erase_drawn();
  void draw();
  void draw_row_in_progress();
  int rows_wrapped_below() const;
  void tick(unsigned prints = 1) {
    if (throttle_.count(prints)) draw();
  }
  void take_width();

  Platform& platform_;
  StandardOutput& out_;
  Glyphs glyphs_;
  const bool smart_;
  int width_;  // the terminal's columns
  // By column, from 1; slack behind for short items moved whole.
  char row_[CONSOLE_WIDTH + 2 + SHORT_ITEM] = {};
  int end_ = 1;  // columns [1, end_) hold bytes
  int column_ = 1;
  // What the terminal shows of the row in progress: the columns it covers
  // (on a dumb terminal blanks may cover more than the text), the columns of
  // the row drawn, and their bytes.
  int drawn_ = 0;
  int drawn_text_ = 0;
  char drawn_row_[CONSOLE_WIDTH + 1] = {};
  DrawThrottle throttle_;
  bool draw_due_ = false;  // found by progress_row_due, for the close
  bool finished_ = false;
};

}  // namespace klav
