#include "termination/break_keys.h"

#include <csignal>

#include "termination/run_end.h"

namespace klav {

std::atomic<unsigned> pending_requests{0};

namespace {
std::atomic<int> stop_signal{0};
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

int pending_stop_signal() { return stop_signal.load(); }

void clear_requests() {
  pending_requests.store(0);
  stop_signal.store(0);
}

void act_on_requests(RunContext& run) {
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
