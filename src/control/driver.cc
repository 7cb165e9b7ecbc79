/*
 * Runs the program's steps in a fixed order, with check_break called between them so that a break
 * request is acted on at the next step. The names are split and checked before any file is opened,
 * and both refusals end the run through refuse_names.
 */
#include "control/driver.h"

#include <string>

#include "control/command_tail.h"
#include "filter/line_loop.h"
#include "termination/break_keys.h"
#include "termination/run_end.h"

namespace klav {

namespace {

void print_line(RunContext& run, std::string_view text) {
  run.printer.print_text(CONSOLE_TARGET, text);
  run.printer.print_line_end(CONSOLE_TARGET);
}

[[noreturn]] void refuse_names(RunContext& run) {
  print_line(run, SYNTAX_MESSAGE);
  sound_bell(run);
  end_program(run);
}

}  // namespace

void drive(RunContext& run) {
  Printer& printer = run.printer;
  check_break(run);
  run.files.close_all_files();

  check_break(run);
  ArgumentTable table;

  check_break(run);
  print_line(run, BANNER_LINE_1);
  print_line(run, BANNER_LINE_2);

  check_break(run);
  // The scan calls check_break too, once for each character it examines. The rebuilt tail is a
  // temporary that lives until this call returns.
  split_arguments(table, MAX_ARGUMENTS, rebuild_command_tail(run.platform.command_words()),
                  [&run] { check_break(run); });

  check_break(run);
  if (table.slots[1].empty()) refuse_names(run);
  check_break(run);
  const std::string& input_name = table.slots[1];
  check_break(run);
  // Both slots are upper-cased, so a.txt and A.TXT count as the same name and are refused.
  if (table.slots[2].empty() || table.slots[2] == input_name) refuse_names(run);
  check_break(run);
  const std::string& output_name = table.slots[2];

  check_break(run);
  printer.print_line_end(CONSOLE_TARGET);
  check_break(run);
  printer.print_text(CONSOLE_TARGET, "Processing ");
  printer.print_text(CONSOLE_TARGET, input_name);
  printer.print_text(CONSOLE_TARGET, " into ");
  printer.print_text(CONSOLE_TARGET, output_name);
  printer.print_text(CONSOLE_TARGET, "......");
  printer.print_line_end(CONSOLE_TARGET);

  check_break(run);
  // The input comes first: if opening it raises an error, the output has not been touched.
  run.files.open_file("I", INPUT_FILE, input_name, table.typed[1]);
  check_break(run);
  run.files.open_file("O", OUTPUT_FILE, output_name, table.typed[2]);
  check_break(run);
  run_line_loop(run);

  check_break(run);
  printer.print_line_end(CONSOLE_TARGET);
  check_break(run);
  print_line(run, "End of program");
  check_break(run);
  run.files.close_all_files();
  check_break(run);
  end_program(run);
}

}  // namespace klav
