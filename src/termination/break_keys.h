// The break and pause keys, stop signals, and check_break, which acts on
// them only at fixed points between the program's steps. The listener only
// sets the run's requests; when nothing is pending check_break costs one
// test of a flag.
//
// Keys: Ctrl+C is the break key; Ctrl+S, and the Pause key's ESC [ P, the
// pause key; while the pause holds, any other key ends it and is gone (Ctrl+C
// too, which then does not break); Ctrl+P switches the printer copy and is
// gone too: given back, it would reach the shell as a key of its own; a
// keyboard that is gone ends the pause. Signals: the break signal is the
// break key, a stop signal stops the run, the suspend signal (and the
// terminal's suspend key) suspends it, also while paused, unless the signal
// to go on follows before the run acts on it; going on takes the terminal
// again where the run does not hold it (continued into the foreground), and
// so does a run found in the foreground again without a stop
// (look_for_foreground); a change of the terminal's size may hand the
// screen over to the line console or have the screen take its new size.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "termination/run_context.h"

namespace klav {

// Listens to the keyboard watcher and to the signals for one run.
class BreakKeys final : public Platform::KeyListener, public Platform::SignalListener {
 public:
  explicit BreakKeys(Requests& requests) : requests_(requests) {}
  KeyAction key_pressed(std::string_view key) override;
  void keyboard_gone() override;
  void signal_caught(SignalMeaning meaning) override;  // async-signal-safe

 private:
  Requests& requests_;
};

// Holds while the pause is on, then makes the stop by signal or the break
// stop if one is pending.
void act_on_requests(RunContext& run);

// A suspension asked for, made: the process stopped where a stop holds,
// then the console chosen again and the keyboard watched again. False
// where none was asked for.
bool suspend_if_asked(RunContext& run);

// The keyboard watched where standard input is the console, as last
// judged, and the terminal is not shared with the reader of standard output.
void watch_keys(RunContext& run);

// How often a run that holds less of the terminal than it could looks
// whether it is in the foreground again.
inline constexpr std::uint64_t FOREGROUND_LOOK_MS = 250;

// Called where the run passes now and then anyway (before a block of a disk
// file is read, before a read that waits): at most every FOREGROUND_LOOK_MS
// it looks whether a run that holds less of the terminal than it could is
// in the foreground again, and asks for the console and the keys to be
// taken at the next check point. A run that holds them costs two tests.
void look_for_foreground(RunContext& run);

inline void check_break(RunContext& run) {
  if (run.requests.any()) act_on_requests(run);
}

}  // namespace klav
