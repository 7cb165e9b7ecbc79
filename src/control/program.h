// The program as one run puts it together: the run's context with the
// console chosen for what standard output is, the file table's hooks wired
// to the console and to check_break, and the break keys listening to the
// keyboard and to the signals; then the driver, and the fatal report for
// whatever error leaves it. It never returns.
#pragma once

#include <cstddef>

#include "files/working_space.h"
#include "platform/platform.h"
#include "termination/run_context.h"

namespace klav {

[[noreturn]] void run_program(Platform& platform, std::size_t working_space = DEFAULT_WORKING_SPACE);

// What the file table asks of the run: the console brought up to date
// before a read waits, the console devices shown on it, the requests acted
// on when a wait is woken, the keyboard watched by keys when the console's
// terminal is opened as a file, and between the blocks of a long read the
// requests acted on and the console kept up to date.
void wire_file_hooks(RunContext& run, Platform::KeyListener& keys);

}  // namespace klav
