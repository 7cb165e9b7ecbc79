// The run under job control on the in-memory platform: a suspension asked
// for and called off, made while paused and at the key prompt, refused
// where no shell could resume the run; going on after no stop; a
// keyboard that goes away; the cursor left below the console's text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fake_run.h"
#include "termination/break_keys.h"

namespace klav {
namespace {

using testing::run_fake;

const std::string CTRL_S = "\x13";

// A run on a screen that says where its cursor is, the keyboard watched,
// its input a device that delivers one byte a read.
FakePlatform screen_run(const std::string& input) {
  FakePlatform platform;
  platform.words = {"in.txt", "out.txt"};
  platform.stdin_console = true;
  platform.stdout_console = true;
  platform.terminal_state = TerminalState::ready;
  platform.terminal = TerminalInfo{25, 80, 1, 1};
  platform.add_device("/work/IN.TXT", input);
  return platform;
}

const std::string INPUT = "one  \r\ntwo\r\n";
const std::string OUTPUT = "one\r\ntwo\r\n";

TEST(RunUnderJobControl, SignalsThatLeaveTheRunGoingOnAsItWas) {
  struct Case {
    const char* what;
    FakeSignal first;
    FakeSignal then;
    bool suspendable;
  };
  for (const Case& c :
       {Case{"the signal to go on, after no stop", FakeSignal::resume, FakeSignal::none, true},
        Case{"a suspend signal called off by the signal to go on", FakeSignal::suspend, FakeSignal::resume, true},
        Case{"a suspend signal where no shell could resume the run", FakeSignal::suspend, FakeSignal::none, false}}) {
    FakePlatform platform = screen_run(INPUT);
    platform.suspendable = c.suspendable;
    platform.file("/work/IN.TXT").signal_when_drained = c.first;
    platform.file("/work/IN.TXT").then_signal = c.then;
    const auto result = run_fake(platform);
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(platform.suspensions, 0) << c.what;
    EXPECT_EQ(platform.terminals_opened, 1) << c.what << ": the console chosen once";
    EXPECT_EQ(platform.file("/work/out.txt").data, OUTPUT) << c.what;
  }
}

TEST(RunUnderJobControl, TheSuspendSignalWhilePausedStopsAtOnceAndThePauseHoldsAfter) {
  FakePlatform platform = screen_run(INPUT);
  platform.keys_at_start = {CTRL_S};
  platform.keys_while_paused = {"", "", "", "x"};
  int suspended_by_moment_3 = -1;
  platform.while_paused = [&platform, &suspended_by_moment_3] {
    if (platform.moments_waited == 1) platform.deliver_signal(FakeSignal::suspend);
    if (platform.moments_waited == 3) suspended_by_moment_3 = platform.suspensions;
  };
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(suspended_by_moment_3, 1);
  EXPECT_EQ(platform.moments_waited, 4) << "held until the key";
  EXPECT_EQ(platform.file("/work/out.txt").data, OUTPUT);
}

TEST(RunUnderJobControl, AKeyboardThatIsGoneEndsThePause) {
  FakePlatform platform = screen_run(INPUT);
  platform.keys_at_start = {CTRL_S};
  platform.keys_while_paused = {"", "", "", "", "x"};
  platform.while_paused = [&platform] {
    if (platform.moments_waited == 2) platform.lose_keyboard();
  };
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(platform.moments_waited, 2);
  EXPECT_EQ(platform.file("/work/out.txt").data, OUTPUT);
}

// Stopped and let go on, a run whose console is a stream (a file here)
// goes on from the column its stream stood in: the fit rule breaks its
// progress lines where it would have without the stop, at every moment.
TEST(RunUnderJobControl, AStreamConsoleKeepsItsColumnAcrossAStop) {
  std::string input;
  for (int line = 1; line <= 40; ++line) input += std::string(static_cast<std::size_t>(line * 7 % 23), 'x') + "  \r\n";
  const auto run = [&input](int stop_after_read) {
    FakePlatform platform;
    platform.words = {"in.txt", "out.txt"};
    FakeFile& file = platform.add_file("/work/IN.TXT", input);
    file.max_read = 16;
    if (stop_after_read > 0) file.signals_after_read[stop_after_read] = FakeSignal::suspend;
    const auto result = run_fake(platform);
    EXPECT_EQ(platform.suspensions, stop_after_read > 0 ? 1 : 0);
    return result.console;
  };
  const std::string unstopped = run(0);
  for (int read = 1; read * 16 < static_cast<int>(input.size()); read += 3) {
    EXPECT_EQ(run(read), unstopped) << "stopped after read " << read;
  }
}

// Suspended at the key prompt, the process stops; after it the prompt
// waits for a key again.
TEST(RunUnderJobControl, TheSuspendSignalAtTheKeyPromptStopsAndThePromptWaitsAgain) {
  FakePlatform platform = screen_run(INPUT);
  platform.words = {"missing.txt", "out.txt"};
  platform.at_key_wait = [&platform] {
    if (platform.suspensions == 0) platform.deliver_signal(FakeSignal::suspend);
  };
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(platform.events, "PDKSK");
  EXPECT_EQ(platform.terminals_opened, 2);
}

// A suspension that the signal to go on calls off before it is made, at the key
// prompt: no stop, and the prompt still waits for its key.
TEST(RunUnderJobControl, ASuspensionCalledOffAtTheKeyPromptLeavesThePromptWaiting) {
  FakePlatform platform = screen_run(INPUT);
  platform.words = {"missing.txt", "out.txt"};
  bool delivered = false;
  platform.at_key_wait = [&platform, &delivered] {
    if (std::exchange(delivered, true)) return;
    platform.deliver_signal(FakeSignal::suspend);
    platform.deliver_signal(FakeSignal::resume);
  };
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(platform.events, "PDKK");
  EXPECT_EQ(platform.suspensions, 0);
}

// Every end leaves the cursor at the start of a line of its own, where the
// shell's words ("Quit") and its prompt begin.
TEST(RunUnderJobControl, EveryEndLeavesTheCursorBelowTheConsolesText) {
  struct Case {
    const char* what;
    FakeSignal signal;
    FakeSignal ended_by;
  };
  for (const Case& c : {Case{"a stop by the quit signal", FakeSignal::quit, FakeSignal::quit},
                        Case{"a break without the key prompt", FakeSignal::interrupt, FakeSignal::none}}) {
    FakePlatform platform;
    platform.words = {"in.txt", "out.txt"};
    platform.stdout_console = true;
    platform.terminal_state = TerminalState::no_answer;  // the line console
    platform.terminal = TerminalInfo{25, 80, 1, 1};
    platform.add_device("/work/IN.TXT", INPUT);
    platform.file("/work/IN.TXT").signal_when_drained = c.signal;
    const auto result = run_fake(platform);
    EXPECT_EQ(result.signal, c.ended_by) << c.what;
    const std::string text = testing::terminal_text(result.console);
    EXPECT_TRUE(text.ends_with("\r\n")) << c.what << ": " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace klav
