/*
 * Builds the parts of a run in the order the header declares them, so that a part exists before a
 * later one takes a reference to it, and changes the console while a run is going on.
 */
#include "termination/run_context.h"

namespace klav {

RunContext::RunContext(Platform& platform, ConsoleChoice choose_console, std::size_t working_space)
    : platform(platform),
      stdin_is_console(platform.stdin_is_console()),
      stdout_is_console(platform.stdout_is_console()),
      terminal_shared(platform.stdout_kind() == Platform::StreamKind::pipe),
      space(working_space),
      standard_output(platform),
      printer_copy(platform, requests.printer_copy),
      console(choose_console(platform, standard_output, stdout_is_console)),
      files(platform, space),
      printer(*console, files, space) {
  console->copy_to(&printer_copy);
}

void replace_console(RunContext& run, std::unique_ptr<Console> console) {
  console->continue_row(run.console->row_in_progress());
  console->copy_to(&run.printer_copy);
  run.printer.switch_console(*console);
  // Comes last: the assignment destroys the old console, whose row was read above and which the
  // printer used until the switch.
  run.console = std::move(console);
}

}  // namespace klav
