// The bytes klav's consoles wrote to a real terminal, carried out by
// VtScreen, leave the screen the terminal showed: the Windows console is
// drawn on through VtScreen, and tmux is the terminal the consoles were
// made for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_canvas.h"
#include "klav_process.h"
#include "platform/vt_screen.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

const std::string KLAV = KLAV_BINARY;

struct PaneRun {
  const char* what;
  std::string script;  // after the pane is cleared
  int columns;
  int rows;
};

TEST(VtScreenOnATerminal, LeavesTheScreenTheTerminalShowed) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string input;
  for (int line = 0; line < 3000000; ++line) input += std::string(line % 70, 'x') + "   \r\n";
  dir.write("in.txt", input);
  dir.write("short.txt", "a  \r\nb\r\n");
  const std::vector<PaneRun> runs = {
      {"the screen console at the top", KLAV + " in.txt out.txt", 80, 25},
      {"below the shell's text", "printf '$ one\\n$ two\\n'; " + KLAV + " in.txt out.txt", 80, 25},
      {"started on the last row", "seq 1 30; " + KLAV + " in.txt out.txt", 80, 25},
      {"an error report and the key prompt", "seq 1 10; " + KLAV + " missing.txt out.txt </dev/null", 80, 25},
      {"the line console", "seq 1 5; " + KLAV + " in.txt out.txt; " + KLAV + " short.txt out2.txt", 60, 20},
  };
  for (const PaneRun& run : runs) {
    SCOPED_TRACE(run.what);
    TmuxSession session(dir.path(), "clear; " + run.script, run.columns, run.rows);
    ASSERT_TRUE(session.wait_done(60));
    GridCanvas canvas(run.rows, run.columns);
    VtScreen screen(canvas);
    screen.take_screen(run.rows, run.columns, 0, 0);
    screen.write(session.recorded());
    EXPECT_EQ(canvas.screen(), session.rows());
    const auto [row, column] = session.cursor();
    EXPECT_EQ(canvas.cursor_row + 1, row);
    EXPECT_EQ(canvas.cursor_column + 1, column);
  }
}

}  // namespace
}  // namespace klav::testing
