#include "termination/run_context.h"

#include "termination/break_keys.h"
#include "console/screen_console.h"
#include "console/stream_console.h"
#include "console/terminal_stream_console.h"

namespace klav {

namespace {

std::unique_ptr<Console> make_console(Platform& platform, StandardOutput& out, bool stdout_is_console) {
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

}  // namespace

RunContext::RunContext(Platform& platform, std::size_t working_space)
    : platform(platform),
      stdin_is_console(platform.stdin_is_console()),
      stdout_is_console(platform.stdout_is_console()),
      space(working_space),
      standard_output(platform),
      printer_copy(platform),
      console(make_console(platform, standard_output, stdout_is_console)),
      files(platform, space,
            FileTableHooks{[this] { console->flush(); }, [this](std::string_view bytes) { console->show(bytes); },
                           [this] {
                             this->platform.clear_wakeup();
                             check_break(*this);
                           }}),
      printer(*console, files, space) {
  console->copy_to(&printer_copy);
}

}  // namespace klav
