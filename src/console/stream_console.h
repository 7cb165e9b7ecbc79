// The console when it is a plain stream of bytes on standard output (a
// file, a pipe, a device other than a terminal screen): every byte goes out
// as it is, a line end is CR LF, and a column count stands in for the
// cursor. Returning to a column writes nothing, so nothing is ever
// overwritten; only the fit rule breaks lines.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/standard_output.h"

namespace klav {

// The most bytes a progress line laid out item by item writes from where
// it starts: seven items moved whole and a line end.
inline constexpr std::size_t PROGRESS_LINE_REACH = PROGRESS_LINE_ITEMS * SHORT_ITEM + 2;

// Where a progress line goes on a stream whose row has some columns left,
// as the fit rule prints its seven items one by one: where the line passes
// the room, one line end goes before the first item that passes it, and the
// rest of the line fits the next row.
struct alignas(16) ProgressLayout {
  std::uint8_t at[PROGRESS_LINE_ITEMS];  // where each item's copy goes, from the line's start
  std::uint8_t line_end;  // where it breaks; else behind the line, for the next line to cover
  std::uint8_t bytes;     // taken by the line, with its line end where it breaks
  std::uint8_t room;      // the columns left on the row behind it
  std::uint32_t next;     // where the layouts for that room lie in their table, in bytes
};

// The layouts of progress lines with one set of fixed texts and a number
// form of one size, for every size of the two length forms and every room
// a row can have: decided once for a number size, so that laying out a
// line decides nothing. Each item moves whole to its place, one after the
// other, so that each covers what the copy before brought beyond it;
// the line end goes last.
namespace progress_layouts {
// The sizes of the forms of lengths: " 0 " to " 999 " and, for lengths of
// 1000 and more, up to " 32766 ". A line is not written longer than it is
// read.
inline constexpr std::size_t LEAST_FORM = 3;
inline constexpr std::size_t MOST_SMALL_FORM = 5;
inline constexpr std::size_t MOST_FORM = 7;
// The pairs of sizes a line can have, numbered from the smallest on, so
// that the layouts of lines shorter than 1000 bytes lie close together.
inline constexpr std::size_t FORM_PAIR_COUNT = 15;
struct FormPairs {
  std::uint8_t of[MOST_FORM + 1][MOST_FORM + 1] = {};
  constexpr FormPairs() {
    std::uint8_t pair = 0;
    for (std::size_t read = LEAST_FORM; read <= MOST_FORM; ++read) {
      for (std::size_t written = LEAST_FORM; written <= read; ++written) of[read][written] = pair++;
    }
  }
};
}  // namespace progress_layouts

class ProgressLayouts {
 public:
  static constexpr std::size_t LEAST_FORM = progress_layouts::LEAST_FORM;
  static constexpr std::size_t MOST_SMALL_FORM = progress_layouts::MOST_SMALL_FORM;
  static constexpr std::size_t MOST_FORM = progress_layouts::MOST_FORM;

  // For lines of these texts whose number forms have number_size bytes and
  // whose lengths are below 1000; add_long_forms() adds the longer ones.
  void make(const ProgressTexts& texts, std::size_t number_size);
  void add_long_forms(const ProgressTexts& texts);
  std::size_t number_size() const { return number_size_; }
  bool with_long_forms() const { return with_long_forms_; }
  // The layouts for a room from 0 to 80, by the sizes of the forms of the
  // two lengths: for_room(room)[form_pair(read_size, written_size)].
  [[gnu::always_inline]] const ProgressLayout* for_room(int room) const {
    assert(room >= 0 && room <= CONSOLE_WIDTH);
    return layouts_[room];
  }
  // The room for_room() was given for row.
  int room_of(const ProgressLayout* row) const { return static_cast<int>((row - layouts_[0]) / PER_ROOM); }
  // The layouts for the room a layout leaves.
  [[gnu::always_inline]] const ProgressLayout* after(const ProgressLayout& layout) const {
    return reinterpret_cast<const ProgressLayout*>(reinterpret_cast<const char*>(layouts_) + layout.next);
  }
  [[gnu::always_inline]] static std::size_t form_pair(std::size_t read_size, std::size_t written_size) {
    assert(read_size <= MOST_FORM && written_size >= LEAST_FORM && written_size <= read_size);
    return FORM_PAIRS.of[read_size][written_size];
  }

 private:
  static constexpr std::size_t PER_ROOM = progress_layouts::FORM_PAIR_COUNT;
  static constexpr progress_layouts::FormPairs FORM_PAIRS{};
  void make_reads(const ProgressTexts& texts, std::size_t least_read, std::size_t most_read);

  std::size_t number_size_ = 0;
  bool with_long_forms_ = false;
  ProgressLayout layouts_[CONSOLE_WIDTH + 1][PER_ROOM] = {};
};

class StreamConsole final : public Console {
 public:
  // unread: the stream is the null device.
  explicit StreamConsole(StandardOutput& out, bool unread = false) : out_(out), unread_(unread) {}

  void print_item(std::string_view item) override;
  void print_short_items(const ShortItem* items, std::size_t count) override;
  // The return to column 1 writes nothing on a stream.
  void print_short_item_rows(const ShortItem* items, std::size_t per_row, std::size_t rows) override {
    print_short_items(items, per_row * rows);
  }
  bool open_progress_stream(ProgressStream& stream, std::size_t bytes) override;
  void close_progress_stream(const ProgressStream& stream) override;
  bool mark() override;
  void back_to_mark() override {
    out_.cut_to(mark_.filled);
    column_ = mark_.column;
  }
  bool open_unread_progress(int& room) override;
  bool still_unread() const override { return unread_ && !has_copy(); }
  void close_unread_progress(int room) override { column_ = CONSOLE_WIDTH + 1 - room; }
  void line_end() override;
  void cursor_to_column(int) override {}
  void show(std::string_view bytes) override;
  void write_direct(std::string_view bytes) override {
    out_.put(bytes);
    copied(bytes);
  }
  void flush() override { out_.flush(); }
  // A stream cannot be drawn again: the console that takes over (after a
  // stop, another stream console) goes on from the column it stands in, so
  // that the fit rule breaks lines as before.
  Row row_in_progress() override { return Row{std::string(), column_}; }
  void continue_row(const Row& row) override { column_ = row.column; }
  // The stream's bytes are the run's own: nothing is added for a shell.
  void leave_row() override {}

  int column() const { return column_; }

 private:
  void count_columns(std::string_view bytes);

  StandardOutput& out_;
  const bool unread_;
  int column_ = 1;  // not bounded by the width: nothing wraps
  struct Mark {
    std::size_t filled = 0;
    int column = 1;
  } mark_;
};

}  // namespace klav
