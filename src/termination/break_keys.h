// The break and pause keys, stop signals, and check_break, which acts on
// them only at fixed points between the program's steps. The keyboard
// watcher (on_key) and the signal listener (note_signal) only set flags;
// when nothing is pending check_break costs one test of a flag.
//
// Keys: Ctrl+C is the break key; Ctrl+S, and the Pause key's ESC [ P, the
// pause key; while the pause holds, any other key ends it and is gone (Ctrl+C
// too, which then does not break); Ctrl+P switches the printer copy and is
// kept like any other key.
#pragma once

#include <atomic>
#include <string_view>

#include "termination/run_context.h"
#include "platform/platform.h"

namespace klav {

namespace requests {
inline constexpr unsigned BREAK = 1u << 0;
inline constexpr unsigned STOP_SIGNAL = 1u << 1;
inline constexpr unsigned PAUSE = 1u << 2;
}  // namespace requests

extern std::atomic<unsigned> pending_requests;

// Installed as the platform's signal listener: INT is the break key, TERM,
// HUP and QUIT stop the run.
void note_signal(int signal);
// Installed as the keyboard watcher's listener.
KeyAction on_key(std::string_view key);
int pending_stop_signal();
void clear_requests();

// Holds while the pause is on, then makes the stop by signal or the break
// stop if one is pending.
void act_on_requests(RunContext& run);

inline void check_break(RunContext& run) {
  if (pending_requests.load(std::memory_order_relaxed) != 0) act_on_requests(run);
}

}  // namespace klav
