#include "filter/line_loop.h"

#include <cstdint>
#include <limits>
#include <string>

#include "filter/recovery.h"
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
      const bool made_progress = run.files.consumed(INPUT_FILE) != consumed_before;
      if (!recovery.recover(run, error, made_progress)) return false;
    }
  }
}

std::size_t trailing_blanks(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return line.size() - end;
}

}  // namespace

void run_line_loop(RunContext& run) {
  Printer& printer = run.printer;
  std::int32_t lines_in = 0;
  std::string line;
  line.reserve(MAX_LINE + GATHER_BLOCK);
  for (;;) {
    check_break(run);
    if (run.files.at_end_of_file(INPUT_FILE)) return;
    check_break(run);
    if (!read_trapped(run, line)) return;
    const auto read_length = static_cast<std::int32_t>(line.size());
    check_break(run);
    if (lines_in == std::numeric_limits<std::int32_t>::max()) raise_error(OVERFLOW_ERROR);
    ++lines_in;
    printer.cursor_to_column(1);
    printer.print_text(CONSOLE_TARGET, "Processing line");
    printer.print_number(CONSOLE_TARGET, lines_in);
    printer.print_text(CONSOLE_TARGET, "with length");
    printer.print_number(CONSOLE_TARGET, read_length);
    check_break(run);
    const std::size_t cut = trailing_blanks(line);
    line.resize(line.size() - cut);
    run.space.release(cut);
    check_break(run);
    printer.print_text(OUTPUT_FILE, line);
    printer.print_line_end(OUTPUT_FILE);
    check_break(run);
    printer.print_text(CONSOLE_TARGET, "into length");
    printer.print_number(CONSOLE_TARGET, static_cast<std::int32_t>(line.size()));
    printer.print_text(CONSOLE_TARGET, printer.blank_run(10));
  }
}

}  // namespace klav
