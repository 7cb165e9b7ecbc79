#include "filter/line_loop.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "console/stream_console.h"
#include "files/line_rules.h"
#include "files/line_scan.h"
#include "filter/recovery.h"
#include "termination/break_keys.h"
#include "termination/error.h"
#include "print/number_form.h"

namespace klav {

namespace {

// The read of one line. The try around it is the read trap: armed for the
// read only, so whatever the recovery itself raises is not trapped. False
// when the recovery found the input exhausted.
bool read_trapped(RunContext& run, std::string& line) {
  Recovery recovery;
  for (;;) {
    const std::uint64_t consumed_before = run.files.consumed(INPUT_FILE);
    try {
      run.files.read_line(INPUT_FILE, line);
      return true;
    } catch (const KlavError& error) {
      if (!error.trappable) throw;
      const bool made_progress = run.files.consumed(INPUT_FILE) != consumed_before;
      if (!recovery.recover(run, error, made_progress)) return false;
    }
  }
}

// The fixed texts of the progress line, in storage of a short item each.
constexpr char PROCESSING_LINE[SHORT_ITEM] = "Processing line";
constexpr char WITH_LENGTH[SHORT_ITEM] = "with length";
constexpr char INTO_LENGTH[SHORT_ITEM] = "into length";

constexpr ShortItem item(const char (&text)[SHORT_ITEM]) { return ShortItem(text, std::char_traits<char>::length(text)); }

std::size_t trailing_blanks(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return line.size() - end;
}

constexpr std::int16_t PROGRESS_BLANKS = 10;
constexpr char TEN_BLANKS[SHORT_ITEM] = "          ";

// The length of the line [at, stop) without the blanks that end it, where
// both lie in the span indexed and the line starts there or behind the end
// of the line before it; stop is bit in_word of the word from word_start:
// by the last byte before stop that is not a blank, found in the blanks'
// masks from stop's word back.
[[gnu::always_inline]] inline std::size_t kept_length(const SpanIndex& index, std::size_t word, const char* word_start,
                                                      std::size_t in_word, const char* at) {
  std::uint64_t others = ~index.blanks[word] & ((std::uint64_t{1} << in_word) - 1);
  // The end of the line before is not a blank: where the line has nothing
  // but blanks, the search ends at it, or else at the span's start.
  while (others == 0) [[unlikely]] {
    if (word == 0) return 0;
    others = ~index.blanks[--word];
    word_start -= WINDOW;
  }
  return static_cast<std::size_t>(word_start + (WINDOW - std::countl_zero(others)) - at);
}

// Moves a text shorter than a gather block in whole blocks, which run over
// its end into the slack of both buffers; most lines take one size of
// block, so the choice is nearly always foreseen.
[[gnu::always_inline]] inline void move_in_blocks(char* to, const char* from, std::size_t count) {
  static_assert(BLOCK_SLACK >= 128 && SCAN_OVERRUN <= BLOCK_SLACK);
  if (count <= 16) {
    std::memcpy(to, from, 16);
  } else if (count <= 64) {
    std::memcpy(to, from, 64);
  } else if (count <= 128) {
    std::memcpy(to, from, 128);
  } else {
    std::memcpy(to, from, 256);
  }
}

// The room in the output buffer that a line shorter than a gather block
// needs with its line end and its block move; and the room that every line
// ending in one span of the input needs: at most twice the span's bytes
// (a line of a CR alone is written as CR LF), and one block move.
constexpr std::size_t LINE_OUTPUT_ROOM = 256;
constexpr std::size_t SPAN_OUTPUT_ROOM = 2 * (SPAN + 2) + LINE_OUTPUT_ROOM;
// Taken lines wait for their progress lines until this many have come, so
// that spans of a few long lines do not each pay for a hand-over.
constexpr std::size_t WAITING_LINES = 96;
// The room for the progress lines of the lines that wait and of those that
// end in one span: one for each of its bytes at most.
constexpr std::size_t progress_room(std::size_t waiting) { return (waiting + SPAN) * PROGRESS_LINE_ROOM; }
static_assert(progress_room(WAITING_LINES) <= 128 * 1024);

// The form of a length for the progress line: from the table, or written
// into storage of a short item.
ShortItem length_item(std::size_t length, char (&storage)[NumberForm::STORAGE]) {
  const auto value = static_cast<std::int32_t>(length);
  if (value < SMALL_FORMS) return small_number_form(value);
  return ShortItem(storage, format_number(value, storage));
}

constexpr ProgressTexts PROGRESS_TEXTS{item(PROCESSING_LINE), item(WITH_LENGTH), item(INTO_LENGTH), item(TEN_BLANKS)};

// A line the lane took, for its progress line: its length as read and as
// written (at most MAX_LINE each).
struct TakenLine {
  std::uint16_t read;
  std::uint16_t written;
};
static_assert(MAX_LINE <= 0xFFFF);

// Each progress object of the lane gets the lines taken at once, a span or
// a few at a time, with the count of lines before them and whether any of
// them is read SMALL_FORMS bytes long or longer: make_room() before each
// span, with the lines that wait, add() with them, flush() at the lane's
// end.

// The progress lines of the lane on a console that is a plain stream: laid
// out straight into the console's buffer, each item as a block to the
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

  // Room for the progress lines of the lines that wait and of those that
  // end in one span.
  bool make_room(std::size_t waiting) {
    if constexpr (!Printed) return console_.still_unread();
    if (static_cast<std::size_t>(end_ - at_) >= progress_room(waiting)) return true;
    flush();
    ProgressStream stream;
    open_ = console_.open_progress_stream(stream, progress_room(waiting));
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

// A short item's block, held in a register.
using Block = char __attribute__((vector_size(SHORT_ITEM)));
[[gnu::always_inline]] inline Block block(const char* from) {
  Block b;
  std::memcpy(&b, from, SHORT_ITEM);
  return b;
}
// A fixed text's block, kept in a register: as a known value it would be
// loaded again for every line.
[[gnu::always_inline]] inline Block held_block(const char* from) {
  Block b = block(from);
#if defined(__SSE2__)
  asm("" : "+x"(b));
#endif
  return b;
}
[[gnu::always_inline]] inline void put_block(char* to, const Block& b) { std::memcpy(to, &b, SHORT_ITEM); }

template <bool Printed>
void StreamConsoleProgress<Printed>::add(const TakenLine* lines, std::size_t count, std::int32_t counted,
                                         bool any_long) {
  if (count == 0) return;
  // Held in registers: none of them lies where the lines are laid out.
  char* at = at_;
  const ProgressLayout* row = nullptr;
  Block head;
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
    head = block(number_.head());
    head_size = number_.head_size();
    tail = number_.tail() + static_cast<std::size_t>(value - made_for_) * SplitCounterForm::TAIL_STEP;
    left = number_.changes_at() - value;
  };
  number_from(counted + 1);
  const ProgressLayouts& layouts = lane_layouts(number_.size());
  row = layouts.for_room(room_ < 0 ? 0 : room_);
  const Block processing_line = held_block(PROGRESS_TEXTS.processing_line.data());
  const Block with_length = held_block(PROGRESS_TEXTS.with_length.data());
  const Block into_length = held_block(PROGRESS_TEXTS.into_length.data());
  const Block blanks = held_block(PROGRESS_TEXTS.blanks.data());
  const char* const forms = small_forms::TABLE.forms;
  // Lays out the line whose length forms are read and written.
  const auto put_line = [&](const char* read, const char* written) __attribute__((always_inline)) {
    const std::size_t read_size = static_cast<std::size_t>(read[7]);
    const std::size_t written_size = static_cast<std::size_t>(written[7]);
    const ProgressLayout& layout = row[ProgressLayouts::form_pair(read_size, written_size)];
    if constexpr (Printed) {
      put_block(at + layout.at[0], processing_line);
      put_block(at + layout.at[1], head);
      put_block(at + layout.at[1] + head_size, block(tail));
      put_block(at + layout.at[2], with_length);
      put_block(at + layout.at[3], block(read));
      put_block(at + layout.at[4], into_length);
      put_block(at + layout.at[5], block(written));
      put_block(at + layout.at[6], blanks);
      std::memcpy(at + layout.line_end, "\r\n", 2);
      at += layout.bytes;
    }
    row = layouts.after(layout);
    tail += SplitCounterForm::TAIL_STEP;
  };
  const TakenLine* taken = lines;
  const TakenLine* const lines_end = lines + count;
  for (;;) {
    // The lines up to the next change of the number form's head or size,
    // or to a line of 1000 bytes or more; nothing in between is called, so
    // that the fixed texts stay in registers.
    const TakenLine* const stretch = taken;
    const TakenLine* const stretch_end = lines_end - taken > left ? taken + left : lines_end;
    // A line is not written longer than it is read.
    const auto put_small_line = [&](const TakenLine& small) __attribute__((always_inline)) {
      put_line(forms + std::size_t{small.read} * small_forms::FORM, forms + std::size_t{small.written} * small_forms::FORM);
    };
    if (any_long) {
      for (; taken != stretch_end && taken->read < SMALL_FORMS; ++taken) put_small_line(*taken);
    } else {
#pragma GCC unroll 2
      for (; taken != stretch_end; ++taken) put_small_line(*taken);
    }
    left -= taken - stretch;
    if (taken == lines_end) break;
    if (left == 0) {
      number_from(counted + 1 + static_cast<std::int32_t>(taken - lines));
      continue;
    }
    // Forms written out, in storage whose last byte holds the length as the
    // table's does, and the layouts of long forms made.
    char read[NumberForm::STORAGE];
    char written[NumberForm::STORAGE];
    read[7] = static_cast<char>(format_number(taken->read, read));
    written[7] = static_cast<char>(format_number(taken->written, written));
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
  return forms[std::size_t{line.read} * small_forms::FORM + 7] + forms[std::size_t{line.written} * small_forms::FORM + 7];
}

// Gives note(i, length) the length of the progress line of each of the
// lines, from the last back, whatever their numbers and lengths.
template <class Note>
void note_each(const TakenLine* lines, std::size_t count, std::int32_t counted, std::size_t fixed, Note& note) {
  std::uint8_t lengths[WAITING_LINES + SPAN];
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

  bool make_room(std::size_t) { return open_; }
  [[gnu::noinline]] void add(const TakenLine* lines, std::size_t count, std::int32_t counted, bool any_long) {
    if (count == 0) return;
    // The lines of these that will show, found from the last back (a line
    // longer than every line behind it is rare, so the search seldom
    // turns); then the lines noted before that they leave uncovered.
    Noted showing[CONSOLE_WIDTH + 1];
    std::size_t showing_count = 0;
    int longest = 0;
    const auto note = [&](std::size_t i, int length) __attribute__((always_inline)) {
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

  bool make_room(std::size_t) { return true; }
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

// Where the lane stands: the first line not taken, where its output goes
// and where the next line taken waits for its progress line.
struct LanePlace {
  const char* at;
  char* to;
  TakenLine* next;
};

// Where the walk through the line ends of a span stands: at the lowest bit
// of ends, in the word of the span whose bytes start at word_start.
struct SpanPlace {
  const char* word_start;
  std::size_t word;
  std::uint64_t ends;
};

// The line end the walk stands at, and the length of the line before it
// without the blanks that end it.
struct LineEnd {
  const char* stop;
  std::size_t kept;
};
[[gnu::always_inline]] inline LineEnd line_end_at(const SpanIndex& index, const SpanPlace& place, const char* at) {
  const std::size_t in_word = static_cast<unsigned>(std::countr_zero(place.ends));
  return LineEnd{place.word_start + in_word, kept_length(index, place.word, place.word_start, in_word, at)};
}

// Takes the line [at, stop) whose output is kept bytes long; a line
// shorter than a gather block is moved here, a longer one must have been
// moved already.
[[gnu::always_inline]] inline void take_line(LanePlace& lane, const char* stop, std::size_t length,
                                             std::size_t kept) {
  if (length < GATHER_BLOCK) move_in_blocks(lane.to, lane.at, kept);
  lane.to = put_line_end(lane.to + kept);
  *lane.next++ = TakenLine{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(kept)};
  lane.at = after_line_end(stop);
}

// Passes the line end at stop of the line just taken, which now starts at.
[[gnu::always_inline]] inline void pass_line_end(std::uint64_t& ends, const char* at, const char* stop) {
  // Its CR and an LF right behind it go with the line. The mask is not
  // made from where the next line starts, so that finding the next line
  // end does not wait for the load that tells.
  ends &= ends - 1;
  if (at - stop == 2) {
    // Kept a branch, which the processor foresees, and not made a select,
    // which would wait for the load.
    asm volatile("");
    ends &= ends - 1;
  }
}

// Walks the span on from its place, taking each line that needs no check
// of its own: one ended by a CR and shorter than below (0 where every line
// needs its checks). True at the span's end; false at a line end that
// needs the checks, where the walk then stands. Kept apart from the rest of
// the lane, so that the few values it uses stay in registers.
[[gnu::always_inline]] inline bool walk_span(const SpanIndex& index, SpanPlace& place, LanePlace& lane,
                                             std::size_t below) {
  SpanPlace walk = place;
  LanePlace taken = lane;
  bool span_done = false;
  for (;;) {
    while (walk.ends == 0) {
      if (++walk.word == SPAN_WORDS) {
        span_done = true;
        goto done;
      }
      walk.word_start += WINDOW;
      // The LF of a CR that ended the word before went with its line.
      walk.ends = index.line_bytes[walk.word] & ~std::uint64_t{taken.at > walk.word_start};
    }
    const LineEnd line_end = line_end_at(index, walk, taken.at);
    const auto length = static_cast<std::size_t>(line_end.stop - taken.at);
    if (length >= below || *line_end.stop != '\r') break;
    take_line(taken, line_end.stop, length, line_end.kept);
    pass_line_end(walk.ends, taken.at, line_end.stop);
  }
done:
  place = walk;
  lane = taken;
  return span_done;
}

// The walk made for any processor, and for one with the bit instructions
// that came with AVX2, used where the scan path for it is chosen.
[[gnu::noinline]] bool walk_span_plain(const SpanIndex& index, SpanPlace& place, LanePlace& lane, std::size_t below) {
  return walk_span(index, place, lane, below);
}
#if defined(__x86_64__)
[[gnu::noinline]] __attribute__((target("bmi,bmi2,lzcnt"))) bool walk_span_bmi(const SpanIndex& index,
                                                                                SpanPlace& place, LanePlace& lane,
                                                                                std::size_t below) {
  return walk_span(index, place, lane, below);
}
#endif

// Takes the lines of the span from its place on that need no check of
// their own, as walk_span does.
bool take_unchecked_lines(const SpanIndex& index, SpanPlace& place, LanePlace& lane, std::size_t below) {
#if defined(__x86_64__)
  if (chosen_scan_path() == ScanPath::avx2) return walk_span_bmi(index, place, lane, below);
#endif
  return walk_span_plain(index, place, lane, below);
}

// The fast lane through a run of lines. It takes the lines that lie whole in
// the input buffer, each ended by a CR with the byte after it there too and
// free of LF, NUL and 0x1A, while the read's joins pass and their output
// fits the output buffer without a write-out. For such a line the read
// cannot fail and nothing has to be written out, so the line's steps come
// down to one scan and one move, and its progress line is printed as it is
// taken. The line ends are cut from an index of a span of the buffer that
// starts at the first line not yet taken. What does not depend on the line
// itself (a pending break, pause or stop, the counter's limit, and the room
// for progress) is checked once a span; so is the rest, where the span lies
// whole in the buffer, away from the end of the output buffer, with the
// working space roomy. The lane stops before the
// first line it cannot take; it leaves the files, the line buffer, the
// working space and the counter as the general way would have left them.
// True when it stopped at a line the end of the buffer cuts.
template <class Progress>
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line,
                         Progress& progress) {
  const std::string_view input = run.files.buffered_input(INPUT_FILE);
  const std::span<char> room = run.files.output_room(OUTPUT_FILE);
  if (input.size() < 2 || room.size() < LINE_OUTPUT_ROOM) return false;
  const char* const end = input.data() + input.size();
  char* const room_end = room.data() + room.size();
  char* const last_line_start = room_end - LINE_OUTPUT_ROOM;
  // The space the next read may use: what is free while the line buffer
  // holds the line before it.
  const std::size_t space = run.space.free() + line.size();
  // With room for the longest of every text, no line can fail for space.
  const bool roomy = every_whole_line_fits(space) && space >= MAX_LINE + PROGRESS_BLANKS;
  // Counted here, where no store into the buffers can touch them; the
  // caller's counter and form get them at the end.
  std::int32_t counted = lines_in;
  bool cut = false;
  // The lines taken that wait for their progress lines; the last line
  // taken before them, its length as written held in the line buffer.
  TakenLine taken[WAITING_LINES + SPAN];
  LanePlace lane{input.data(), room.data(), taken};
  TakenLine last = {0, static_cast<std::uint16_t>(line.size())};
  // Whether a line that waits is read SMALL_FORMS bytes long or longer:
  // only a line taken with every check can be.
  static_assert(GATHER_BLOCK <= SMALL_FORMS);
  bool long_waiting = false;
  const auto hand_over = [&] {
    const auto count = static_cast<std::size_t>(lane.next - taken);
    if (count > 0) last = lane.next[-1];
    progress.add(taken, count, counted, long_waiting);
    counted += static_cast<std::int32_t>(count);
    lane.next = taken;
    long_waiting = false;
  };
  // Takes a line with every check; false where it cannot be taken.
  const auto take_checked_line = [&](const char* stop, std::size_t kept) {
    if (!ends_whole_line(stop, end)) {
      cut = end - stop < 2;
      return false;
    }
    const auto length = static_cast<std::size_t>(stop - lane.at);
    const std::size_t held = lane.next > taken ? lane.next[-1].written : last.written;
    if (lane.to > last_line_start || (!roomy && !whole_line_fits(length, space - held))) return false;
    // The ten blanks of the progress line need room beside the cut line.
    if (!roomy && space - kept < PROGRESS_BLANKS) return false;
    if (length >= GATHER_BLOCK) {
      if (length > MAX_LINE || kept + 2 > static_cast<std::size_t>(room_end - lane.to)) return false;
      std::memcpy(lane.to, lane.at, kept);
    }
    if (length >= SMALL_FORMS) long_waiting = true;
    take_line(lane, stop, length, kept);
    return true;
  };
  SpanIndex index;
  for (;;) {
    // Once for the lines that end in this span.
    if (lane.next - taken >= static_cast<std::ptrdiff_t>(WAITING_LINES)) hand_over();
    const auto waiting = static_cast<std::size_t>(lane.next - taken);
    if (!progress.make_room(waiting) || run.requests.any() ||
        counted + static_cast<std::int32_t>(waiting) >
            std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(SPAN)) {
      break;
    }
    const char* const span = lane.at;
    const auto left = static_cast<std::size_t>(end - span);
    const std::size_t words = left >= SPAN ? SPAN_WORDS : (left + WINDOW - 1) / WINDOW;
    index_span(span, words, index);
    // The words behind the buffer's end hold no line end, so the search
    // runs to the span's last word whatever the span's length.
    for (std::size_t word = words; word < SPAN_WORDS; ++word) index.line_bytes[word] = 0;
    // Whether each line has the byte after its end in the buffer, cannot
    // fail for space, and finds room for its output: then a line shorter
    // than a gather block needs no check of its own.
    const bool unchecked =
        roomy && left > SPAN && room_end - lane.to >= static_cast<std::ptrdiff_t>(SPAN_OUTPUT_ROOM);
    // From line end to line end through the words of the span; the span
    // starts at the first line not yet taken.
    SpanPlace place{span, 0, index.line_bytes[0]};
    while (!take_unchecked_lines(index, place, lane, unchecked ? GATHER_BLOCK : 0)) {
      const LineEnd line_end = line_end_at(index, place, lane.at);
      if (!take_checked_line(line_end.stop, line_end.kept)) goto stopped;
      pass_line_end(place.ends, lane.at, line_end.stop);
    }
    if (lane.at == span) {
      // No line ends in the span: one longer than it, found by the wide scan.
      const char* const stop = left > SPAN ? find_line_byte(span + SPAN, end, true) : end;
      if (stop == end) {
        cut = true;
        break;
      }
      if (!take_checked_line(stop, static_cast<std::size_t>(stop - lane.at) - trailing_blanks_padded(lane.at, stop))) {
        break;
      }
    }
  }
stopped:
  hand_over();
  progress.flush();
  if (counted == lines_in) return cut;
  lines_in_form = CounterForm(counted);
  lines_in = counted;
  run.files.take_input(INPUT_FILE, static_cast<std::size_t>(lane.at - input.data()));
  run.files.commit_output(OUTPUT_FILE, static_cast<std::size_t>(lane.to - room.data()));
  account_line(run.space, line.size(), last.written);
  // The last line ends at the CR before at, or before the LF there.
  const char* const last_stop = lane.at - (lane.at[-1] == '\n' ? 2 : 1);
  line.assign(last_stop - last.read, last.written);
  return cut;
}

// The lane with the progress lines its console takes.
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line) {
  int unread_room;
  if (run.console->open_unread_progress(unread_room)) {
    StreamConsoleProgress<false> progress(*run.console, unread_room);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  ProgressStream stream;
  if (run.console->open_progress_stream(stream, progress_room(0))) {
    StreamConsoleProgress<true> progress(*run.console, stream);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  ProgressRow row;
  if (run.console->open_progress_row(row)) {
    TerminalConsoleProgress progress(*run.console, row);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  AnyConsoleProgress progress(*run.console);
  return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
}

}  // namespace

void run_line_loop(RunContext& run) {
  Printer& printer = run.printer;
  std::int32_t lines_in = 0;
  CounterForm lines_in_form;
  std::string line;
  line.reserve(MAX_LINE + GATHER_BLOCK);
  for (;;) {
    // A line the end of the buffer cuts is read on behind its start.
    while (take_buffered_lines(run, lines_in, lines_in_form, line) && run.files.read_on_behind(INPUT_FILE)) {
    }
    check_break(run);
    if (run.files.at_end_of_file(INPUT_FILE)) return;
    check_break(run);
    if (!read_trapped(run, line)) return;
    const auto read_length = static_cast<std::int32_t>(line.size());
    check_break(run);
    if (lines_in == std::numeric_limits<std::int32_t>::max()) raise_error(OVERFLOW_ERROR);
    ++lines_in;
    lines_in_form.increment();
    printer.cursor_to_column(1);
    const NumberForm read_form(read_length);
    printer.print_short_items({item(PROCESSING_LINE), lines_in_form.item(), item(WITH_LENGTH), read_form.item()});
    check_break(run);
    const std::size_t cut = trailing_blanks(line);
    line.resize(line.size() - cut);
    run.space.release(cut);
    check_break(run);
    printer.print_line(OUTPUT_FILE, line);
    check_break(run);
    const NumberForm written_form(static_cast<std::int32_t>(line.size()));
    printer.print_short_items({item(INTO_LENGTH), written_form.item(), printer.short_blank_run(PROGRESS_BLANKS)});
  }
}

}  // namespace klav
