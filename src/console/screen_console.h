// The console on a terminal screen. Every print goes into the Screen at
// memory speed; the terminal is brought up to the Screen at most about 60
// times a second, on flush() (before anything waits) and at finish(). What
// the terminal shows after each render is exactly the Screen.
//
// The terminal is driven with ECMA-48 sequences: the print window is its
// scroll region (rows 1 to R-1), glyphs go out as UTF-8 of code page 437,
// and rows that scroll out of the window are replayed so that they reach
// the terminal's scrollback. finish() gives the terminal its whole screen
// as scroll region again.
//
// When the terminal changes its size it moves its rows in its own way: the
// console asks where the cursor is now and how large the terminal is, its
// rows follow the cursor's, and it draws them again where they are; a size
// that comes meanwhile is taken after it, and nothing else on the screen is
// erased or moved. Rows are reached from the cursor's and never by number,
// so that they are met where they are also while a terminal has moved them
// and not yet told. A terminal narrower than the screen is no longer drawn
// on: the line console takes over, from where the row in progress starts.
#pragma once

#include <cstdint>
#include <string>

#include "console/code_page.h"
#include "console/console.h"
#include "console/draw_throttle.h"
#include "platform/platform.h"
#include "console/screen.h"
#include "console/standard_output.h"

namespace klav {

class ScreenConsole final : public Console {
 public:
  ScreenConsole(Platform& platform, StandardOutput& out, const TerminalInfo& terminal,
                const Glyphs& glyphs = Glyphs());

  void print_item(std::string_view item) override {
    if (line_end_before(item.size(), screen_.cursor_column())) copied("\r\n");
    copied(item);
    unstage();
    screen_.print_item(item);
    tick();
  }
  void print_short_items(const ShortItem* items, std::size_t count) override;
  void print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) override;
  bool open_progress_row(ProgressRow& row) override;
  bool progress_row_due(unsigned lines) override {
    render_due_ = throttle_.count(lines);
    return render_due_;
  }
  void close_progress_row(const ProgressRow& row) override;
  void line_end() override {
    copied("\r\n");
    unstage();
    screen_.line_end();
    tick();
  }
  void cursor_to_column(int column) override { screen_.cursor_to_column(column); }
  void show(std::string_view bytes) override {
    copied(bytes);
    unstage();
    screen_.write_direct(bytes);
    tick();
  }
  void write_direct(std::string_view bytes) override;
  void flush() override;
  void keep_up() override {
    if (throttle_.due()) render();
  }
  void finish() override;
  void suspend() override;
  Row row_in_progress() override;
  void continue_row(const Row& row) override;

  // The screen with everything printed so far in its cells.
  const Screen& screen() {
    unstage();
    return screen_;
  }

 private:
  // Short items that fit the cursor's row wait here as bytes, and reach the
  // screen's cells only when something else is printed or the terminal is
  // brought up to date: the progress line of one input line is mostly
  // overwritten by the next before it is ever shown.
  void unstage() {
    if (staged_end_ > staged_begin_) move_staged();
  }
  void move_staged();
  // Progress rows taken in one go.
  static constexpr std::size_t ROWS_AT_ONCE = 64;
  void tick(unsigned prints = 1) {
    if (throttle_.count(prints)) render();
  }
  void render();
  void take_resize();
  void measure_terminal(int& rows, int& columns);
  int rows_wrapped_above(int column_now, int columns) const;
  void set_window();
  void move_to(int row, int column);
  void place_cursor();  // at the screen's cursor, unless it is there
  void draw_row(int row, const std::int16_t* wanted);
  void scroll_shown();
  void emit_scroll();

  Platform& platform_;
  StandardOutput& out_;
  const Glyphs glyphs_;
  Screen screen_;
  Screen::Row shown_;  // what the terminal shows of rows 1 to R-1
  DrawThrottle throttle_;
  bool render_due_ = false;  // found by progress_row_due, for the close
  bool finished_ = false;
  bool too_narrow_ = false;  // the terminal cannot hold the screen now
  int rows_wrapped_ = 0;     // rows above the cursor its row was wrapped into then
  // Where the terminal's cursor was put last, and whether it is still
  // there, at the screen's cursor, with nothing written since.
  int cursor_row_shown_ = 1;
  int cursor_column_shown_ = 1;
  bool cursor_placed_ = false;
  char staged_[Screen::WIDTH + 1 + SHORT_ITEM] = {};  // by column, from 1
  int staged_row_ = 0;
  int staged_begin_ = 0;  // the columns staged: [begin, end)
  int staged_end_ = 0;
};

}  // namespace klav
