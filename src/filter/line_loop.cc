#include "filter/line_loop.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "filter/recovery.h"
#include "termination/break_keys.h"
#include "termination/error.h"
#include "textio/number_form.h"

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

ShortItem item(const char (&text)[SHORT_ITEM]) { return ShortItem{text, std::char_traits<char>::length(text)}; }
ShortItem item(std::string_view form) { return ShortItem{form.data(), form.size()}; }

std::size_t trailing_blanks(const std::string& line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') --end;
  return line.size() - end;
}

}  // namespace

void run_line_loop(RunContext& run) {
  Printer& printer = run.printer;
  std::int32_t lines_in = 0;
  CounterForm lines_in_form;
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
    lines_in_form.increment();
    printer.cursor_to_column(1);
    const NumberForm read_form(read_length);
    printer.print_short_items(CONSOLE_TARGET, {item(PROCESSING_LINE), item(lines_in_form.text()),
                                               item(WITH_LENGTH), item(read_form.text())});
    check_break(run);
    const std::size_t cut = trailing_blanks(line);
    line.resize(line.size() - cut);
    run.space.release(cut);
    check_break(run);
    printer.print_line(OUTPUT_FILE, line);
    check_break(run);
    const NumberForm written_form(static_cast<std::int32_t>(line.size()));
    printer.print_short_items(CONSOLE_TARGET,
                              {item(INTO_LENGTH), item(written_form.text()), item(printer.blank_run(10))});
  }
}

}  // namespace klav
