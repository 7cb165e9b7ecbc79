// The fast lane's progress writers, one for each way a console takes
// progress lines: laid out straight into a plain stream's buffer, or only
// followed on a stream no one reads (StreamConsoleProgress); noted and laid
// out when a terminal's row is drawn (TerminalConsoleProgress); gathered
// and printed a few at a time on any other console (AnyConsoleProgress).
// Each gets the lines the lane took as they wait, and leaves the console
// as the general path's prints of their progress lines would.
// Its names are internal to the one file that includes it,
// filter/line_loop.cc, so that the compiler sees the loop and its lane
// whole, as one unit.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "console/console.h"
#include "console/stream_console.h"
#include "filter/lane_walk.h"
#include "filter/progress_texts.h"
#include "print/number_form.h"
#include "platform/compiler.h"

namespace klav {
namespace {

// The bytes that the progress lines of the lines that wait and of those
// that end in one stretch need: one for each of its bytes at most.
constexpr std::size_t progress_need(std::size_t waiting) { return (waiting + STRETCH) * PROGRESS_LINE_REACH; }
static_assert(progress_need(WAITING_LINES) <= 128 * 1024);

// Where a form of the table of small forms, and a form the lane writes out
// in its storage, holds its length: in its last byte.
constexpr std::size_t FORM_LENGTH_AT = small_forms::LENGTH_AT;
static_assert(FORM_LENGTH_AT < NumberForm::STORAGE);

// The places of a progress line's items in a layout, in the order printed.
namespace item_at {
enum : std::size_t { processing_line, number, with_length, read, into_length, written, blanks, count };
}
static_assert(item_at::count == PROGRESS_LINE_ITEMS);

// The form of a length for the progress line: from the table, or written
// into storage of a short item.
ShortItem length_item(std::size_t length, char (&storage)[NumberForm::STORAGE]) {
  const auto value = static_cast<std::int32_t>(length);
  if (value < SMALL_FORMS) return small_number_form(value);
  return ShortItem(storage, format_number(value, storage));
}

// Each progress object of the lane gets the lines taken at once, a stretch or
// a few at a time, with the count of lines before them and whether any of
// them is read SMALL_FORMS bytes long or longer: ready_for() before each
// stretch, with the lines that wait, add() with them, flush() at the lane's
// end.

// The progress lines of the lane on a console that is a plain stream: laid
// out straight into the console's buffer, each item moved whole to the
// place its layout gives. On a stream that no one reads they are not laid
// out: only the room each leaves on the row is followed. The two are kinds
// of their own, so that each makes a lane of its own.
template <bool Printed>
class StreamConsoleProgress {
 public:
  StreamConsoleProgress(Console& console, const ProgressStream& stream)
      : console_(console), at_(stream.at), end_(stream.end), room_(stream.room) {}
  // For a stream no one reads, with room columns left on its row.
  StreamConsoleProgress(Console& console, int room)
      : console_(console), at_(nullptr), end_(nullptr), room_(room) {}
  StreamConsoleProgress(const StreamConsoleProgress&) = delete;
  StreamConsoleProgress& operator=(const StreamConsoleProgress&) = delete;

  // The bytes free for the progress lines of the lines that wait and of
  // those that end in one stretch.
  bool ready_for(std::size_t waiting) {
    if constexpr (!Printed) return console_.still_unread();
    if (static_cast<std::size_t>(end_ - at_) >= progress_need(waiting)) return true;
    flush();
    ProgressStream stream;
    open_ = console_.open_progress_stream(stream, progress_need(waiting));
    at_ = stream.at;
    end_ = stream.end;
    room_ = stream.room;
    return open_;
  }
  [[gnu::noinline]] void add(const TakenLine* lines, std::size_t count, std::int32_t counted, bool any_long);
  void flush() {
    if (open_ && !Printed) console_.close_unread_progress(room_);
    if (open_ && Printed) console_.close_progress_stream(ProgressStream{at_, end_, room_});
    open_ = false;
  }

 private:
  Console& console_;
  char* at_;
  const char* end_;
  int room_;
  bool open_ = true;
  // The form of a line's number, made for made_for_ and good up to its
  // changes_at(): kept from one hand-over to the next.
  SplitCounterForm number_{0};
  std::int32_t made_for_ = 0;
};

// The layouts of the lane's progress lines, for the number size of the
// lines at hand: made again in place only when that size changes, and
// those for lengths of 1000 and more only once such a line comes. Being
// made in place, the layouts for a room stay where they were.
const ProgressLayouts& lane_layouts(std::size_t number_size, bool long_forms = false) {
  static ProgressLayouts layouts;
  if (layouts.number_size() != number_size) layouts.make(PROGRESS_TEXTS, number_size);
  if (long_forms && !layouts.with_long_forms()) layouts.add_long_forms(PROGRESS_TEXTS);
  return layouts;
}

// Two lines a look-up, on a stream no one reads. Following the room a row
// is left with takes one load a line, each waiting for the one before; for
// two lines both read shorter than SMALL_FORMS, this table gives, for the
// room and the two lines' pairs of form sizes, the room they leave, so that
// the wait comes once for two lines. Made from the lane's layouts again
// when their number size changes.
class TwoLineRooms {
 public:
  // The pairs of form sizes of lengths below SMALL_FORMS, numbered first.
  static constexpr std::size_t SMALL_PAIRS =
      (ProgressLayouts::MOST_SMALL_FORM - ProgressLayouts::LEAST_FORM + 1) *
      (ProgressLayouts::MOST_SMALL_FORM - ProgressLayouts::LEAST_FORM + 2) / 2;
  static constexpr std::size_t PER_ROOM = SMALL_PAIRS * SMALL_PAIRS;

  void make(const ProgressLayouts& layouts) {
    assert(ProgressLayouts::form_pair(ProgressLayouts::MOST_SMALL_FORM, ProgressLayouts::MOST_SMALL_FORM) ==
           SMALL_PAIRS - 1);
    for (int room = 0; room <= CONSOLE_WIDTH; ++room) {
      for (std::size_t one = 0; one < SMALL_PAIRS; ++one) {
        const ProgressLayout* const after_one = layouts.after(layouts.for_room(room)[one]);
        for (std::size_t two = 0; two < SMALL_PAIRS; ++two) {
          next_[start_of(room) + one * SMALL_PAIRS + two] =
              static_cast<std::uint16_t>(start_of(layouts.room_of(layouts.after(after_one[two]))));
        }
      }
    }
    // A pair's number is that of its read size with the least written
    // size, counted on by the written size: two parts, one a length.
    const char* const forms = small_forms::TABLE.forms;
    for (std::size_t length = 0; length < SMALL_FORMS; ++length) {
      const auto size = static_cast<std::size_t>(forms[length * small_forms::SLOT + FORM_LENGTH_AT]);
      parts_[length] = Parts{static_cast<std::uint8_t>(ProgressLayouts::form_pair(size, ProgressLayouts::LEAST_FORM)),
                             static_cast<std::uint8_t>(size - ProgressLayouts::LEAST_FORM)};
      for (std::size_t written = ProgressLayouts::LEAST_FORM; written <= size; ++written) {
        assert(ProgressLayouts::form_pair(size, written) ==
               ProgressLayouts::form_pair(size, ProgressLayouts::LEAST_FORM) + (written - ProgressLayouts::LEAST_FORM));
      }
    }
    number_size_ = layouts.number_size();
  }
  std::size_t number_size() const { return number_size_; }
  // The pair of form sizes of a line read shorter than SMALL_FORMS.
  [[gnu::always_inline]] std::size_t pair_of(const TakenLine& line) const {
    return std::size_t{parts_[line.read].read} + parts_[line.written].written;
  }
  // A room as the table holds it: where its entries start.
  static std::size_t start_of(int room) { return static_cast<std::size_t>(room) * PER_ROOM; }
  static int room_at(std::size_t start) { return static_cast<int>(start / PER_ROOM); }
  // The room that two lines of these pairs of form sizes leave, from the
  // room at start.
  [[gnu::always_inline]] std::size_t after(std::size_t start, std::size_t one, std::size_t two) const {
    return next_[start + one * SMALL_PAIRS + two];
  }

 private:
  struct Parts {
    std::uint8_t read;     // the pair of the form of this length read, written as short as can be
    std::uint8_t written;  // what the form of this length written adds to it
  };
  std::size_t number_size_ = 0;
  Parts parts_[SMALL_FORMS] = {};
  std::uint16_t next_[(CONSOLE_WIDTH + 1) * PER_ROOM] = {};
};
static_assert((CONSOLE_WIDTH + 1) * TwoLineRooms::PER_ROOM <= 0xFFFF);

// The table for the lane's layouts as they are now.
const TwoLineRooms& lane_rooms(const ProgressLayouts& layouts) {
  static TwoLineRooms rooms;
  if (rooms.number_size() != layouts.number_size()) rooms.make(layouts);
  return rooms;
}

// A short item's SHORT_ITEM bytes, in a vector register.
#if KLAV_HAVE_VECTOR_TYPES
using ItemVector = char __attribute__((vector_size(SHORT_ITEM)));
#else
struct ItemVector {
  char bytes[SHORT_ITEM];
};
#endif
[[gnu::always_inline]] inline ItemVector load_item(const char* from) {
  ItemVector b;
  std::memcpy(&b, from, SHORT_ITEM);
  return b;
}
// A fixed text's bytes, pinned to a register: as a known value it would be
// loaded again for every line.
[[gnu::always_inline]] inline ItemVector pinned_item(const char* from) {
  ItemVector b = load_item(from);
#if defined(__SSE2__)
  asm("" : "+x"(b));
#endif
  return b;
}
[[gnu::always_inline]] inline void store_item(char* to, const ItemVector& b) { std::memcpy(to, &b, SHORT_ITEM); }

template <bool Printed>
void StreamConsoleProgress<Printed>::add(const TakenLine* lines, std::size_t count, std::int32_t counted,
                                         bool any_long) {
  if (count == 0) return;
  // Held in registers: none of them lies where the lines are laid out.
  char* at = at_;
  const ProgressLayout* row = nullptr;
  ItemVector head;
  std::size_t head_size;
  const char* tail;
  std::int64_t left;  // lines the form holds on for
  // The number form of the line at value, the one kept where it holds.
  const auto number_from = [&](std::int32_t value) {
    if (value < made_for_ || value >= number_.changes_at()) {
      number_ = SplitCounterForm(value);
      made_for_ = value;
    }
    lane_layouts(number_.size());
    head = load_item(number_.head());
    head_size = number_.head_size();
    tail = number_.tail() + static_cast<std::size_t>(value - made_for_) * SplitCounterForm::TAIL_STEP;
    left = number_.changes_at() - value;
  };
  number_from(counted + 1);
  const ProgressLayouts& layouts = lane_layouts(number_.size());
  row = layouts.for_room(room_ < 0 ? 0 : room_);
  const ItemVector processing_line = pinned_item(PROGRESS_TEXTS.processing_line.data());
  const ItemVector with_length = pinned_item(PROGRESS_TEXTS.with_length.data());
  const ItemVector into_length = pinned_item(PROGRESS_TEXTS.into_length.data());
  const ItemVector blanks = pinned_item(PROGRESS_TEXTS.blanks.data());
  const char* const forms = small_forms::TABLE.forms;
  // The pair of form sizes of the forms read and written.
  const auto pair_of = [](const char* read, const char* written) KLAV_INLINE_LAMBDA {
    return ProgressLayouts::form_pair(static_cast<std::size_t>(read[FORM_LENGTH_AT]),
                                      static_cast<std::size_t>(written[FORM_LENGTH_AT]));
  };
  // Lays out a line by its layout, with its length forms read and written.
  const auto lay_out = [&](const ProgressLayout& layout, const char* read, const char* written)
                           KLAV_INLINE_LAMBDA {
    if constexpr (Printed) {
      store_item(at + layout.at[item_at::processing_line], processing_line);
      store_item(at + layout.at[item_at::number], head);
      store_item(at + layout.at[item_at::number] + head_size, load_item(tail));
      store_item(at + layout.at[item_at::with_length], with_length);
      store_item(at + layout.at[item_at::read], load_item(read));
      store_item(at + layout.at[item_at::into_length], into_length);
      store_item(at + layout.at[item_at::written], load_item(written));
      store_item(at + layout.at[item_at::blanks], blanks);
      std::memcpy(at + layout.line_end, "\r\n", 2);
      at += layout.bytes;
    }
    tail += SplitCounterForm::TAIL_STEP;
  };
  // Lays out the line whose length forms are read and written.
  const auto put_line = [&](const char* read, const char* written) KLAV_INLINE_LAMBDA {
    const ProgressLayout& layout = row[pair_of(read, written)];
    lay_out(layout, read, written);
    row = layouts.after(layout);
  };
  const TakenLine* taken = lines;
  const TakenLine* const lines_end = lines + count;
  for (;;) {
    // The lines up to the next change of the number form's head or size,
    // or to a line of 1000 bytes or more; nothing in between is called, so
    // that the fixed texts stay in registers.
    const TakenLine* const batch = taken;
    const TakenLine* const batch_end = lines_end - taken > left ? taken + left : lines_end;
    // A line is not written longer than it is read.
    const auto put_small_line = [&](const TakenLine& small) KLAV_INLINE_LAMBDA {
      put_line(forms + std::size_t{small.read} * small_forms::SLOT,
               forms + std::size_t{small.written} * small_forms::SLOT);
    };
    if (any_long) {
      for (; taken != batch_end && taken->read < SMALL_FORMS; ++taken) put_small_line(*taken);
    } else if constexpr (Printed) {
      // Where the lines are laid out, their stores, not the look-up of the
      // room, set the pace: a table of two lines a step measured slower.
#pragma GCC unroll 2
      for (; taken != batch_end; ++taken) put_small_line(*taken);
    } else {
      // Two lines a look-up; their progress lines are not laid out.
      const TwoLineRooms& rooms = lane_rooms(layouts);
      std::size_t start = TwoLineRooms::start_of(layouts.room_of(row));
      for (; batch_end - taken >= 2; taken += 2) {
        start = rooms.after(start, rooms.pair_of(taken[0]), rooms.pair_of(taken[1]));
        tail += 2 * SplitCounterForm::TAIL_STEP;
      }
      row = layouts.for_room(TwoLineRooms::room_at(start));
      if (taken != batch_end) put_small_line(*taken++);
    }
    left -= taken - batch;
    if (taken == lines_end) break;
    if (left == 0) {
      number_from(counted + 1 + static_cast<std::int32_t>(taken - lines));
      continue;
    }
    // Forms written out, in storage whose last byte holds the length as the
    // table's does, and the layouts of long forms made.
    char read[NumberForm::STORAGE];
    char written[NumberForm::STORAGE];
    read[FORM_LENGTH_AT] = static_cast<char>(format_number(taken->read, read));
    written[FORM_LENGTH_AT] = static_cast<char>(format_number(taken->written, written));
    lane_layouts(number_.size(), true);
    put_line(read, written);
    ++taken;
    --left;
  }
  at_ = at;
  room_ = layouts.room_of(row);
}

// The sizes of the two length forms of a line read shorter than
// SMALL_FORMS, from the table: a line is not written longer than it is
// read.
[[gnu::always_inline]] inline int small_form_sizes(const char* forms, const TakenLine& line) {
  return forms[std::size_t{line.read} * small_forms::SLOT + FORM_LENGTH_AT] +
         forms[std::size_t{line.written} * small_forms::SLOT + FORM_LENGTH_AT];
}

// Gives note(i, length) the length of the progress line of each of the
// lines, from the last back, whatever their numbers and lengths.
template <class Note>
void note_each(const TakenLine* lines, std::size_t count, std::int32_t counted, std::size_t fixed, Note& note) {
  std::uint8_t lengths[WAITING_LINES + STRETCH];
  // Wider than a line number: it is counted on behind the last one.
  std::int64_t number_value = std::int64_t{counted} + 1;
  SplitCounterForm number(static_cast<std::int32_t>(number_value));
  auto fixed_and_number = static_cast<int>(fixed + number.size());
  std::int64_t left = number.changes_at() - number_value;
  const char* const forms = small_forms::TABLE.forms;
  for (std::size_t i = 0; i < count; ++i, ++number_value, --left) {
    if (left == 0) [[unlikely]] {
      number = SplitCounterForm(static_cast<std::int32_t>(number_value));
      fixed_and_number = static_cast<int>(fixed + number.size());
      left = number.changes_at() - number_value;
    }
    int length = fixed_and_number;
    if (lines[i].read < SMALL_FORMS) [[likely]] {
      length += small_form_sizes(forms, lines[i]);
    } else {
      char storage[NumberForm::STORAGE];
      length += static_cast<int>(format_number(lines[i].read, storage) + format_number(lines[i].written, storage));
    }
    lengths[i] = static_cast<std::uint8_t>(length);
  }
  for (std::size_t i = count; i-- > 0;) note(i, lengths[i]);
}

// The progress lines of the lane on a console that keeps the row they
// overwrite. The row is laid out only when the console is to draw it, and
// at the lane's end: until then only the lines that will still show on it
// are noted, each longer than every line noted after it, since a line
// covers every line before it that is not longer.
class TerminalConsoleProgress {
 public:
  TerminalConsoleProgress(Console& console, const ProgressRow& row) : console_(console), row_(row) {}
  TerminalConsoleProgress(const TerminalConsoleProgress&) = delete;
  TerminalConsoleProgress& operator=(const TerminalConsoleProgress&) = delete;

  bool ready_for(std::size_t) { return open_; }
  [[gnu::noinline]] void add(const TakenLine* lines, std::size_t count, std::int32_t counted, bool any_long) {
    if (count == 0) return;
    // The lines of these that will show, found from the last back (a line
    // longer than every line behind it is rare, so the search seldom
    // turns); then the lines noted before that they leave uncovered.
    Noted showing[CONSOLE_WIDTH + 1];
    std::size_t showing_count = 0;
    int longest = 0;
    const auto note = [&](std::size_t i, int length) KLAV_INLINE_LAMBDA {
      if (length <= longest) return;
      longest = length;
      showing[showing_count++] = Noted{counted + 1 + static_cast<std::int32_t>(i), lines[i], longest};
    };
    // The columns of a line's fixed texts; the form of the first line's
    // number.
    const std::size_t fixed = progress_line_length(PROGRESS_TEXTS, ProgressLine{});
    const char* const forms = small_forms::TABLE.forms;
    char storage[NumberForm::STORAGE];
    const std::size_t number_size = format_number(counted + 1, storage);
    if (!any_long && format_number(counted + static_cast<std::int32_t>(count), storage) == number_size) {
      // One size of number for all, and their lengths from the table.
      const auto fixed_and_number = static_cast<int>(fixed + number_size);
      for (std::size_t i = count; i-- > 0;) note(i, fixed_and_number + small_form_sizes(forms, lines[i]));
    } else {
      note_each(lines, count, counted, fixed, note);
    }
    while (noted_count_ > 0 && noted_[noted_count_ - 1].length <= longest) --noted_count_;
    while (showing_count > 0) noted_[noted_count_++] = showing[--showing_count];
    if (!console_.progress_row_due(static_cast<unsigned>(count))) return;
    lay_out();
    console_.close_progress_row(row_);
    open_ = console_.open_progress_row(row_);
  }
  void flush() {
    if (!open_) return;
    lay_out();
    console_.close_progress_row(row_);
    open_ = false;
  }

 private:
  // The noted lines put on the row, from the first.
  void lay_out() {
    for (const Noted* noted = noted_; noted != noted_ + noted_count_; ++noted) {
      const NumberForm number(noted->number);
      char read_storage[NumberForm::STORAGE];
      char written_storage[NumberForm::STORAGE];
      const ProgressLine line{number.item(), length_item(noted->taken.read, read_storage),
                              length_item(noted->taken.written, written_storage)};
      put_progress_row(row_, PROGRESS_TEXTS, line);
    }
    noted_count_ = 0;
  }

  struct Noted {
    std::int32_t number;
    TakenLine taken;
    int length;  // of its progress line
  };
  Console& console_;
  ProgressRow row_;
  bool open_ = true;
  // Their lengths fall from the first on, and no progress line is longer
  // than a row.
  Noted noted_[CONSOLE_WIDTH + 1];
  std::size_t noted_count_ = 0;
};

// The progress lines of the lane on any other console, gathered to be
// printed a few at a time; flush() prints what is gathered. Each line keeps
// copies of its items.
class AnyConsoleProgress {
 public:
  explicit AnyConsoleProgress(Console& console) : console_(console) {}
  AnyConsoleProgress(const AnyConsoleProgress&) = delete;
  AnyConsoleProgress& operator=(const AnyConsoleProgress&) = delete;

  bool ready_for(std::size_t) { return true; }
  [[gnu::noinline]] void add(const TakenLine* lines, std::size_t count, std::int32_t counted, bool) {
    for (const TakenLine* taken = lines; taken != lines + count; ++taken) {
      char (&items)[3][NumberForm::STORAGE] = items_[count_];
      ProgressLine& line = lines_[count_];
      line.number = ShortItem(items[0], format_number(++counted, items[0]));
      line.read = ShortItem(items[1], format_number(taken->read, items[1]));
      line.written = ShortItem(items[2], format_number(taken->written, items[2]));
      if (++count_ == ROWS) flush();
    }
  }
  void flush() {
    if (count_ > 0) console_.print_progress_lines(PROGRESS_TEXTS, lines_, count_);
    count_ = 0;
  }

 private:
  static constexpr std::size_t ROWS = 32;
  Console& console_;
  std::size_t count_ = 0;
  ProgressLine lines_[ROWS];
  char items_[ROWS][3][NumberForm::STORAGE];
};

}  // namespace
}  // namespace klav
