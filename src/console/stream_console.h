// The console when it is a plain stream of bytes on standard output (a
// file, a pipe, a device other than a terminal screen): every byte goes out
// as it is, a line end is CR LF, and a column count stands in for the
// cursor. Returning to a column writes nothing, so nothing is ever
// overwritten; only the fit rule breaks lines.
#pragma once

#include <cassert>
#include <cstring>

#include "console/console.h"
#include "console/standard_output.h"

namespace klav {

// The most bytes put_progress_line writes from where it starts: seven items
// as blocks and a line end.
inline constexpr std::size_t PROGRESS_LINE_ROOM = 7 * SHORT_ITEM + 2;

// The columns of a progress line.
inline int progress_line_length(const ProgressTexts& texts, const ProgressLine& line) {
  return static_cast<int>(texts.processing_line.size() + line.number.size() + texts.with_length.size() +
                          line.read.size() + texts.into_length.size() + line.written.size() + texts.blanks.size());
}

// Lays out a progress line of at most 80 columns at `at` on a stream whose
// row has room columns left, as the fit rule prints its seven items one by
// one: where the line passes the room, one line end goes before the first
// item that passes it, and the rest of the line fits the next row. Each
// item moves as a block to the offset the lengths before it give, with no
// branch on where the line end falls. Returns where the next byte goes;
// room becomes the columns left on the row.
[[gnu::always_inline]] inline char* put_progress_line(char* at, int& room, const ProgressTexts& texts,
                                                      const ProgressLine& line) {
  // Offsets as wide as pointers, so that no widening is needed to use them.
  const std::ptrdiff_t r = room;
  const auto end0 = static_cast<std::ptrdiff_t>(texts.processing_line.size());
  const auto end1 = end0 + static_cast<std::ptrdiff_t>(line.number.size());
  const auto end2 = end1 + static_cast<std::ptrdiff_t>(texts.with_length.size());
  const auto end3 = end2 + static_cast<std::ptrdiff_t>(line.read.size());
  const auto end4 = end3 + static_cast<std::ptrdiff_t>(texts.into_length.size());
  const auto end5 = end4 + static_cast<std::ptrdiff_t>(line.written.size());
  const auto length = end5 + static_cast<std::ptrdiff_t>(texts.blanks.size());
  assert(length <= CONSOLE_WIDTH);
  // An item that passes the room goes two bytes on, behind the line end.
  char* const moved_on = at + 2;
  const auto place = [at, moved_on, r](std::ptrdiff_t start, std::ptrdiff_t end, const ShortItem& item) {
    char* const from = end > r ? moved_on : at;
    std::memcpy(from + start, item.data(), SHORT_ITEM);
  };
  place(0, end0, texts.processing_line);
  place(end0, end1, line.number);
  place(end1, end2, texts.with_length);
  place(end2, end3, line.read);
  place(end3, end4, texts.into_length);
  place(end4, end5, line.written);
  place(end5, length, texts.blanks);
  // The line end goes behind the last item that fits; when the whole line
  // fits, that is behind the line, where the next bytes cover it.
  std::ptrdiff_t line_end = 0;
  line_end = end0 <= r ? end0 : line_end;
  line_end = end1 <= r ? end1 : line_end;
  line_end = end2 <= r ? end2 : line_end;
  line_end = end3 <= r ? end3 : line_end;
  line_end = end4 <= r ? end4 : line_end;
  line_end = end5 <= r ? end5 : line_end;
  line_end = length <= r ? length : line_end;
  std::memcpy(at + line_end, "\r\n", 2);
  const bool breaks = length > r;
  room = static_cast<int>(breaks ? CONSOLE_WIDTH - (length - line_end) : r - length);
  return (breaks ? moved_on : at) + length;
}

class StreamConsole final : public Console {
 public:
  explicit StreamConsole(StandardOutput& out) : out_(out) {}

  void print_item(std::string_view item) override;
  void print_short_items(const ShortItem* items, std::size_t count) override;
  // The return to column 1 writes nothing on a stream.
  void print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) override {
    print_short_items(items, per_row * rows);
  }
  void print_progress_lines(const ProgressTexts& texts, const ProgressLine* lines, std::size_t count) override;
  bool open_progress_stream(ProgressStream& stream, std::size_t bytes) override;
  void close_progress_stream(const ProgressStream& stream) override;
  void line_end() override;
  void cursor_to_column(int) override {}
  void show(std::string_view bytes) override;
  void write_direct(std::string_view bytes) override {
    out_.put(bytes);
    copied(bytes);
  }
  void flush() override { out_.flush(); }

  int column() const { return column_; }

 private:
  void count_columns(std::string_view bytes);

  StandardOutput& out_;
  int column_ = 1;  // not bounded by the width: nothing wraps
};

}  // namespace klav
