// The built klav on a real terminal (tmux): the screen it leaves, the
// cursor, the key prompt, and the terminal as found after every run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "klav_process.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

// The build defines KLAV_BINARY. Its path goes unquoted into the shell scripts below, so it must
// hold no blanks or shell characters.
const std::string KLAV = KLAV_BINARY;

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no session is started without
    // tmux.
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  // A new one for each test, as gtest builds a fixture object per test, so no output file of
  // another test is met.
  TempDir dir;
};

// The rows of the screen from the first, as many as given.
void expect_rows(TmuxSession& session, int first_row, const std::vector<std::string>& expected) {
  const std::vector<std::string> rows = session.rows();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // first_row counts from 1, the index from 0: first_row 17 with i = 8 reads rows[24], the last
    // of 25. The index is not checked, so the expected rows must fit on the screen.
    EXPECT_EQ(rows[static_cast<std::size_t>(first_row - 1) + i], expected[i]) << "row " << first_row + i << "\n"
                                                                             << session.screen();
  }
}

// Call this last: whole_screen_scrolls() prints 40 lines, which push off a 25-row screen what the
// run left there.
void expect_terminal_as_found(TmuxSession& session) {
  EXPECT_TRUE(session.settings_kept());
  EXPECT_TRUE(session.whole_screen_scrolls()) << session.screen();
}

TEST_F(Terminal, ANormalRunFromTheTopOfTheScreen) {
  dir.write("in.txt", "hello   \r\nworld  \r\n");
  // The printf stands in for a typed command line, so klav starts on row 2. Both progress lines
  // share row 6, where only the second, 7 into 5, is left.
  TmuxSession session(dir.path(), "printf '$ klav in.txt out.txt\\n'; " + KLAV + " in.txt out.txt");
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  expect_rows(session, 1,
              {"$ klav in.txt out.txt", "KLAV - Endblankfeger", "Cuts trailing blanks from every line of a text file", "",
               "Processing IN.TXT into OUT.TXT......", "Processing line 2 with length 7 into length 5", "End of program",
               ""});
  EXPECT_EQ(session.cursor(), std::make_pair(8, 1));
  EXPECT_EQ(dir.read("out.txt"), "hello\r\nworld\r\n");
  expect_terminal_as_found(session);
}

TEST_F(Terminal, ARunFromTheLastRowStartsDirectlyBelowTheCommand) {
  dir.write("in.txt", "x\r\n");
  // The 30 numbers fill the 25 rows, so the run has to scroll: its seven rows move the command
  // line from row 24 to row 17.
  TmuxSession session(dir.path(), "seq 1 30; printf '$ klav in.txt out.txt\\n'; " + KLAV + " in.txt out.txt");
  ASSERT_TRUE(session.wait_done());
  // The command line was on row 24 with the cursor on row 25 below it.
  expect_rows(session, 17,
              {"$ klav in.txt out.txt", "KLAV - Endblankfeger", "Cuts trailing blanks from every line of a text file", "",
               "Processing IN.TXT into OUT.TXT......", "Processing line 1 with length 1 into length 1", "End of program",
               "", ""});
  EXPECT_EQ(session.cursor(), std::make_pair(24, 1));
  expect_terminal_as_found(session);
}

TEST_F(Terminal, TheProgressLineIsRewrittenWithNoTraceOfALongerOne) {
  std::string input;
  // The ninth progress line takes 53 columns and the tenth only 46, so without clearing, seven old
  // characters would stay behind it.
  for (int i = 0; i < 9; ++i) input += std::string(12345, 'x') + "\r\n";
  input += "y\r\n";
  dir.write("in.txt", input);
  TmuxSession session(dir.path(), KLAV + " in.txt out.txt");
  ASSERT_TRUE(session.wait_done());
  expect_rows(session, 5, {"Processing line 10 with length 1 into length 1", "End of program"});
  expect_terminal_as_found(session);
}

TEST_F(Terminal, TheSyntaxMessageShowsItsGuillemets) {
  TmuxSession session(dir.path(), KLAV);
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  expect_rows(session, 1,
              {"KLAV - Endblankfeger", "Cuts trailing blanks from every line of a text file",
               "Syntax: KLAV \u00ABinput_file_name\u00BB \u00ABoutput_file_name\u00BB", ""});
  expect_terminal_as_found(session);
}

TEST_F(Terminal, AWiderTerminalShowsTheSame80Columns) {
  // The name has 79 characters: with the 11 of "Processing " it makes 90, too many for 80 columns
  // but not for 100. Equal screens therefore show that klav itself breaks at 80.
  const std::string name = std::string(75, 'n') + ".txt";
  dir.write(name, "x\r\n");
  std::vector<std::string> screens;
  for (int columns : {80, 100}) {
    TempDir run_dir;
    run_dir.write(name, "x\r\n");
    TmuxSession session(run_dir.path(), KLAV + " " + name + " o.txt", columns);
    ASSERT_TRUE(session.wait_done());
    // Taken before the scroll check below, whose lines would replace it.
    screens.push_back(session.screen());
    expect_terminal_as_found(session);
  }
  EXPECT_EQ(screens[0], screens[1]);
  // The name does not fit behind "Processing ": it starts a row of its own.
  EXPECT_NE(screens[1].find("Processing\n" + std::string(75, 'N') + ".TXT\n into O.TXT......\n"), std::string::npos)
      << screens[1];
}

TEST_F(Terminal, AMissingInputIsReportedAndTheKeyPromptWaitsForAKey) {
  TmuxSession session(dir.path(), KLAV + " missing.txt out.txt");
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5].substr(0, 55), "File not found in line 0 of module KLAV     at address ");
  // The 55 characters compared above and nine more for the address, whose value is left open.
  EXPECT_EQ(rows[5].size(), 64u);
  EXPECT_EQ(rows[6], "");
  EXPECT_EQ(rows[7], "Hit any key to return to system");
  // Keys typed within the short wait before the prompt's wait are thrown
  // away; a key after it ends the run.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Without this check, a prompt that ended by itself would pass too, since the exit code is 0
  // either way.
  EXPECT_EQ(session.exit_code(), "") << "still waiting";
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(session.cursor(), std::make_pair(9, 1));
  EXPECT_FALSE(dir.exists("out.txt"));
  expect_terminal_as_found(session);
}

TEST_F(Terminal, RowsScrolledOutOfTheWindowReachTheScrollback) {
  std::string input;
  for (int i = 1; i <= 60; ++i) input += "line " + std::to_string(i) + "\r\n";
  dir.write("in.txt", input);
  TmuxSession session(dir.path(), KLAV + " in.txt scrn:");
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  const std::vector<std::string> rows = session.rows();
  EXPECT_EQ(rows[24], "") << "the last row is outside the print window";
  EXPECT_NE(session.scrollback().find("line 1\n"), std::string::npos) << session.scrollback();
  expect_terminal_as_found(session);
}

TEST_F(Terminal, AResizeSetsThePrintWindowAgain) {
  TmuxSession session(dir.path(), "mkfifo in.fifo; (printf 'a\\r\\n'; sleep 2; printf 'bb\\r\\n') > in.fifo & " + KLAV +
                                      " in.fifo out.txt");
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 1 into length 1"));
  session.resize(80, 30);
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  const std::string screen = session.screen();
  EXPECT_NE(screen.find("Processing line 2 with length 2 into length 2\nEnd of program\n"), std::string::npos)
      << screen;
  EXPECT_TRUE(session.settings_kept());
  EXPECT_TRUE(session.whole_screen_scrolls()) << session.screen();
}

TEST_F(Terminal, TermLeavesTheTerminalAsFound) {
  // The sleep keeps the input from ending before the signal. wait hands on klav's own status,
  // which the shell gives as 128 + 15 = 143 after a SIGTERM.
  TmuxSession session(dir.path(), "mkfifo in.fifo; (printf 'a  \\r\\n'; sleep 30) > in.fifo & " + KLAV +
                                      " in.fifo out.txt & echo $! > klav.pid; wait $!");
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 3 into length 1"));
  const std::string pid = dir.read("klav.pid");
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "143");
  // The line finished before the signal is in the file, already cut from three characters to one.
  EXPECT_EQ(dir.read("out.txt"), "a\r\n");
  expect_terminal_as_found(session);
}

}  // namespace
}  // namespace klav::testing
