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
                                                      unsigned in_word, const char* at) {
  std::uint64_t others = ~index.blanks[word] & ((std::uint64_t{1} << in_word) - 1);
  // The end of the line before is not a blank: where the line has nothing
  // but blanks, the search ends at it, or else at the span's start.
  while (others == 0) {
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
// The room for the progress lines of the lines that end in one span: one
// for each of its bytes at most.
constexpr std::size_t SPAN_PROGRESS_ROOM = SPAN * PROGRESS_LINE_ROOM;

// The form of a length for the progress line: from the table, or written
// into storage of a short item.
ShortItem length_item(std::size_t length, char (&storage)[NumberForm::STORAGE]) {
  const auto value = static_cast<std::int32_t>(length);
  if (value < SMALL_FORMS) return small_number_form(value);
  return ShortItem(storage, format_number(value, storage));
}

constexpr ProgressTexts PROGRESS_TEXTS{item(PROCESSING_LINE), item(WITH_LENGTH), item(INTO_LENGTH), item(TEN_BLANKS)};

// The progress lines of the lane on a console that is a plain stream:
// each laid out straight into the console's buffer as its line is taken.
// Where the writing stands is kept apart from the stream handed to the
// console, so that it can stay in registers.
class StreamConsoleProgress {
 public:
  StreamConsoleProgress(Console& console, const ProgressStream& stream)
      : console_(console), at_(stream.at), end_(stream.end), room_(stream.room) {}
  StreamConsoleProgress(const StreamConsoleProgress&) = delete;
  StreamConsoleProgress& operator=(const StreamConsoleProgress&) = delete;

  // Room for the progress lines of the lines that end in one span.
  bool make_room() {
    if (static_cast<std::size_t>(end_ - at_) >= SPAN_PROGRESS_ROOM) return true;
    flush();
    ProgressStream stream;
    open_ = console_.open_progress_stream(stream, SPAN_PROGRESS_ROOM);
    at_ = stream.at;
    end_ = stream.end;
    room_ = stream.room;
    return open_;
  }
  [[gnu::always_inline]] void add(ShortItem number, ShortItem read, ShortItem written) {
    at_ = put_progress_line(at_, room_, PROGRESS_TEXTS, ProgressLine{number, read, written});
  }
  void flush() {
    if (open_) console_.close_progress_stream(ProgressStream{at_, end_, room_});
    open_ = false;
  }

 private:
  Console& console_;
  char* at_;
  const char* end_;
  int room_;
  bool open_ = true;
};

// The progress lines of the lane on a console that keeps the row they
// overwrite: each laid out straight on that row as its line is taken. The
// console gets the row back once a span, and so may bring the terminal up
// to date.
class TerminalConsoleProgress {
 public:
  TerminalConsoleProgress(Console& console, const ProgressRow& row) : console_(console), row_(row) {}
  TerminalConsoleProgress(const TerminalConsoleProgress&) = delete;
  TerminalConsoleProgress& operator=(const TerminalConsoleProgress&) = delete;

  bool make_room() {
    flush();
    open_ = console_.open_progress_row(row_);
    return open_;
  }
  [[gnu::always_inline]] void add(ShortItem number, ShortItem read, ShortItem written) {
    put_progress_row(row_, PROGRESS_TEXTS, ProgressLine{number, read, written});
  }
  void flush() {
    if (open_) console_.close_progress_row(row_);
    open_ = false;
  }

 private:
  Console& console_;
  ProgressRow row_;
  bool open_ = true;
};

// The progress lines of the lane on any other console, gathered to be
// printed a few at a time; flush() prints what is gathered. Each line keeps
// copies of its varying items, since the counter and the forms change from
// line to line.
class AnyConsoleProgress {
 public:
  explicit AnyConsoleProgress(Console& console) : console_(console) {}
  AnyConsoleProgress(const AnyConsoleProgress&) = delete;
  AnyConsoleProgress& operator=(const AnyConsoleProgress&) = delete;

  bool make_room() { return true; }
  [[gnu::always_inline]] void add(ShortItem number, ShortItem read, ShortItem written) {
    ProgressLine& line = lines_[count_];
    line.number = copy(number, items_[count_][0]);
    line.read = copy(read, items_[count_][1]);
    line.written = copy(written, items_[count_][2]);
    if (++count_ == ROWS) flush();
  }
  void flush() {
    if (count_ > 0) console_.print_progress_lines(PROGRESS_TEXTS, lines_, count_);
    count_ = 0;
  }

 private:
  static ShortItem copy(ShortItem item, char (&storage)[SHORT_ITEM]) {
    std::memcpy(storage, item.data(), SHORT_ITEM);
    return ShortItem(storage, item.size());
  }
  static constexpr std::size_t ROWS = 32;
  Console& console_;
  std::size_t count_ = 0;
  ProgressLine lines_[ROWS];
  char items_[ROWS][3][SHORT_ITEM];
};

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
  const char* at = input.data();
  const char* const end = at + input.size();
  char* to = room.data();
  char* const room_end = room.data() + room.size();
  char* const last_line_start = room_end - LINE_OUTPUT_ROOM;
  // The space the next read may use: what is free while the line buffer
  // holds the line before it.
  const std::size_t space = run.space.free() + line.size();
  // With room for the longest of every text, no line can fail for space.
  const bool roomy = every_whole_line_fits(space) && space >= MAX_LINE + PROGRESS_BLANKS;
  std::size_t held = line.size();
  const char* last_line = nullptr;
  // Counted here, where no store into the buffers can touch them; the
  // caller's counter and form get them at the end.
  std::int32_t counted = lines_in;
  CounterForm counter = lines_in_form;
  bool cut = false;
  // Takes the line that ends at the CR at stop, and its progress line; a
  // line shorter than a gather block is moved here, a longer one must have
  // been moved already.
  const auto take_line = [&](const char* stop, std::size_t length, std::size_t kept, ShortItem read,
                             ShortItem written) __attribute__((always_inline)) {
    if (length < GATHER_BLOCK) move_in_blocks(to, at, kept);
    to = put_line_end(to + kept);
    held = kept;
    ++counted;
    counter.increment();
    progress.add(counter.item(), read, written);
    last_line = at;
    at = after_line_end(stop);
  };
  // Takes a line with every check; false where it cannot be taken.
  const auto take_checked_line = [&](const char* stop, std::size_t kept) __attribute__((always_inline)) {
    if (!ends_whole_line(stop, end)) {
      cut = end - stop < 2;
      return false;
    }
    const auto length = static_cast<std::size_t>(stop - at);
    if (to > last_line_start || (!roomy && !whole_line_fits(length, space - held))) return false;
    // The ten blanks of the progress line need room beside the cut line.
    if (!roomy && space - kept < PROGRESS_BLANKS) return false;
    if (length >= GATHER_BLOCK) {
      if (length > MAX_LINE || kept + 2 > static_cast<std::size_t>(room_end - to)) return false;
      std::memcpy(to, at, kept);
    }
    char read_storage[NumberForm::STORAGE];
    char written_storage[NumberForm::STORAGE];
    take_line(stop, length, kept, length_item(length, read_storage), length_item(kept, written_storage));
    return true;
  };
  SpanIndex index;
  for (;;) {
    // Once for the lines that end in this span.
    if (!progress.make_room() || run.requests.any() ||
        counted > std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(SPAN)) {
      break;
    }
    const char* const span = at;
    const auto left = static_cast<std::size_t>(end - span);
    const std::size_t words = left >= SPAN ? SPAN_WORDS : (left + WINDOW - 1) / WINDOW;
    index_span(span, words, index);
    // Whether each line has the byte after its end in the buffer, cannot
    // fail for space, and finds room for its output.
    const bool unchecked = roomy && left > SPAN && room_end - to >= static_cast<std::ptrdiff_t>(SPAN_OUTPUT_ROOM);
    const char* word_start = span;
    for (std::size_t word = 0; word < words; ++word, word_start += WINDOW) {
      // The line bytes before at went with the lines taken.
      const auto gone = static_cast<std::size_t>(at - word_start);
      std::uint64_t ends = index.line_bytes[word];
      if (at > word_start) ends = gone < WINDOW ? ends & ~std::uint64_t{0} << gone : 0;
      if (ends == 0) continue;
      do {
        const auto in_word = static_cast<unsigned>(std::countr_zero(ends));
        const char* const stop = word_start + in_word;
        const std::size_t kept = kept_length(index, word, word_start, in_word, at);
        const auto length = static_cast<std::size_t>(stop - at);
        if (unchecked && *stop == '\r' && length < GATHER_BLOCK) {
          take_line(stop, length, kept, small_number_form(static_cast<std::int32_t>(length)),
                    small_number_form(static_cast<std::int32_t>(kept)));
        } else if (!take_checked_line(stop, kept)) {
          goto stopped;
        }
        // The next line starts in a later word where its line end was the
        // word's last byte, or its LF the first of the next.
        const auto taken = static_cast<std::size_t>(at - word_start);
        if (taken >= WINDOW) break;
        ends &= ~std::uint64_t{0} << taken;
      } while (ends != 0);
    }
    if (at == span) {
      // No line ends in the span: one longer than it, found by the wide scan.
      const char* const stop = left > SPAN ? find_line_byte(span + SPAN, end, true) : end;
      if (stop == end) {
        cut = true;
        break;
      }
      if (!take_checked_line(stop, static_cast<std::size_t>(stop - at) - trailing_blanks_padded(at, stop))) break;
    }
  }
stopped:
  progress.flush();
  lines_in = counted;
  lines_in_form = counter;
  if (last_line == nullptr) return cut;
  run.files.take_input(INPUT_FILE, static_cast<std::size_t>(at - input.data()));
  run.files.commit_output(OUTPUT_FILE, static_cast<std::size_t>(to - room.data()));
  account_line(run.space, line.size(), held);
  line.assign(last_line, held);
  return cut;
}

// The lane with the progress lines its console takes.
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line) {
  ProgressStream stream;
  if (run.console->open_progress_stream(stream, SPAN_PROGRESS_ROOM)) {
    StreamConsoleProgress progress(*run.console, stream);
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
