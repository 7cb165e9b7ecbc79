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

// Lays out a progress line of at most 80 columns at `at` on a stream whose
// row has room columns left, as the fit rule prints its seven items one by
// one: where the line passes the room, one line end goes before the first
// item that passes it, and the rest of the line fits the next row. Each
// item moves as a block to the offset the lengths before it give. Returns
// where the next byte goes; room becomes the columns left on the row.
[[gnu::always_inline]] inline char* put_progress_line(char* at, int& room, const ProgressTexts& texts,
                                                      const ProgressLine& line) {
  // Item by item, with few values live at once; offsets as wide as
  // pointers, so that no widening is needed to use them.
  const std::ptrdiff_t r = room;
  char* const moved_on = at + 2;
  std::ptrdiff_t end = 0;
  std::ptrdiff_t line_end = 0;
  // An item that passes the room goes two bytes on, behind the line end,
  // which goes behind the last item that fits.
  for_each_progress_item(texts, line, [&](const ShortItem& item) __attribute__((always_inline)) {
    const std::ptrdiff_t start = end;
    end += static_cast<std::ptrdiff_t>(item.size());
    std::memcpy(at + start + 2 * static_cast<std::ptrdiff_t>(end > r), item.data(), SHORT_ITEM);
    line_end = end <= r ? end : line_end;
  });
  assert(end <= CONSOLE_WIDTH);
  // When the whole line fits, the line end lands behind it, where the next
  // bytes cover it.
  std::memcpy(at + line_end, "\r\n", 2);
  const bool breaks = end > r;
  room = static_cast<int>(breaks ? CONSOLE_WIDTH - (end - line_end) : r - end);
  return (breaks ? moved_on : at) + end;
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
