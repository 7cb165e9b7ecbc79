#include "termination/break_keys.h"

#include "termination/run_end.h"

namespace klav {

namespace {

constexpr std::string_view CTRL_C = "\x03";
constexpr std::string_view CTRL_P = "\x10";
constexpr std::string_view CTRL_S = "\x13";
constexpr std::string_view PAUSE_KEY = "\x1B[P";

bool is_pause_key(std::string_view key) { return key == CTRL_S || key == PAUSE_KEY; }

}  // namespace

void BreakKeys::signal_caught(SignalMeaning meaning) {
  switch (meaning) {
    case SignalMeaning::break_run:
      requests_.pending.fetch_or(Requests::BREAK);
      return;
    case SignalMeaning::continued:
      // A suspension not yet made is called off: the run goes on.
      requests_.pending.fetch_and(~Requests::SUSPEND);
      requests_.pending.fetch_or(Requests::CONTINUED);
      return;
    case SignalMeaning::suspend:
      requests_.pending.fetch_or(Requests::SUSPEND);
      return;
    case SignalMeaning::resized:
      requests_.pending.fetch_or(Requests::RESIZED);
      return;
    case SignalMeaning::stop:
      requests_.pending.fetch_or(Requests::STOP);
      return;
  }
}

KeyAction BreakKeys::key_pressed(std::string_view key) {
  if (requests_.pending.load() & Requests::PAUSE) {
    if (!is_pause_key(key)) requests_.pending.fetch_and(~Requests::PAUSE);
    return KeyAction::take_out;
  }
  if (key == CTRL_C) {
    requests_.pending.fetch_or(Requests::BREAK);
    return KeyAction::take_out_and_wake;
  }
  if (is_pause_key(key)) {
    requests_.pending.fetch_or(Requests::PAUSE);
    return KeyAction::take_out;
  }
  if (key == CTRL_P) {
    requests_.printer_copy.store(!requests_.printer_copy.load());
    return KeyAction::take_out;
  }
  return KeyAction::keep;
}

void BreakKeys::keyboard_gone() { requests_.pending.fetch_and(~Requests::PAUSE); }

void watch_keys(RunContext& run) {
  if (run.stdin_is_console && !run.terminal_shared && run.key_listener) {
    run.platform.watch_keyboard(*run.key_listener);
  }
}

void look_for_foreground(RunContext& run) {
  if (run.terminal_shared || (run.stdin_is_console && run.stdout_is_console)) return;
  const std::uint64_t now = run.platform.milliseconds();
  if (now < run.next_foreground_look) return;
  run.next_foreground_look = now + FOREGROUND_LOOK_MS;
  // Asking who holds the foreground never stops a run in the background.
  if ((!run.stdin_is_console && run.platform.stdin_is_console()) ||
      (!run.stdout_is_console && run.platform.stdout_is_console())) {
    run.requests.pending.fetch_or(Requests::FOREGROUND);
  }
}

namespace {

// Going on after a stop, in the foreground or not: the console chosen again
// for what the terminal is now, the keyboard watched again where standard
// input is the console now. The console is chosen here and at the start
// only, with no keyboard watched.
void go_on(RunContext& run) {
  const bool foreground = run.platform.stdout_is_console();
  replace_console(run, choose_console(run.platform, run.standard_output, foreground));
  run.stdout_is_console = foreground;
  run.stdin_is_console = run.platform.stdin_is_console();
  watch_keys(run);
}

// In the terminal's foreground again, stopped meanwhile or not: what the run
// does not hold yet is taken as a resumed run takes it; a run that holds the
// terminal keeps it as it is.
void take_foreground(RunContext& run) {
  if (!run.stdout_is_console && run.platform.stdout_is_console()) {
    run.console->suspend();
    go_on(run);
  } else if (!run.stdin_is_console && run.platform.stdin_is_console()) {
    run.stdin_is_console = true;
    watch_keys(run);
  }
}

}  // namespace

bool suspend_if_asked(RunContext& run) {
  if (!(run.requests.pending.fetch_and(~Requests::SUSPEND) & Requests::SUSPEND)) return false;
  // Where no shell could let the run go on, it does not stop.
  if (!run.platform.can_suspend()) return true;
  // The run stops until the shell lets it go on; the terminal is the
  // shell's meanwhile.
  run.console->suspend();
  run.platform.suspend_process();
  run.requests.pending.fetch_and(~Requests::CONTINUED);
  go_on(run);
  return true;
}

void act_on_requests(RunContext& run) {
  // A write-out that failed beside the run came before the request.
  run.files.settle_writes();
  Requests& requests = run.requests;
  if (requests.pending.fetch_and(~Requests::RESIZED) & Requests::RESIZED) {
    if (auto narrower = console_for_new_size(run.platform, run.standard_output, *run.console)) {
      replace_console(run, std::move(narrower));
    } else {
      // The new size is taken before anything more is printed for the old.
      run.console->flush();
    }
  }
  suspend_if_asked(run);
  // Going on after no stop leaves a run that holds the terminal as it is.
  constexpr unsigned WENT_ON = Requests::CONTINUED | Requests::FOREGROUND;
  if (requests.pending.fetch_and(~WENT_ON) & WENT_ON) take_foreground(run);
  if (requests.pending.load() & Requests::PAUSE) {
    // Everything printed so far is on the screen while the run holds.
    run.console->flush();
    while ((requests.pending.load() & Requests::PAUSE) && run.platform.stop_cause() == StopCause::none) {
      // Suspended at once; after the stop the pause still holds.
      if (suspend_if_asked(run)) run.console->flush();
      run.platform.wait_a_moment();
    }
  }
  if (const StopCause cause = run.platform.stop_cause(); cause != StopCause::none) stop_by_signal(run, cause);
  if (requests.pending.fetch_and(~Requests::BREAK) & Requests::BREAK) {
    run.files.stop_waiting();
    run.platform.clear_wakeup();
    // The break key of a run brought into the foreground before it looked
    // gets the key prompt all the same.
    take_foreground(run);
    if (run.stdin_is_console && !run.terminal_shared) run.platform.discard_typed_keys();
    run.console->write_direct("*Break*");
    run.error_pending = true;
    abnormal_stop(run);
  }
}

}  // namespace klav
