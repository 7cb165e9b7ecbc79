// The console on a terminal that cannot be driven as a screen (it does not
// say where its cursor is, it is too small, or the run is not in its
// foreground): a plain stream to it, wrapped at 80 columns by the program
// itself, bytes shown as the UTF-8 of their code page 437 glyphs. The return
// to a column is a carriage return and a move right.
#pragma once

#include "console/console.h"
#include "console/standard_output.h"

namespace klav {

class TerminalStreamConsole final : public Console {
 public:
  explicit TerminalStreamConsole(StandardOutput& out) : out_(out) {}

  void print_item(std::string_view item) override;
  void line_end() override;
  void cursor_to_column(int column) override;
  void show(std::string_view bytes) override { write_direct(bytes); }
  void write_direct(std::string_view bytes) override;
  void flush() override { out_.flush(); }

 private:
  void put_glyphs(std::string_view bytes);

  StandardOutput& out_;
  int column_ = 1;  // 81: the row is full
};

}  // namespace klav
