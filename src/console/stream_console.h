// The console when it is a plain stream of bytes on standard output (a
// file, a pipe, a device other than a terminal screen): every byte goes out
// as it is, a line end is CR LF, and a column count stands in for the
// cursor. Returning to a column writes nothing, so nothing is ever
// overwritten; only the fit rule breaks lines.
#pragma once

#include "console/console.h"
#include "console/standard_output.h"

namespace klav {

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
