// The choice of the console for a run, made once before anything is
// printed: the screen on a terminal in the run's foreground that says where
// its cursor is and holds the 80 columns and a window of two rows; a plain
// stream to any other terminal; a stream of bytes where standard output is
// not a terminal.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/standard_output.h"
#include "platform/platform.h"

namespace klav {

std::unique_ptr<Console> choose_console(Platform& platform, StandardOutput& out, bool stdout_is_console);

using ConsoleChoice = std::unique_ptr<Console> (*)(Platform&, StandardOutput&, bool stdout_is_console);

}  // namespace klav
