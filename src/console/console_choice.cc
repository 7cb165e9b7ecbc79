#include "console/console_choice.h"

#include "console/screen_console.h"
#include "console/stream_console.h"
#include "console/terminal_stream_console.h"

namespace klav {

std::unique_ptr<Console> choose_console(Platform& platform, StandardOutput& out, bool stdout_is_console) {
  if (stdout_is_console) {
    TerminalInfo terminal;
    const TerminalState state = platform.open_terminal(terminal);
    // The screen needs a window of two rows and the full 80 columns.
    if (state == TerminalState::ready && terminal.rows >= 3 && terminal.columns >= CONSOLE_WIDTH) {
      return std::make_unique<ScreenConsole>(platform, out, terminal);
    }
    return std::make_unique<TerminalStreamConsole>(out);
  }
  if (platform.stdout_is_terminal()) return std::make_unique<TerminalStreamConsole>(out);
  return std::make_unique<StreamConsole>(out);
}

}  // namespace klav
