/*
 * Drives the console choice and the size fallback against a FakePlatform built afresh for each
 * table row, so no row sees state left by another. The first test checks the class of the console
 * returned and how often the terminal was opened, which shows that a failed condition ends the
 * choice before the query goes out. The second calls the size function alone and compares both
 * numbers.
 */
#include "console/console_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_console.h"
#include "console/screen_console.h"
#include "console/stream_console.h"
#include "fake_platform.h"

namespace klav {
namespace {

enum class Kind { stream, line, screen };

// A console of a class not named here fails the expectation yet still comes back as stream, since
// EXPECT_NE does not end the function.
Kind kind_of(Console& console) {
  if (dynamic_cast<ScreenConsole*>(&console)) return Kind::screen;
  if (dynamic_cast<LineConsole*>(&console)) return Kind::line;
  EXPECT_NE(dynamic_cast<StreamConsole*>(&console), nullptr);
  return Kind::stream;
}

struct ChoiceCase {
  bool stdout_console;   // the terminal, with the run in its foreground
  bool stdout_terminal;  // a terminal, in any case
  std::string term;
  TerminalState state;   // what asking the cursor gives
  // 3x100 and 2x80 lie on either side of the least row count, 25x80 and 25x79 on either side of
  // the least width.
  int rows, columns;
  Kind kind;
  // Kept apart from kind because a line console comes about both ways: after a query without an
  // answer, and at 2x80 without a query.
  bool asked;            // the cursor query was sent
};

TEST(ConsoleChoice, TheConsoleFitsWhatStandardOutputIs) {
  const std::vector<ChoiceCase> cases = {
      {false, false, "xterm", TerminalState::none, 0, 0, Kind::stream, false},
      // A terminal whose foreground is another job.
      {false, true, "xterm", TerminalState::none, 25, 80, Kind::line, false},
      {true, true, "xterm", TerminalState::ready, 25, 80, Kind::screen, true},
      {true, true, "tmux-256color", TerminalState::ready, 3, 100, Kind::screen, true},
      {true, true, "xterm", TerminalState::ready, 2, 80, Kind::line, false},
      {true, true, "xterm", TerminalState::ready, 25, 79, Kind::line, false},
      {true, true, "xterm", TerminalState::no_answer, 25, 80, Kind::line, true},
      // No size: a pty of size 0.
      {true, true, "xterm", TerminalState::ready, 0, 0, Kind::line, false},
      // Dumb or unnamed: never asked.
      {true, true, "dumb", TerminalState::ready, 25, 80, Kind::line, false},
      {true, true, "", TerminalState::ready, 25, 80, Kind::line, false},
  };
  for (const ChoiceCase& c : cases) {
    FakePlatform platform;
    platform.stdout_console = c.stdout_console;
    platform.stdout_terminal = c.stdout_terminal;
    platform.terminal_state = c.state;
    platform.terminal = TerminalInfo{c.rows, c.columns, 1, 1};
    platform.environment_variables = {{"TERM", c.term}};
    StandardOutput out(platform);
    const std::string what = c.term + " " + std::to_string(c.rows) + "x" + std::to_string(c.columns);
    EXPECT_EQ(kind_of(*choose_console(platform, out, c.stdout_console)), c.kind) << what;
    EXPECT_EQ(platform.terminals_opened, c.asked ? 1 : 0) << what;
  }
}

TEST(ConsoleChoice, ASizeTheTerminalDoesNotSayComesFromTheEnvironment) {
  struct SizeCase {
    int rows, columns;  // what the terminal says
    std::string lines_variable, columns_variable;
    int expected_rows, expected_columns;
  };
  // The first row shows that the terminal's own size wins over the variables. In the last, atoi
  // gives 0 for "x" and -3 for "-3"; neither is above 0, so 24 and 80 are used.
  for (const SizeCase& c : {SizeCase{30, 100, "50", "200", 30, 100}, SizeCase{0, 0, "50", "200", 50, 200},
                            SizeCase{0, 0, "", "", 24, 80}, SizeCase{0, 0, "x", "-3", 24, 80}}) {
    FakePlatform platform;
    platform.stdout_terminal = true;
    platform.terminal = TerminalInfo{c.rows, c.columns, 1, 1};
    platform.environment_variables = {{"LINES", c.lines_variable}, {"COLUMNS", c.columns_variable}};
    int rows = 0;
    int columns = 0;
    terminal_size_or_default(platform, rows, columns);
    EXPECT_EQ(rows, c.expected_rows);
    EXPECT_EQ(columns, c.expected_columns);
  }
}

}  // namespace
}  // namespace klav
