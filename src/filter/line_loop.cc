#include "filter/line_loop.h"

#include <cstdint>
#include <limits>
#include <string>

#include "files/line_rules.h"
#include "filter/fast_lane.h"
#include "filter/progress_texts.h"
#include "filter/recovery.h"
#include "print/number_form.h"
#include "termination/break_keys.h"
#include "termination/error.h"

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

}  // namespace

void run_line_loop(RunContext& run) {
  Printer& printer = run.printer;
  std::int32_t lines_in = 0;
  CounterForm lines_in_form;
  std::string line;
  line.reserve(MAX_LINE + GATHER_CHUNK);
  for (;;) {
    // A line the end of the buffer cuts is carried to the front, read on.
    while (take_buffered_lines(run, lines_in, lines_in_form, line) && run.files.carry_and_refill(INPUT_FILE)) {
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
