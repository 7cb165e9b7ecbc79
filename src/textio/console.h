// The console as the print rules see it: 80 columns, one text item at a
// time under the fit rule, line ends, and the return to a column. Direct
// writes (the fatal report, the bell, the key prompt) bypass the print rules
// but keep their place in the stream of bytes.
#pragma once

#include <string_view>

#include "textio/printer_copy.h"

namespace klav {

inline constexpr int CONSOLE_WIDTH = 80;

// The fit rule: an item fits in the room left on the row when it is shorter
// than 256 bytes and not longer than the room. Column counts from 1.
inline bool item_fits(std::size_t length, int column) {
  const long room = CONSOLE_WIDTH - (column - 1);
  return length < 256 && static_cast<long>(length) <= room;
}

class Console {
 public:
  virtual ~Console() = default;
  // One text or number item, with a line end first when it does not fit.
  virtual void print_item(std::string_view item) = 0;
  virtual void line_end() = 0;
  // Column 1 to 80, checked by the caller.
  virtual void cursor_to_column(int column) = 0;
  // What the console devices SCRN: and CONS: are given: shown as printed,
  // with no fit rule; a CR returns to column 1.
  virtual void show(std::string_view bytes) = 0;
  virtual void write_direct(std::string_view bytes) = 0;
  // Brings everything printed so far out to the user.
  virtual void flush() = 0;
  // At the end of the run: flushed, and the terminal left as it was found.
  virtual void finish() { flush(); }

  // Where the bytes shown go besides the console.
  void copy_to(PrinterCopy* copy) { copy_ = copy; }

 protected:
  void copied(std::string_view bytes) {
    if (copy_) copy_->copy(bytes);
  }

 private:
  PrinterCopy* copy_ = nullptr;
};

}  // namespace klav
