// The print operations: text items and line ends to the console or to an
// output file, the return to a column, and runs of blanks. The console
// applies the fit rule; a file gets its bytes unchanged and CR LF for a line
// end, with nothing ever inserted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "console/console.h"
#include "files/text_file.h"
#include "files/working_space.h"

namespace klav {

// The target of a print: the console, or a file number open for writing.
inline constexpr int CONSOLE_TARGET = 0;

class Printer {
 public:
  Printer(Console& console, FileTable& files, WorkingSpace& space)
      : console_(&console), files_(files), space_(space) {}
  // Another console takes over from here on.
  void switch_console(Console& console) { console_ = &console; }

  void print_text(int target, std::string_view text);
  // Short items in a row on the console (fixed texts, number forms,
  // blanks): the same as print_text of each.
  void print_short_items(std::initializer_list<ShortItem> items) {
    console_->print_short_items(items.begin(), items.size());
  }
  void print_line_end(int target);
  // A text and its line end to an output file, in one statement.
  void print_line(int file_number, std::string_view text) { files_.append_line(file_number, text); }
  // Console only: column 1 to 80 of the current row, else 5.
  void cursor_to_column(int column);
  // N blanks; a negative N raises 5, no working space for them 14.
  std::string_view blank_run(std::int16_t count) const;
  // The same as a short item, for N up to SHORT_ITEM.
  ShortItem short_blank_run(std::int16_t count) const;

 private:
  Console* console_;
  FileTable& files_;
  WorkingSpace& space_;
};

}  // namespace klav
