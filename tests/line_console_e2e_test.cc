// The built klav on terminals that cannot hold the 80-column screen: a
// narrow pane, a dumb terminal, a pty of no size, a job in the background.
// What stays on the terminal and in its scrollback is the console's rows,
// each once; the progress row never reaches the scrollback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "klav_process.h"
#include "test_support.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

// Pasted unquoted into the shell command lines below, once inside single quotes, so the path must
// hold no blanks or quotes.
const std::string KLAV = KLAV_BINARY;

// Gives each test a fresh directory with a ready in.txt; the tests that hold a run between lines
// feed a named pipe there instead. A skip in SetUp keeps the test's body from running.
class LineTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    std::string input;
    // 10 characters and 2 blanks: the progress row counts them without the line end, so it says
    // length 12 into length 10.
    for (int line = 0; line < LINES; ++line) input += "some words  \r\n";
    dir.write("in.txt", input);
  }
  // The last progress row names this number, so ROWS and the wrapped-blanks test, which spell out
  // 20000, must change with it.
  static constexpr int LINES = 20000;
  TempDir dir;
};

// Rows without the blanks that end them and without empty rows at the end; empty rows in between
// stay, as tests check for them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0: the row
  // becomes empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// What must stay after a full run on in.txt. The first row is printed by the shell before klav
// starts, so a run that overwrites what stood above it fails the comparison.
const std::vector<std::string> ROWS = {
    "$ klav in.txt out.txt",
    "KLAV - Endblankfeger",
    "Cuts trailing blanks from every line of a text file",
    "",
    "Processing IN.TXT into OUT.TXT......",
    "Processing line 20000 with length 12 into length 10",
    "End of program",
};

// Call it once the run has ended: it compares everything the terminal holds, row by row, so an
// extra, missing or repeated row fails.
void expect_rows_once(TmuxSession& session, const std::vector<std::string>& rows) {
  const std::string scrollback = session.joined_scrollback();
  std::vector<std::string> lines = lines_of(scrollback);
  // What the shell says of a job that ended is not klav's.
  if (!lines.empty() && lines.back().find("Done") != std::string::npos) lines.pop_back();
  EXPECT_EQ(lines, rows) << scrollback;
  EXPECT_EQ(count_of(scrollback, "Processing line"), 1u) << scrollback;
  EXPECT_TRUE(session.settings_kept());
}

TEST_F(LineTerminal, ANarrowPaneHoldsEachRowOnce) {
  TmuxSession session(dir.path(), "printf '$ klav in.txt out.txt\\n'; " + KLAV + " in.txt out.txt", 60, 20);
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  expect_rows_once(session, ROWS);
  // 20000 progress rows of 62 columns would be 1,240,000 bytes, more than the 1,048,576 allowed,
  // so the run cannot draw a full row for every line.
  EXPECT_LT(session.recorded().size(), 1u << 20);
  // Each line keeps its 10 characters and its CR LF: 12 bytes.
  EXPECT_EQ(dir.read("out.txt").size(), static_cast<std::size_t>(LINES) * 12);
}

TEST_F(LineTerminal, ARowWiderThanThePaneIsWrappedByTheTerminal) {
  TmuxSession session(dir.path(), "printf '$ klav\\n'; " + KLAV, 30, 20);
  ASSERT_TRUE(session.wait_done());
  // The syntax message is one row of 49 columns: two rows of the pane.
  const std::vector<std::string> rows = lines_of(session.scrollback());
  std::size_t syntax = 0;
  while (syntax < rows.size() && rows[syntax].rfind("Syntax:", 0) != 0) ++syntax;
  ASSERT_LT(syntax + 1, rows.size()) << session.scrollback();
  // The pane's 30 columns are filled exactly, 13 up to the blank after KLAV and 17 for the name in
  // its marks, so the next row starts with the blank between the names. The plain scrollback is
  // read here because the joined one would put the two rows together again.
  EXPECT_EQ(rows[syntax], "Syntax: KLAV \u00ABinput_file_name\u00BB");
  EXPECT_EQ(rows[syntax + 1], " \u00ABoutput_file_name\u00BB");
}

// The progress row is 51 columns of text and 11 blanks: on a pane of 55
// the blanks must not wrap onto a line of their own.
TEST_F(LineTerminal, BlanksThatEndARowTakeNoLineOfTheirOwn) {
  TmuxSession session(dir.path(), KLAV + " in.txt out.txt", 55, 20);
  ASSERT_TRUE(session.wait_done());
  const std::vector<std::string> rows = lines_of(session.scrollback());
  std::size_t end = 0;
  while (end < rows.size() && rows[end] != "End of program") ++end;
  ASSERT_LT(end, rows.size()) << session.scrollback();
  // end is unsigned: at 0, end - 1 below would wrap round to a huge index.
  ASSERT_GT(end, 0u);
  // Blanks wrapped onto a line of their own would show up here as an empty row, which lines_of
  // keeps in the middle of the text.
  EXPECT_EQ(rows[end - 1], "Processing line 20000 with length 12 into length 10") << session.scrollback();
}

TEST_F(LineTerminal, ADumbTerminalIsNeverAskedAndNeverGetsASequence) {
  TmuxSession session(dir.path(), "printf '$ klav in.txt out.txt\\n'; TERM=dumb " + KLAV + " in.txt out.txt");
  ASSERT_TRUE(session.wait_done());
  expect_rows_once(session, ROWS);
  const std::string recorded = session.recorded();
  // The escape byte starts every such sequence, a query to the terminal included, so its absence
  // from the whole recording covers both.
  EXPECT_EQ(recorded.find('\x1B'), std::string::npos) << ::testing::PrintToString(recorded.substr(0, 300));
}

TEST_F(LineTerminal, AJobInTheBackgroundWritesOnlyFinalRows) {
  // set -m gives the job a process group of its own, which is what puts it in the terminal's
  // background; it can also make the shell report the job as Done, the row that expect_rows_once
  // drops.
  TmuxSession session(dir.path(),
                      "printf '$ klav in.txt out.txt\\n'; set -m; " + KLAV + " in.txt out.txt & wait $!", 80, 25);
  ASSERT_TRUE(session.wait_done());
  expect_rows_once(session, ROWS);
  // Not one progress row drawn while the run went on.
  EXPECT_EQ(count_of(session.recorded(), "Processing line"), 1u);
}

// The screen hands over to the line console when the pane becomes narrower
// than 80 columns during the run: nothing printed before is lost.
TEST_F(LineTerminal, AScreenShrunkBelow80ColumnsHandsOver) {
  // With a pipe the run waits between the lines, so the resize falls surely after the first
  // progress row and before the second.
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), "printf '$ klav in.fifo out.txt\\n'; " + KLAV + " in.fifo out.txt");
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 5 into length 3"));
  session.resize(60, 20);
  ASSERT_TRUE(input.feed("two\r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 2 with length 3 into length 3")) << session.screen();
  input.close();
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  expect_rows_once(session, {"$ klav in.fifo out.txt", "KLAV - Endblankfeger",
                             "Cuts trailing blanks from every line of a text file", "",
                             "Processing IN.FIFO into OUT.TXT......", "Processing line 2 with length 3 into length 3",
                             "End of program"});
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
}

TEST_F(LineTerminal, AnErrorAndTheKeyPromptOnANarrowPane) {
  TmuxSession session(dir.path(), "printf '$ klav nope.txt out.txt\\n'; " + KLAV + " nope.txt out.txt", 60, 20);
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
  // Keys typed in the prompt's first moment are thrown away, so the x must come later; the empty
  // exit code then shows that the run still waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(session.exit_code(), "");
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  const std::vector<std::string> rows = lines_of(session.joined_scrollback());
  ASSERT_EQ(rows.size(), 9u) << session.joined_scrollback();
  EXPECT_EQ(rows[4], "Processing NOPE.TXT into OUT.TXT......");
  EXPECT_EQ(rows[5], "");
  // The address after this text is not fixed, so only the start of the row is compared.
  EXPECT_EQ(rows[6].rfind("File not found in line 0 of module KLAV     at address ", 0), 0u) << rows[6];
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(rows[8], "Hit any key to return to system");
  EXPECT_TRUE(session.settings_kept());
}

TEST_F(LineTerminal, SigtermOnANarrowPaneLeavesTheTerminalAsFound) {
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  // The job is started with & only to learn its process id; wait then hands its end on as the
  // shell's exit code, 128 + 15 = 143 for SIGTERM.
  TmuxSession session(dir.path(), KLAV + " in.fifo out.txt & echo $! > pid; wait $!", 60, 20);
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 5 into length 3"));
  const std::string pid = dir.read("pid");
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(session.wait_done());
  input.close();
  EXPECT_EQ(session.exit_code(), "143");
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
  EXPECT_TRUE(session.settings_kept());
  // The row in progress stays, once.
  EXPECT_EQ(count_of(session.joined_scrollback(), "Processing line"), 1u);
}

TEST_F(LineTerminal, ABreakOnANarrowPane) {
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), KLAV + " in.fifo out.txt", 60, 20);
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 5 into length 3"));
  session.send_keys({"C-c"});
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_done());
  input.close();
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
  const std::vector<std::string> rows = lines_of(session.joined_scrollback());
  ASSERT_GE(rows.size(), 2u);
  // 45 columns of progress text, 11 blanks and 7 for the mark make 63, wider than the pane's 60:
  // only the joined scrollback shows it as one row.
  EXPECT_EQ(rows[rows.size() - 2], "Processing line 1 with length 5 into length 3           *Break*");
  EXPECT_EQ(rows.back(), "Hit any key to return to system");
  EXPECT_TRUE(session.settings_kept());
}

// In the C locale the terminal gets an ASCII stand-in for every glyph
// beyond ASCII, one column each.
TEST_F(LineTerminal, TheGlyphsFollowTheLocale) {
  TmuxSession session(dir.path(), "LC_ALL=C " + KLAV);
  ASSERT_TRUE(session.wait_done());
  EXPECT_NE(session.screen().find("Syntax: KLAV <input_file_name> <output_file_name>"), std::string::npos)
      << session.screen();
  // In UTF-8 both angle marks start with the byte C2, so none may reach the terminal.
  EXPECT_EQ(session.recorded().find('\xC2'), std::string::npos);
}

// script(1) without a terminal of its own gives the run a pty of size 0.
TEST(UnsizedTerminal, APtyOfNoSizeGetsTheRowsAndLittleElse) {
  TempDir dir;
  std::string input;
  for (int line = 0; line < 200000; ++line) input += "word  \r\n";
  dir.write("in.txt", input);
  // The run's output passes through script into the file typescript; script's own log goes to
  // /dev/null.
  const std::string command = "cd '" + dir.path() + "' && script -q -c '" + KLAV +
                              " in.txt out.txt' /dev/null < /dev/null > typescript 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string typescript = dir.read("typescript");
  // 200000 progress rows of some 50 bytes would be about 10 MB; under 1 MiB leaves room for only a
  // small part of them.
  EXPECT_LT(typescript.size(), 1u << 20);
  const std::string shown = terminal_text(typescript);
  EXPECT_EQ(shown, BANNER + "\r\nProcessing IN.TXT into OUT.TXT......\r\n" +
                       "Processing line 200000 with length 6 into length 4\r\nEnd of program\r\n")
      << ::testing::PrintToString(shown);
}

}  // namespace
}  // namespace klav::testing
