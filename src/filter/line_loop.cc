#include "filter/line_loop.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "files/line_rules.h"
#include "filter/recovery.h"
#include "termination/break_keys.h"
#include "termination/error.h"
#include "files/line_scan.h"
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

// The blanks that end the line [at, stop), where stop lies in the window
// from base: from the window's mask, and only where they reach back past
// the window's start by a scan.
std::size_t trailing_blanks(const LineWindow& window, const char* base, const char* at, const char* stop) {
  const auto in_window = static_cast<unsigned>(stop - base);
  if (in_window == 0) return at < base ? trailing_blanks_padded(at, stop) : 0;
  const auto blanks = static_cast<std::size_t>(std::countl_one(window.blanks << (WINDOW - in_window)));
  if (blanks == in_window && at < base) return trailing_blanks_padded(at, stop);
  const auto length = static_cast<std::size_t>(stop - at);
  return blanks < length ? blanks : length;
}

// Moves a text shorter than a gather block in whole blocks, which run over
// its end into the slack of both buffers; most lines take one size of
// block, so the choice is nearly always foreseen.
void move_in_blocks(char* to, const char* from, std::size_t count) {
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

// Where the next short line's output may start and still fit with its
// line end (and a block move) before the buffer must be written out.
constexpr std::size_t LANE_OUTPUT_ROOM = 256;

// The form of a length for the progress line: from the table, or written
// into storage of a short item.
ShortItem length_item(std::size_t length, char (&storage)[NumberForm::STORAGE]) {
  const auto value = static_cast<std::int32_t>(length);
  if (value < SMALL_FORMS) return small_number_form(value);
  return ShortItem(storage, format_number(value, storage));
}

// The progress lines of the lane, gathered to be printed a few at a time;
// flush() prints what is gathered. Each line keeps copies of its varying
// items, since the counter and the forms change from line to line.
class ProgressRows {
 public:
  explicit ProgressRows(Console& console) : console_(console) {}
  ProgressRows(const ProgressRows&) = delete;
  ProgressRows& operator=(const ProgressRows&) = delete;

  void add(const CounterForm& counter, std::size_t read_length, std::size_t written_length) {
    ProgressLine& line = lines_[count_];
    const ShortItem counted = counter.item();
    std::memcpy(counters_[count_], counted.data(), SHORT_ITEM);
    line.number = ShortItem(counters_[count_], counted.size());
    line.read = length_item(read_length, lengths_[count_][0]);
    line.written = length_item(written_length, lengths_[count_][1]);
    if (++count_ == ROWS) flush();
  }
  void flush() {
    if (count_ > 0) console_.print_progress_lines(TEXTS, lines_, count_);
    count_ = 0;
  }

 private:
  static constexpr std::size_t ROWS = 32;
  static constexpr ProgressTexts TEXTS{item(PROCESSING_LINE), item(WITH_LENGTH), item(INTO_LENGTH),
                                       item(TEN_BLANKS)};
  Console& console_;
  std::size_t count_ = 0;
  ProgressLine lines_[ROWS];
  char counters_[ROWS][SHORT_ITEM];
  char lengths_[ROWS][2][NumberForm::STORAGE];
};

// The fast lane through a run of lines. It takes the lines that lie whole in
// the input buffer, each ended by a CR with the byte after it there too and
// free of LF, NUL and 0x1A, while the read's joins pass and their output
// fits the output buffer without a write-out. For such a line the read
// cannot fail and nothing has to be written out, so the line's steps come
// down to one scan and one move, and its whole progress line is printed
// with those of the lines around it. The lane stops before the first line
// it cannot take, and before any line while a break, a pause or a stop is
// pending; it leaves the files, the line buffer, the working space and the
// counter as the general way would have left them. True when it stopped at
// a line the end of the buffer cuts.
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line) {
  const std::string_view input = run.files.buffered_input(INPUT_FILE);
  const std::span<char> room = run.files.output_room(OUTPUT_FILE);
  if (input.size() < 2 || room.size() < LANE_OUTPUT_ROOM) return false;
  const char* at = input.data();
  const char* const end = at + input.size();
  char* to = room.data();
  char* const room_end = room.data() + room.size();
  char* const last_short_start = room_end - LANE_OUTPUT_ROOM;
  // The space the next read may use: what is free while the line buffer
  // holds the line before it.
  const std::size_t space = run.space.free() + line.size();
  // With room for the longest of every text, no line can fail for space.
  const bool roomy = every_whole_line_fits(space) && space >= MAX_LINE + PROGRESS_BLANKS;
  std::size_t held = line.size();
  ProgressRows progress(*run.console);
  const char* last_line = nullptr;
  // The line ends are cut from the masks of a window of the buffer, which
  // serve every line that ends in it.
  const char* base = at;
  LineWindow window = line_window(base);
  std::uint64_t ends = window.line_bytes;
  // Counted in a register; lines_in gets the count at the end.
  std::int32_t counted = lines_in;
  bool cut = false;
  while (to <= last_short_start && counted < std::numeric_limits<std::int32_t>::max()) {
    if (ends == 0 && base + WINDOW < end) {
      base += WINDOW;
      window = line_window(base);
      ends = window.line_bytes;
    }
    if (ends == 0) {
      // A long line: the wide scan finds its end, and the window is taken
      // where the end is.
      const char* const next = base + WINDOW < end ? find_line_byte(base + WINDOW, end, true) : end;
      if (next == end) {
        cut = true;
        break;
      }
      base = next - at >= static_cast<std::ptrdiff_t>(WINDOW) ? next - (WINDOW - 1) : at;
      window = line_window(base);
      ends = window.line_bytes;
    }
    if (run.requests.any()) break;
    const char* const stop = base + std::countr_zero(ends);
    if (!ends_whole_line(stop, end)) {
      cut = end - stop < 2;
      break;
    }
    const auto length = static_cast<std::size_t>(stop - at);
    if (length > MAX_LINE || (!roomy && !whole_line_fits(length, space - held))) break;
    const std::size_t kept = length - trailing_blanks(window, base, at, stop);
    // The ten blanks of the progress line need room beside the cut line.
    if (!roomy && space - kept < PROGRESS_BLANKS) break;
    if (length < GATHER_BLOCK) {
      move_in_blocks(to, at, kept);
    } else if (kept + 2 <= static_cast<std::size_t>(room_end - to)) {
      std::memcpy(to, at, kept);
    } else {
      break;
    }
    to = put_line_end(to + kept);
    held = kept;
    ++counted;
    lines_in_form.increment();
    progress.add(lines_in_form, length, kept);
    last_line = at;
    at = after_line_end(stop);
    // The line bytes taken go; past the window, the next starts here.
    const auto taken = static_cast<std::size_t>(at - base);
    if (taken < WINDOW) {
      ends &= ~std::uint64_t{0} << taken;
    } else {
      base = at;
      window = line_window(base);
      ends = window.line_bytes;
    }
  }
  progress.flush();
  lines_in = counted;
  if (last_line == nullptr) return cut;
  run.files.take_input(INPUT_FILE, static_cast<std::size_t>(at - input.data()));
  run.files.commit_output(OUTPUT_FILE, static_cast<std::size_t>(to - room.data()));
  account_line(run.space, line.size(), held);
  line.assign(last_line, held);
  return cut;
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
