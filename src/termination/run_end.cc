#include "termination/run_end.h"

#include <cstdlib>
#include <string>

#include "termination/break_keys.h"

namespace klav {

namespace {

// The console and the terminal as they were found, the cursor at the start
// of the line below the console's text, where the shell's own text and
// prompt begin.
void leave_console(RunContext& run) {
  run.console->leave_row();
  run.console->finish();
  run.platform.restore_terminal();
}

[[noreturn]] void leave(RunContext& run, int exit_code) {
  leave_console(run);
  run.platform.exit_process(exit_code);
  std::abort();  // not reached: the platform ends the process
}

void close_files_quietly(RunContext& run) {
  // At a stop nothing is reported a second time; each pass closes at least
  // the file that failed, so the loop ends.
  for (int pass = 0; pass <= MAX_FILE_NUMBER; ++pass) {
    try {
      run.files.close_all_files();
      return;
    } catch (const KlavError&) {
    }
  }
}

void key_prompt(RunContext& run) {
  run.console->write_direct("\r\nHit any key to return to system");
  run.console->flush();
  run.platform.pause_briefly();
  run.platform.discard_typed_keys();
  // The wake-up of the break that ended the run is spent: only a key (the
  // break key too), or a stop signal, ends the wait. A suspension stops the
  // process; after it the prompt, taken over by the console chosen again,
  // waits again, and so it does after a suspension that the signal to go on
  // called off before it was made.
  for (;;) {
    run.platform.clear_wakeup();
    if (run.platform.stop_cause() != StopCause::none) break;
    if (suspend_if_asked(run)) {
      run.console->flush();
      continue;
    }
    if (run.platform.wait_for_key() || (run.requests.pending.load() & Requests::BREAK)) break;
  }
  run.console->write_direct("\r\n");
}

}  // namespace

void end_program(RunContext& run) {
  run.error_pending = false;
  run.files.close_all_files();
  leave(run, 0);
}

void report_fatal_error(RunContext& run, const KlavError& error) {
  run.error_pending = true;
  std::string report = "\r\n";
  report += error_message(error.code);
  report += " in line 0 of module KLAV     at address ";
  report += error.site.text();
  report += "\r\n";
  run.console->write_direct(report);
  abnormal_stop(run);
}

void abnormal_stop(RunContext& run) {
  close_files_quietly(run);
  if (run.error_pending && run.stdin_is_console && run.stdout_is_console) {
    // A stop signal that cut the wait short is left to exit_process.
    key_prompt(run);
  }
  leave(run, 0);
}

void stop_by_signal(RunContext& run, StopCause cause) {
  run.files.stop_waiting();
  close_files_quietly(run);
  leave_console(run);
  run.platform.end_by_stop(cause);
  std::abort();  // not reached
}

void sound_bell(RunContext& run) { run.console->write_direct("\a"); }

}  // namespace klav
