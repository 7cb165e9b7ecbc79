#include "termination/break_keys.h"

#include <csignal>

#include "termination/run_end.h"

namespace klav {

namespace {

constexpr std::string_view CTRL_C = "\x03";
constexpr std::string_view CTRL_P = "\x10";
constexpr std::string_view CTRL_S = "\x13";
constexpr std::string_view PAUSE_KEY = "\x1B[P";

bool is_pause_key(std::string_view key) { return key == CTRL_S || key == PAUSE_KEY; }

}  // namespace

void BreakKeys::signal_caught(int signal) {
  if (signal == SIGINT) {
    requests_.pending.fetch_or(Requests::BREAK);
    return;
  }
  int none = 0;
  requests_.stop_signal.compare_exchange_strong(none, signal);
  requests_.pending.fetch_or(Requests::STOP_SIGNAL);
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
  if (key == CTRL_P) requests_.printer_copy.store(!requests_.printer_copy.load());
  return KeyAction::keep;
}

void act_on_requests(RunContext& run) {
  Requests& requests = run.requests;
  if (requests.pending.load() & Requests::PAUSE) {
    // Everything printed so far is on the screen while the run holds.
    run.console->flush();
    while ((requests.pending.load() & Requests::PAUSE) && requests.stop_signal.load() == 0) {
      run.platform.wait_a_moment();
    }
  }
  if (const int signal = requests.stop_signal.load()) stop_by_signal(run, signal);
  if (requests.pending.fetch_and(~Requests::BREAK) & Requests::BREAK) {
    run.platform.clear_wakeup();
    if (run.stdin_is_console) run.platform.discard_typed_keys();
    run.console->write_direct("*Break*");
    run.error_pending = true;
    abnormal_stop(run);
  }
}

}  // namespace klav
