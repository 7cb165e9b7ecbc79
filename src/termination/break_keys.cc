#include "termination/break_keys.h"

#include <csignal>

#include "termination/run_end.h"

namespace klav {

std::atomic<unsigned> pending_requests{0};

namespace {

std::atomic<int> stop_signal{0};

constexpr std::string_view CTRL_C = "\x03";
constexpr std::string_view CTRL_P = "\x10";
constexpr std::string_view CTRL_S = "\x13";
constexpr std::string_view PAUSE_KEY = "\x1B[P";

bool is_pause_key(std::string_view key) { return key == CTRL_S || key == PAUSE_KEY; }

}  // namespace

void note_signal(int signal) {
  if (signal == SIGINT) {
    pending_requests.fetch_or(requests::BREAK);
    return;
  }
  int none = 0;
  stop_signal.compare_exchange_strong(none, signal);
  pending_requests.fetch_or(requests::STOP_SIGNAL);
}

KeyAction on_key(std::string_view key) {
  if (pending_requests.load() & requests::PAUSE) {
    if (!is_pause_key(key)) pending_requests.fetch_and(~requests::PAUSE);
    return KeyAction::take_out;
  }
  if (key == CTRL_C) {
    pending_requests.fetch_or(requests::BREAK);
    return KeyAction::take_out_and_wake;
  }
  if (is_pause_key(key)) {
    pending_requests.fetch_or(requests::PAUSE);
    return KeyAction::take_out;
  }
  if (key == CTRL_P) printer_copy_on.store(!printer_copy_on.load());
  return KeyAction::keep;
}

int pending_stop_signal() { return stop_signal.load(); }

void clear_requests() {
  pending_requests.store(0);
  stop_signal.store(0);
  printer_copy_on.store(false);
}

void act_on_requests(RunContext& run) {
  if (pending_requests.load() & requests::PAUSE) {
    // Everything printed so far is on the screen while the run holds.
    run.console->flush();
    while ((pending_requests.load() & requests::PAUSE) && pending_stop_signal() == 0) {
      run.platform.wait_a_moment();
    }
  }
  if (const int signal = pending_stop_signal()) stop_by_signal(run, signal);
  if (pending_requests.fetch_and(~requests::BREAK) & requests::BREAK) {
    run.platform.clear_wakeup();
    if (run.stdin_is_console) run.platform.discard_typed_keys();
    run.console->write_direct("*Break*");
    run.current_error = CurrentError::break_stop;
    abnormal_stop(run);
  }
}

}  // namespace klav
