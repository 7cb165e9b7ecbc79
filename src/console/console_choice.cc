#include "console/console_choice.h"

#include <cstdlib>
#include <string>

#include "console/code_page.h"
#include "console/line_console.h"
#include "console/screen.h"
#include "console/screen_console.h"
#include "console/stream_console.h"

namespace klav {

namespace {

int from_environment(Platform& platform, const char* name, int fallback) {
  const std::string value = platform.environment(name);
  const int number = std::atoi(value.c_str());
  return number > 0 ? number : fallback;
}

}  // namespace

void terminal_size_or_default(Platform& platform, int& rows, int& columns) {
  if (platform.terminal_size(rows, columns)) return;
  rows = from_environment(platform, "LINES", 24);
  columns = from_environment(platform, "COLUMNS", 80);
}

std::unique_ptr<Console> console_for_new_size(Platform& platform, StandardOutput& out, Console& current) {
  int rows = 0;
  int columns = 0;
  if (dynamic_cast<ScreenConsole*>(&current) == nullptr || !platform.terminal_size(rows, columns) ||
      (columns >= CONSOLE_WIDTH && rows >= Screen::LEAST_ROWS)) {
    return nullptr;
  }
  current.suspend();
  return std::make_unique<LineConsole>(platform, out, Glyphs(platform.character_set()), true, columns);
}

std::unique_ptr<Console> choose_console(Platform& platform, StandardOutput& out, bool stdout_is_console) {
  if (!platform.stdout_is_terminal()) {
    // Progress lines come to many times the input's bytes. A write into a
    // pipe is left to the run itself, where a stop signal can break it off
    // while the reader takes nothing.
    const Platform::StreamKind kind = platform.stdout_kind();
    if (kind == Platform::StreamKind::pipe) platform.widen_stdout_pipe();
    if (kind == Platform::StreamKind::regular_file) out.write_beside();
    return std::make_unique<StreamConsole>(out, kind == Platform::StreamKind::null_device);
  }
  const Glyphs glyphs(platform.character_set());
  const bool smart = platform.smart_terminal();
  int rows = 0;
  int columns = 0;
  // Only a smart terminal in the run's foreground that says it holds the
  // screen is asked where its cursor is.
  if (stdout_is_console && smart && platform.terminal_size(rows, columns) && rows >= Screen::LEAST_ROWS &&
      columns >= CONSOLE_WIDTH) {
    TerminalInfo terminal;
    if (platform.open_terminal(terminal) == TerminalState::ready && terminal.rows >= Screen::LEAST_ROWS &&
        terminal.columns >= CONSOLE_WIDTH) {
      return std::make_unique<ScreenConsole>(platform, out, terminal, glyphs);
    }
  }
  terminal_size_or_default(platform, rows, columns);
  return std::make_unique<LineConsole>(platform, out, glyphs, smart, columns);
}

}  // namespace klav
