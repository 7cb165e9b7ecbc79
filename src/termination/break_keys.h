// Requests from outside the program's steps (the break key, stop signals)
// and check_break, which acts on them only at fixed points between steps.
// The signal listener only sets flags; when nothing is pending check_break
// costs one test of a flag.
#pragma once

#include <atomic>

#include "termination/run_context.h"

namespace klav {

namespace requests {
inline constexpr unsigned BREAK = 1u << 0;
inline constexpr unsigned STOP_SIGNAL = 1u << 1;
}  // namespace requests

extern std::atomic<unsigned> pending_requests;

// Installed as the platform's signal listener: INT is the break key, TERM,
// HUP and QUIT stop the run.
void note_signal(int signal);
int pending_stop_signal();
void clear_requests();

void act_on_requests(RunContext& run);

inline void check_break(RunContext& run) {
  if (pending_requests.load(std::memory_order_relaxed) != 0) act_on_requests(run);
}

}  // namespace klav
