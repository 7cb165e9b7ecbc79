#include "console/console_choice.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "console/screen_console.h"
#include "console/stream_console.h"
#include "console/terminal_stream_console.h"

namespace klav {
namespace {

enum class Kind { stream, terminal_stream, screen };

Kind kind_of(Console& console) {
  if (dynamic_cast<ScreenConsole*>(&console)) return Kind::screen;
  if (dynamic_cast<TerminalStreamConsole*>(&console)) return Kind::terminal_stream;
  EXPECT_NE(dynamic_cast<StreamConsole*>(&console), nullptr);
  return Kind::stream;
}

struct ChoiceCase {
  bool stdout_console;
  bool stdout_terminal;
  TerminalState state;
  int rows, columns;
  Kind kind;
};

TEST(ConsoleChoice, TheConsoleFitsWhatStandardOutputIs) {
  const std::vector<ChoiceCase> cases = {
      {false, false, TerminalState::none, 0, 0, Kind::stream},
      // A terminal whose foreground is another job: a plain stream to it.
      {false, true, TerminalState::none, 0, 0, Kind::terminal_stream},
      {true, true, TerminalState::ready, 25, 80, Kind::screen},
      {true, true, TerminalState::ready, 3, 100, Kind::screen},
      {true, true, TerminalState::ready, 2, 80, Kind::terminal_stream},
      {true, true, TerminalState::ready, 25, 79, Kind::terminal_stream},
      {true, true, TerminalState::no_answer, 25, 80, Kind::terminal_stream},
      {true, true, TerminalState::none, 0, 0, Kind::terminal_stream},
  };
  for (const ChoiceCase& c : cases) {
    FakePlatform platform;
    platform.stdout_console = c.stdout_console;
    platform.stdout_terminal = c.stdout_terminal;
    platform.terminal_state = c.state;
    platform.terminal = TerminalInfo{c.rows, c.columns, 1, 1};
    StandardOutput out(platform);
    EXPECT_EQ(kind_of(*choose_console(platform, out, c.stdout_console)), c.kind) << c.rows << "x" << c.columns;
  }
}

TEST(TerminalStreamConsole, ShowsGlyphsAndWrapsAt80) {
  FakePlatform platform;
  StandardOutput out(platform);
  TerminalStreamConsole console(out);
  console.print_item("\xAE\x1B" + std::string(80, 'w'));
  console.flush();
  EXPECT_EQ(platform.standard_output, "\u00AB\u2190" + std::string(78, 'w') + "\r\nww");
}

}  // namespace
}  // namespace klav
