// The choice of the console for a run, made once before anything is
// printed: the screen on a terminal in the run's foreground whose TERM
// names a smart one, that says where its cursor is and holds the 80 columns
// and a window of two rows; the line console on any other terminal; a
// stream of bytes where standard output is not a terminal. Glyphs follow
// the locale's character set.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/standard_output.h"
#include "platform/platform.h"

namespace klav {

std::unique_ptr<Console> choose_console(Platform& platform, StandardOutput& out, bool stdout_is_console);

// The line console in place of the screen when the terminal has become
// narrower than the screen; null while the console still fits.
std::unique_ptr<Console> console_for_new_size(Platform& platform, StandardOutput& out, Console& current);

// The terminal's size as it says it; where it does not, COLUMNS and LINES;
// else 80x24.
void terminal_size_or_default(Platform& platform, int& rows, int& columns);

using ConsoleChoice = std::unique_ptr<Console> (*)(Platform&, StandardOutput&, bool stdout_is_console);

}  // namespace klav
