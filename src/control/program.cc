#include "control/program.h"

#include <memory>
#include <new>
#include <optional>

#include "control/driver.h"
#include "termination/break_keys.h"
#include "termination/error.h"
#include "termination/run_end.h"

namespace klav {

void wire_file_hooks(RunContext& run, Platform::KeyListener& keys) {
  run.files.set_hooks(FileTableHooks{
      .before_wait =
          [&run] {
            run.console->flush();
            look_for_foreground(run);
            check_break(run);
          },
      .show = [&run](std::string_view bytes) { run.console->show(bytes); },
      .woken =
          [&run] {
            run.platform.clear_wakeup();
            check_break(run);
          },
      .console_terminal_opened =
          [&run, &keys] {
            if (!run.terminal_shared) run.platform.watch_keyboard(keys);
          },
      .between_blocks =
          [&run] {
            look_for_foreground(run);
            check_break(run);
            run.console->keep_up();
          },
      .mark_console = [&run] { return run.console->mark(); },
      .back_to_mark = [&run] { run.console->back_to_mark(); },
  });
  // Nothing the run shows goes out before the writes beside the run are
  // settled.
  run.standard_output.set_before_write([&run] { run.files.settle_writes(); });
  run.printer_copy.set_before_copy([&run] { run.files.settle_writes(); });
}

namespace {

// The failure of a write-out left to go on beside the run, if it failed:
// it came before whatever ended the run, and is the one to report.
std::optional<KlavError> failed_write_out(RunContext& run) {
  try {
    run.files.settle_writes();
  } catch (const KlavError& write_error) {
    return write_error;
  }
  return std::nullopt;
}

}  // namespace

void run_program(Platform& platform, std::size_t working_space) {
  // The run's buffers (standard output's among them) are far larger than a
  // small stack limit lets the main thread's frame be: the run lives on the
  // heap.
  const auto owned = std::make_unique<RunContext>(platform, choose_console, working_space);
  RunContext& run = *owned;
  BreakKeys break_keys(run.requests);
  run.key_listener = &break_keys;
  wire_file_hooks(run, break_keys);
  platform.catch_signals(break_keys);
  // The keyboard is watched from the first check_break on; when standard
  // input is not the console, or the terminal is shared with the reader of
  // standard output, the break signal stands for the break key.
  watch_keys(run);
  try {
    drive(run);
  } catch (const KlavError& error) {
    report_fatal_error(run, failed_write_out(run).value_or(error));
  } catch (const std::bad_alloc&) {
    if (const std::optional<KlavError> write_error = failed_write_out(run)) report_fatal_error(run, *write_error);
    run.console->write_direct("\r\nOut of memory\r\n");
    run.error_pending = false;
    abnormal_stop(run);
  }
}

}  // namespace klav
