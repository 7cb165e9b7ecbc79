#include "control/program.h"

#include <new>

#include "control/driver.h"
#include "termination/break_keys.h"
#include "termination/error.h"
#include "termination/run_end.h"

namespace klav {

void wire_file_hooks(RunContext& run, Platform::KeyListener& keys) {
  run.files.set_hooks(FileTableHooks{[&run] { run.console->flush(); },
                                     [&run](std::string_view bytes) { run.console->show(bytes); },
                                     [&run] {
                                       run.platform.clear_wakeup();
                                       check_break(run);
                                     },
                                     [&run, &keys] { run.platform.watch_keyboard(keys); },
                                     [&run] {
                                       check_break(run);
                                       run.console->keep_up();
                                     }});
}

void run_program(Platform& platform, std::size_t working_space) {
  RunContext run(platform, choose_console, working_space);
  BreakKeys break_keys(run.requests);
  run.key_listener = &break_keys;
  wire_file_hooks(run, break_keys);
  platform.catch_signals(break_keys);
  // The keyboard is watched from the first check_break on; when standard
  // input is not the console, SIGINT stands for the break key.
  if (run.stdin_is_console) platform.watch_keyboard(break_keys);
  try {
    drive(run);
  } catch (const KlavError& error) {
    report_fatal_error(run, error);
  } catch (const std::bad_alloc&) {
    run.console->write_direct("\r\nOut of memory\r\n");
    run.error_pending = false;
    abnormal_stop(run);
  }
}

}  // namespace klav
