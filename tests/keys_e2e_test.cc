// The break and pause keys on a real terminal (tmux), the input a named
// pipe that the test feeds line by line; the key prompt on a terminal that
// the test holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "klav_process.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

const std::string KLAV = KLAV_BINARY;
const std::string BLANKS(10, ' ');

class KeysOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(input_.ok());
    session = std::make_unique<TmuxSession>(dir.path(), KLAV + " in.fifo out.txt");
  }
  void feed(const std::string& line) { ASSERT_TRUE(input_.feed(line)); }
  void end_input() { input_.close(); }
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

  TempDir dir;
  FedPipe input_{dir, "in.fifo"};
  std::unique_ptr<TmuxSession> session;
};

TEST_F(KeysOnATerminal, CtrlCBreaksBehindTheProgressText) {
  feed("one  \r\n");
  ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 5 into length 3"));
  session->send_keys({"C-c"});
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system"));
  EXPECT_EQ(session->rows()[4], "Processing line 1 with length 5 into length 3 " + BLANKS + "*Break*");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(session->exit_code(), "");
  session->send_keys({"x"});
  ASSERT_TRUE(session->wait_done());
  EXPECT_EQ(session->exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
  EXPECT_TRUE(session->settings_kept());
  EXPECT_TRUE(session->whole_screen_scrolls());
}

TEST_F(KeysOnATerminal, CtrlSHoldsTheRunUntilAnotherKey) {
  feed("one\r\n");
  ASSERT_TRUE(session->wait_for_text("Processing line 1 "));
  session->send_keys({"C-s"});
  settle();
  feed("two\r\nthree\r\n");
  settle();
  EXPECT_EQ(session->rows()[4], "Processing line 1 with length 3 into length 3") << "held";
  session->send_keys({"x"});
  ASSERT_TRUE(session->wait_for_text("Processing line 3 with length 5 into length 5"));
  end_input();
  ASSERT_TRUE(session->wait_done());
  EXPECT_EQ(session->exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_TRUE(session->settings_kept());
}

TEST_F(KeysOnATerminal, CtrlCWhilePausedOnlyEndsThePause) {
  feed("one\r\n");
  ASSERT_TRUE(session->wait_for_text("Processing line 1 "));
  session->send_keys({"C-s"});
  settle();
  session->send_keys({"C-c"});
  settle();
  feed("two\r\n");
  ASSERT_TRUE(session->wait_for_text("Processing line 2 "));
  end_input();
  ASSERT_TRUE(session->wait_done());
  EXPECT_EQ(session->exit_code(), "0");
  EXPECT_EQ(session->screen().find("*Break*"), std::string::npos);
  EXPECT_NE(session->screen().find("End of program"), std::string::npos);
  EXPECT_TRUE(session->settings_kept());
}

// The break on a disk file comes while no read waits; the key prompt after
// it must still wait for a key of its own.
TEST(KeysOnADiskFile, ThePromptAfterTheBreakWaitsForAKey) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxSession session(dir.path(), "yes \"$(printf 'some words  \\r')\" | head -c 400000000 > in.txt; " + KLAV +
                                      " in.txt out.txt; rm in.txt");
  ASSERT_TRUE(session.wait_for_text("Processing line", 20000));
  session.send_keys({"C-c"});
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(session.exit_code(), "") << "the prompt must wait";
  EXPECT_NE(session.screen().find("*Break*"), std::string::npos);
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_TRUE(session.settings_kept());
}

// Keys typed in the key prompt's first moment are thrown away: a key typed
// the moment the prompt shows leaves it waiting, the next key ends it.
TEST(KeyPrompt, AKeyTypedAsThePromptAppearsIsThrownAway) {
  TempDir dir;
  ProcessOptions options;
  options.on_terminal = true;
  KlavProcess run(dir.path(), {"missing.txt", "out.txt"}, options);
  ASSERT_TRUE(run.wait_for("Hit any key to return to system")) << ::testing::PrintToString(run.result().out);
  run.type("a");
  EXPECT_FALSE(run.wait_end(1000)) << "the key typed as the prompt appeared ended it";
  run.type("x");
  ASSERT_TRUE(run.wait_end());
  EXPECT_EQ(run.result().exit_code, 0);
}

// The console's terminal named as the input: what is typed is read, Enter
// ends a line, Ctrl+C still breaks; with standard input the terminal or
// not.
TEST(KeysAsInput, TheTerminalNamedAsTheInputIsReadRaw) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  for (const std::string& redirect : {std::string(), std::string(" < /dev/null")}) {
    TempDir dir;
    TmuxSession session(dir.path(), KLAV + " /dev/tty out.txt" + redirect);
    ASSERT_TRUE(session.wait_for_text("Processing /DEV/TTY into OUT.TXT......"));
    session.send_keys({"-l", "hello  "});
    session.send_keys({"Enter"});
    session.send_keys({"-l", "world"});
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Processing line 2 with length 5 into length 5")) << session.screen();
    session.send_keys({"C-c"});
    if (redirect.empty()) {
      ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
      // Keys typed in the prompt's first moment are thrown away.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      session.send_keys({"x"});
    }
    ASSERT_TRUE(session.wait_done()) << session.screen();
    EXPECT_EQ(session.exit_code(), "0");
    EXPECT_EQ(dir.read("out.txt"), "hello\r\nworld\r\n") << redirect;
    EXPECT_NE(session.screen().find("*Break*"), std::string::npos);
    EXPECT_TRUE(session.settings_kept());
  }
}

// Ctrl+Z in the middle of a run: the shell's prompt comes back and works,
// fg lets the run go on, which draws the console again and ends with every
// line.
TEST(JobControl, SuspendedAndResumed) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), "PS1='prompt> ' bash --norc --noprofile -i");
  ASSERT_TRUE(session.wait_for_text("prompt>"));
  session.send_keys({"-l", KLAV + " in.fifo out.txt"});
  session.send_keys({"Enter"});
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 5 into length 3"));
  session.send_keys({"C-z"});
  ASSERT_TRUE(session.wait_for_text("Stopped")) << session.screen();
  session.send_keys({"-l", "echo still-here"});
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_for_text("\nstill-here")) << session.screen();
  session.send_keys({"-l", "fg"});
  session.send_keys({"Enter"});
  ASSERT_TRUE(input.feed("two\r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 2 with length 3 into length 3")) << session.screen();
  input.close();
  ASSERT_TRUE(session.wait_for_text("End of program")) << session.screen();
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
  session.send_keys({"-l", "exit"});
  session.send_keys({"Enter"});
  ASSERT_TRUE(session.wait_done());
  EXPECT_TRUE(session.settings_kept());
}

// Ctrl+\ ends the run as SIGQUIT does: the output written, the terminal as
// found.
TEST(JobControl, TheQuitKeyEndsTheRun) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), KLAV + " in.fifo out.txt");
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 with length 5 into length 3"));
  session.send_keys({"C-\\"});
  ASSERT_TRUE(session.wait_done());
  input.close();
  EXPECT_EQ(session.exit_code(), "131");
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
  EXPECT_TRUE(session.settings_kept());
}

TEST(KeysLeftOver, GoBackToTheShellAtTheEnd) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), KLAV + " in.fifo out.txt; bash -c 'read -r -t 5 typed; echo \"[$typed]\" > typed'");
  ASSERT_TRUE(input.feed("one\r\n"));
  ASSERT_TRUE(session.wait_for_text("Processing line 1 "));
  session.send_keys({"-l", "hello"});
  session.send_keys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  input.close();
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(dir.read("typed"), "[hello]\n");
  EXPECT_EQ(session.screen().find("hello"), std::string::npos) << "not echoed during the run";
}

}  // namespace
}  // namespace klav::testing
