// The console as the print rules see it: 80 columns, one text item at a
// time under the fit rule, line ends, and the return to a column. Direct
// writes (the fatal report, the bell, the key prompt) bypass the print rules
// but keep their place in the stream of bytes.
//
// Progress lines reach a console in one of four ways. A caller opens the
// narrower ones first, each of which says whether this console serves it
// now, and falls back to print_progress_lines, which every console takes:
//
//   way                   calls                          stream  line  screen
//   unread progress       open_unread_progress,          (1)     -     -
//                         still_unread,
//                         close_unread_progress
//   progress stream       open_progress_stream,          (2)     -     -
//                         close_progress_stream
//   progress row          open_progress_row,             -       (2)   (3)
//                         progress_row_due,
//                         close_progress_row
//   rows of short items   print_progress_lines,          yes     yes   yes
//                         print_short_item_rows
//
//   (1) on the null device, with no printer copy taken
//   (2) with no printer copy taken
//   (3) with no printer copy taken, and no short items waiting for the
//       screen but from column 1 of the cursor's row
//
// stream, line and screen are StreamConsole, LineConsole and ScreenConsole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/printer_copy.h"
#include "console/progress_line.h"
#include "console/short_item.h"

namespace klav {

// The fit rule: an item fits in the room left on the row when it is shorter
// than 256 bytes and not longer than the room. Column counts from 1.
inline bool item_fits(std::size_t length, int column) {
  const long room = CONSOLE_WIDTH - (column - 1);
  return length < 256 && static_cast<long>(length) <= room;
}

// Where an item that does not fit goes: behind a line end, unless the row
// holds nothing yet.
inline bool line_end_before(std::size_t length, int column) { return column != 1 && !item_fits(length, column); }

// Bytes written straight to standard output, as the console takes them:
// runs shown as glyphs, and between them the bytes that act (CR, LF, BEL,
// BS, NUL), in order.
template <class Shown, class Acting>
void split_direct(std::string_view bytes, Shown&& shown, Acting&& acting) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n' && c != '\a' && c != '\b' && c != '\0') continue;
    shown(bytes.substr(start, i - start));
    start = i + 1;
    acting(c);
  }
  shown(bytes.substr(start));
}

class Console {
 public:
  virtual ~Console() = default;

  // --- Printing under the print rules.

  // One text or number item, with a line end first when it does not fit.
  virtual void print_item(std::string_view item) = 0;
  // Short items, one after another as print_item would print them.
  virtual void print_short_items(const ShortItem* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) print_item(items[i].text());
  }
  virtual void line_end() = 0;
  // Column 1 to 80, checked by the caller.
  virtual void cursor_to_column(int column) = 0;

  // --- Progress lines: the four ways of the table above.

  // Rows of short items, per_row items to a row, each printed from column
  // 1: the same as cursor_to_column(1) and print_short_items for each row
  // in turn.
  virtual void print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) {
    for (std::size_t row = 0; row < rows; ++row) {
      cursor_to_column(1);
      print_short_items(items + row * per_row, per_row);
    }
  }
  // Progress lines, each from column 1: the same as print_short_item_rows
  // of the rows texts.processing_line, number, texts.with_length, read,
  // texts.into_length, written, texts.blanks.
  virtual void print_progress_lines(const ProgressTexts& texts, const ProgressLine* lines, std::size_t count) {
    constexpr std::size_t AT_ONCE = 32;
    ShortItem rows[AT_ONCE][PROGRESS_LINE_ITEMS];
    while (count > 0) {
      const std::size_t now = count < AT_ONCE ? count : AT_ONCE;
      for (std::size_t row = 0; row < now; ++row) {
        ShortItem* items = rows[row];
        for_each_progress_item(texts, lines[row], [&items](const ShortItem& item) { *items++ = item; });
      }
      print_short_item_rows(&rows[0][0], PROGRESS_LINE_ITEMS, now);
      lines += now;
      count -= now;
    }
  }
  // At least bytes (at most 128 KiB) free for progress lines straight in
  // the console's buffer, where the console is a plain stream whose bytes
  // are not copied; false, with nothing open, for any other console.
  virtual bool open_progress_stream(ProgressStream&, std::size_t /*bytes*/) { return false; }
  // The progress lines up to stream.at are printed; the stream is closed.
  virtual void close_progress_stream(const ProgressStream&) {}
  // Where the console is a plain stream that no one reads (the null device,
  // no copy taken), progress lines need not be laid out at all: only the
  // columns left on the stream's row are carried, from the open, which
  // gives them, to the close, which takes them back. still_unread() says
  // whether that holds yet; false, with nothing open, for any other console.
  virtual bool open_unread_progress(int& /*room*/) { return false; }
  virtual bool still_unread() const { return false; }
  virtual void close_unread_progress(int /*room*/) {}
  // The row of the cursor, for progress lines put straight on it, where
  // the console keeps one that each of them overwrites and its bytes are
  // not copied; false, with nothing open, for any other console. The
  // cursor is in that row.
  virtual bool open_progress_row(ProgressRow&) { return false; }
  // Counts lines more progress lines printed on the open row, laid out on
  // it or not yet: true when the terminal is due to be brought up to date.
  // The caller then lays the row out as those lines leave it and closes
  // it, and the close draws it.
  virtual bool progress_row_due(unsigned /*lines*/) { return false; }
  // The row as put is the cursor's row; it is closed.
  virtual void close_progress_row(const ProgressRow&) {}

  // --- A mark to go back to, for a write-out that may still fail.

  // Marks where the console stands, for back_to_mark() to put it back
  // there: true where it can, for what it prints up to the next write of
  // standard output (a stream whose bytes are not copied); false for any
  // other console, which shows what it prints as it goes.
  virtual bool mark() { return false; }
  virtual void back_to_mark() {}

  // --- Direct writes, with no fit rule.

  // What the console devices SCRN: and CONS: are given: shown as printed,
  // with no fit rule; a CR returns to column 1.
  virtual void show(std::string_view bytes) = 0;
  virtual void write_direct(std::string_view bytes) = 0;

  // --- Bringing it out to the user.

  // Brings everything printed so far out to the user.
  virtual void flush() = 0;
  // Called now and then while nothing is printed for a while (a long
  // read): a console on a terminal brings it up to date where a draw is
  // due; a plain stream keeps its bytes for its next block.
  virtual void keep_up() {}
  // At the end of the run: flushed, and the terminal left as it was found.
  virtual void finish() { flush(); }
  // Before the run stops for a while (suspended) and another console may
  // take over: everything printed shown, the terminal left to the shell
  // with the row in progress not yet final.
  virtual void suspend() { flush(); }

  // --- Handing over to the console that takes over, and to the shell.

  // The row the cursor is on, from column 1, and the cursor's column: what
  // a console that takes over goes on from.
  struct Row {
    std::string bytes;
    int column = 1;
  };
  virtual Row row_in_progress() { return Row{}; }
  // Goes on from the row in progress of the console before.
  virtual void continue_row(const Row&) {}
  // At the end: the cursor to the start of the line below the console's
  // text, where the shell's own text and prompt begin.
  virtual void leave_row() {
    const Row row = row_in_progress();
    if (row.column > 1 || row.bytes.find_first_not_of(' ') != std::string::npos) write_direct("\r\n");
  }

  // --- The printer copy.

  // Where the bytes shown go besides the console.
  void copy_to(PrinterCopy* copy) { copy_ = copy; }

 protected:
  void copied(std::string_view bytes) {
    if (copy_) copy_->copy(bytes);
  }
  bool has_copy() const { return copy_ != nullptr && copy_->active(); }

 private:
  PrinterCopy* copy_ = nullptr;
};

}  // namespace klav
