// The console as the print rules see it: 80 columns, one text item at a
// time under the fit rule, line ends, and the return to a column. Direct
// writes (the fatal report, the bell, the key prompt) bypass the print rules
// but keep their place in the stream of bytes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "console/printer_copy.h"

namespace klav {

inline constexpr int CONSOLE_WIDTH = 80;

// A plain item (no byte below 0x20) of at most SHORT_ITEM bytes whose
// storage holds SHORT_ITEM readable bytes, so that it moves as one block.
// It is made only from an array that holds those bytes, which the compiler
// checks; never from a pointer or a string_view.
inline constexpr std::size_t SHORT_ITEM = 16;

class ShortItem {
 public:
  // The empty item.
  constexpr ShortItem() : data_(NO_TEXT) {}
  // A text of size bytes at the start of storage.
  template <std::size_t N>
    requires(N >= SHORT_ITEM)
  constexpr ShortItem(const char (&storage)[N], std::size_t size) : data_(storage), size_(size) {
    assert(size <= SHORT_ITEM);
  }
  // A text of size bytes from start in storage, which holds SHORT_ITEM
  // bytes from there.
  template <std::size_t N>
    requires(N >= SHORT_ITEM)
  constexpr ShortItem(const char (&storage)[N], std::size_t start, std::size_t size)
      : data_(storage + start), size_(size) {
    assert(start <= N - SHORT_ITEM && size <= SHORT_ITEM);
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view text() const { return std::string_view(data_, size_); }

 private:
  static constexpr char NO_TEXT[SHORT_ITEM] = {};
  const char* data_;
  std::size_t size_ = 0;
};

// A progress line is seven short items: fixed texts given once for many
// lines, and between them the three that change from line to line (the
// line's number, its length as read and as written).
struct ProgressTexts {
  ShortItem processing_line, with_length, into_length, blanks;
};
struct ProgressLine {
  ShortItem number, read, written;
};

// Room straight in the buffer of a console that is a plain stream of bytes,
// for progress lines laid out by the caller: from at up to end, and the
// columns left on the stream's row.
struct ProgressStream {
  char* at = nullptr;
  const char* end = nullptr;
  int room = 0;
};

// The row of a console on which each progress line is printed from column
// 1 over the one before, as the consoles on a terminal keep it: its bytes
// by column from 1 (SHORT_ITEM bytes of room behind column 80), the columns
// [1, end) that hold them, and the cursor's column.
struct ProgressRow {
  char* bytes = nullptr;
  int end = 1;
  int column = 1;
};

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

// Short items laid into row (by column) from column on, up to end, the
// column after them: each moves as a block and the next one covers what its
// block brought beyond it; what the last one brought is put back, so the
// bytes from end on stay. row has SHORT_ITEM bytes behind end.
inline void place_short_items(char* row, int column, int end, const ShortItem* items, std::size_t count) {
  char beyond[SHORT_ITEM];
  std::memcpy(beyond, row + end, SHORT_ITEM);
  char* at = row + column;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(at, items[i].data(), SHORT_ITEM);
    at += items[i].size();
  }
  std::memcpy(row + end, beyond, SHORT_ITEM);
}

// Rows of short items, each printed from column 1 over the one before.
// row_ends puts the column after each row into ends (cut at 82 for a row
// longer than 80 columns) and returns the largest (1 for no rows).
inline int row_ends(const ShortItem* items, std::size_t per_row, std::size_t rows, int* ends) {
  int longest = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < per_row; ++i) total += items[r * per_row + i].size();
    ends[r] = 1 + static_cast<int>(total < CONSOLE_WIDTH + 1 ? total : CONSOLE_WIDTH + 1);
    if (ends[r] > longest) longest = ends[r];
  }
  return longest;
}

// What rows of at most 80 columns leave in the columns [1, longest) of row
// (by column, from 1): a column holds the byte of the last row that reaches
// it. So the rows are taken from the last one back, each for the columns no
// later row covers, and most of them are never laid out at all.
inline void overlay_rows(const ShortItem* items, std::size_t per_row, std::size_t rows, const int* ends, int longest,
                         char* row) {
  int covered = 1;  // the columns before it are final
  char laid_out[CONSOLE_WIDTH + 1 + SHORT_ITEM];
  for (std::size_t r = rows; r-- > 0 && covered < longest;) {
    if (ends[r] <= covered) continue;
    char* at = laid_out + 1;
    for (std::size_t i = 0; i < per_row; ++i) {
      std::memcpy(at, items[r * per_row + i].data(), SHORT_ITEM);
      at += items[r * per_row + i].size();
    }
    std::memcpy(row + covered, laid_out + covered, static_cast<std::size_t>(ends[r] - covered));
    covered = ends[r];
  }
}

// Calls visit with each item of a progress line, in the order printed.
template <class Visit>
[[gnu::always_inline]] inline void for_each_progress_item(const ProgressTexts& texts, const ProgressLine& line,
                                                          Visit&& visit) {
  visit(texts.processing_line);
  visit(line.number);
  visit(texts.with_length);
  visit(line.read);
  visit(texts.into_length);
  visit(line.written);
  visit(texts.blanks);
}

// The columns of a progress line.
inline std::size_t progress_line_length(const ProgressTexts& texts, const ProgressLine& line) {
  std::size_t length = 0;
  for_each_progress_item(texts, line, [&length](const ShortItem& item) { length += item.size(); });
  return length;
}

// Puts a progress line of at most 80 columns on the row from column 1, as
// cursor_to_column(1) and its seven items would: each item moves as a
// block, and the bytes behind the line stay as they were.
[[gnu::always_inline]] inline void put_progress_row(ProgressRow& row, const ProgressTexts& texts,
                                                    const ProgressLine& line) {
  char* at = row.bytes + 1;
  const std::size_t length = progress_line_length(texts, line);
  assert(length <= CONSOLE_WIDTH);
  char beyond[SHORT_ITEM];
  std::memcpy(beyond, at + length, SHORT_ITEM);
  for_each_progress_item(texts, line, [&at](const ShortItem& item) __attribute__((always_inline)) {
    std::memcpy(at, item.data(), SHORT_ITEM);
    at += item.size();
  });
  std::memcpy(at, beyond, SHORT_ITEM);
  row.column = 1 + static_cast<int>(length);
  row.end = row.column > row.end ? row.column : row.end;
}

class Console {
 public:
  virtual ~Console() = default;
  // One text or number item, with a line end first when it does not fit.
  virtual void print_item(std::string_view item) = 0;
  // Short items, one after another as print_item would print them.
  virtual void print_short_items(const ShortItem* items, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) print_item(items[i].text());
  }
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
    ShortItem rows[AT_ONCE][7];
    while (count > 0) {
      const std::size_t now = count < AT_ONCE ? count : AT_ONCE;
      for (std::size_t row = 0; row < now; ++row) {
        ShortItem* items = rows[row];
        for_each_progress_item(texts, lines[row], [&items](const ShortItem& item) { *items++ = item; });
      }
      print_short_item_rows(&rows[0][0], 7, now);
      lines += now;
      count -= now;
    }
  }
  // Room for at least bytes (at most 128 KiB) of progress lines straight in
  // the console's buffer, where the console is a plain stream whose bytes
  // are not copied; false, with nothing open, for any other console.
  virtual bool open_progress_stream(ProgressStream&, std::size_t /*bytes*/) { return false; }
  // The progress lines up to stream.at are printed; the stream is closed.
  virtual void close_progress_stream(const ProgressStream&) {}
  // Notes where the console stands, for back_to_hold() to put it back
  // there: true where it can, for what it prints up to the next write of
  // standard output (a stream whose bytes are not copied); false for any
  // other console, which shows what it prints as it goes.
  virtual bool hold() { return false; }
  virtual void back_to_hold() {}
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
  virtual void line_end() = 0;
  // Column 1 to 80, checked by the caller.
  virtual void cursor_to_column(int column) = 0;
  // What the console devices SCRN: and CONS: are given: shown as printed,
  // with no fit rule; a CR returns to column 1.
  virtual void show(std::string_view bytes) = 0;
  virtual void write_direct(std::string_view bytes) = 0;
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
