// VtScreen: the control sequences the consoles draw with, carried out on
// a screen that only knows how to put text in its cells, blank them,
// scroll them and place its cursor (the Windows console's API). The
// consoles write what a terminal of the ECMA-48 kind takes; a screen that
// takes no such sequences is drawn on through this, alike.
//
// What is taken, as a terminal takes it: UTF-8 text, each character one
// cell, with the wrap at the last column left pending until the next
// character (and no wrap at all after ESC[?7l); CR, LF (a new line, as a
// terminal's line discipline makes of it), BS; ESC 7 and ESC 8 (the
// cursor saved and put back), ESC D (down a row, scrolling at the foot of
// the region); ESC[nA, ESC[nB, ESC[nG, ESC[r;cH; ESC[t;br and ESC[r (the
// scroll region, which homes the cursor); ESC[J, ESC[K, ESC[nX; ESC[?7l and
// ESC[?7h. Every other sequence is read and left without effect. Rows and
// columns are counted from 0, within the screen as it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace klav {

class VtCanvas {
 public:
  // Text on one row from column on, each character one cell; it never
  // reaches past the last column.
  virtual void draw(int row, int column, std::u32string_view text) = 0;
  virtual void blank(int row, int column, int count) = 0;
  // Rows top to bottom up by one, the row at bottom blank. Where they are
  // the whole screen, the top row goes where the screen keeps what it
  // scrolled away.
  virtual void scroll_up(int top, int bottom) = 0;
  virtual void place_cursor(int row, int column) = 0;

 protected:
  ~VtCanvas() = default;
};

class VtScreen {
 public:
  explicit VtScreen(VtCanvas& canvas) : canvas_(canvas) {}

  // The screen's size and where its cursor stands, as the screen says:
  // taken before each write. A cursor found elsewhere than this placed it
  // (someone else wrote) is taken as it stands.
  void take_screen(int rows, int columns, int cursor_row, int cursor_column);
  // Carries out bytes; the cursor is placed where they leave it.
  void write(std::string_view bytes);

 private:
  void take_byte(unsigned char byte);
  void take_character(char32_t c);
  void take_control(unsigned char byte);
  void take_escape(unsigned char byte);
  void take_sequence(unsigned char final_byte);
  int parameter(std::size_t index, int fallback) const;
  void line_feed();
  void move_to(int row, int column);
  void flush_text();

  VtCanvas& canvas_;
  int rows_ = 25;
  int columns_ = 80;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  int top_ = 0;  // the scroll region
  int bottom_ = 24;
  bool region_set_ = false;
  int saved_row_ = 0;
  int saved_column_ = 0;
  bool saved_wrap_pending_ = false;
  int placed_row_ = -1;  // where the cursor was placed last
  int placed_column_ = -1;

  // The parser.
  enum class State { text, escape, sequence } state_ = State::text;
  std::string parameters_;  // of a sequence, the private marker among them
  char32_t code_ = 0;       // a UTF-8 character under way
  int code_left_ = 0;       // its bytes still to come

  // Text not yet drawn: on row text_row_ from text_column_.
  std::u32string text_;
  int text_row_ = 0;
  int text_column_ = 0;
};

}  // namespace klav
