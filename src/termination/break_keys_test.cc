#include "termination/break_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_run.h"
#include "filter/recovery.h"

namespace klav {
namespace {

using testing::announcement;
using testing::BANNER;
using testing::KEY_PROMPT;
using testing::output_of;
using testing::run_fake;

const std::string CTRL_C = "\x03";
const std::string CTRL_S = "\x13";
const std::string CTRL_P = "\x10";

// A run on the console, its input a device that delivers one byte a read.
FakePlatform console_run(const std::string& input) {
  FakePlatform platform = testing::in_out_run();
  platform.stdin_console = true;
  platform.add_device("/work/IN.TXT", input);
  return platform;
}

TEST(BreakKey, WhileTheCommandLineIsSplit) {
  FakePlatform platform = console_run("one\r\n");
  platform.words = {};
  platform.keys_at_start = {CTRL_C};
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  // The break comes before the driver looks at the missing names.
  EXPECT_EQ(result.console, BANNER + "*Break*");
  EXPECT_FALSE(platform.exists("/work/out.txt"));
}

TEST(BreakKey, DuringTheLineLoopAfterTheLinesHandled) {
  FakePlatform platform = console_run("one  \r\ntwo\r\nthree\r\n");
  // Read 8 delivers the "t" of "two": the read of line 2 is woken.
  platform.file("/work/IN.TXT").keys_after_read = {{8, CTRL_C}};
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, announcement("IN.TXT", "OUT.TXT") + "Processing line 1 with length 5 into length 3 " +
                                std::string(10, ' ') + "*Break*");
  EXPECT_EQ(output_of(platform), "one\r\n");
}

TEST(BreakKey, BeforeTheRecoveryWritesItsMarker) {
  FakePlatform platform = testing::in_out_run();
  platform.stdin_console = true;
  FakeFile& in = platform.add_file("/work/IN.TXT", "a\r\n" + std::string(40000, 'x') + "\r\n");
  in.max_read = 3;
  // Read 10966 delivers the byte that fills the 129th block of the long
  // line: error 5 follows with no further read.
  in.keys_after_read = {{10966, CTRL_C}};
  const auto result = run_fake(platform);
  EXPECT_NE(result.console.find("into length 1           *Break*"), std::string::npos)
      << ::testing::PrintToString(result.console);
  EXPECT_EQ(output_of(platform), "a\r\n") << "no marker";
}

TEST(BreakKey, WithBothStreamsOnTheConsoleThePromptFollows) {
  FakePlatform platform = console_run("one\r\ntwo\r\n");
  platform.stdout_console = true;
  platform.file("/work/IN.TXT").keys_after_read = {{6, CTRL_C}};
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(testing::terminal_text(result.console).ends_with("*Break*" + KEY_PROMPT))
      << ::testing::PrintToString(result.console);
  // Keys typed ahead go at the break and again before the prompt's wait.
  EXPECT_EQ(platform.events, "DPDK");
  EXPECT_EQ(platform.terminal_restores, 1);
}

TEST(PauseKey, HoldsTheRunUntilAnotherKey) {
  for (const std::string& pause : {CTRL_S, std::string("\x1B[P")}) {
    FakePlatform platform = console_run("one\r\ntwo\r\n");
    platform.file("/work/IN.TXT").keys_after_read = {{2, pause}};
    // The pause key again changes nothing; "q" ends the pause and is gone.
    platform.keys_while_paused = {pause, "", pause, "q"};
    const auto result = run_fake(platform);
    EXPECT_TRUE(result.console.ends_with("\r\nEnd of program\r\n"));
    EXPECT_EQ(platform.moments_waited, 4);
    EXPECT_EQ(output_of(platform), "one\r\ntwo\r\n");
    EXPECT_TRUE(platform.kept_keys.empty() && platform.given_back.empty()) << "the key that ends the pause is gone";
  }
}

TEST(PauseKey, ABreakDuringThePauseOnlyEndsThePause) {
  FakePlatform platform = console_run("one\r\ntwo\r\nthree\r\n");
  platform.file("/work/IN.TXT").keys_after_read = {{2, CTRL_S}, {9, CTRL_C}};
  platform.keys_while_paused = {"", CTRL_C};
  const auto result = run_fake(platform);
  EXPECT_EQ(platform.moments_waited, 2);
  // The second Ctrl+C, during the read of line 2, ends the run.
  EXPECT_TRUE(result.console.ends_with("*Break*")) << ::testing::PrintToString(result.console);
  EXPECT_EQ(output_of(platform), "one\r\n");
}

TEST(Keys, OtherKeysAreKeptInOrderAndGivenBackAtTheEnd) {
  FakePlatform platform = console_run("one\r\ntwo\r\n");
  platform.file("/work/IN.TXT").keys_after_read = {{1, "a"}, {3, "\x1B[A"}, {5, "\xC3\xA4"}, {7, "b"}};
  const auto result = run_fake(platform);
  EXPECT_TRUE(result.console.ends_with("\r\nEnd of program\r\n"));
  EXPECT_EQ(platform.given_back, (std::vector<std::string>{"a", "\x1B[A", "\xC3\xA4", "b"}));
}

TEST(Keys, ThePrinterCopyTakesWhatTheConsoleShows) {
  FakePlatform platform = console_run("one\r\ntwo\r\n");
  platform.add_device("/dev/lp0");
  platform.keys_at_start = {CTRL_P};
  platform.file("/work/IN.TXT").keys_after_read = {{5, CTRL_P}};
  const auto result = run_fake(platform);
  const std::string printed = platform.file("/dev/lp0").data;
  // On from the command line to the read of line 1's end.
  EXPECT_EQ(printed, "\r\nProcessing IN.TXT into OUT.TXT......\r\n");
  // Ctrl+P is the program's own key: never given back to the shell.
  EXPECT_EQ(platform.given_back, std::vector<std::string>{});
}

// A printer that cannot be opened, or fails a write, switches the copy off
// at its first byte: the run tries the printer once, and again only once
// Ctrl+P has switched the copy on again.
TEST(Keys, ThePrinterCopySwitchesItselfOffWithoutAPrinter) {
  for (const bool opens : {false, true}) {
    FakePlatform platform = console_run("one\r\ntwo\r\nthree\r\n");
    FakeFile& printer = platform.add_device("/dev/lp0");
    (opens ? printer.write_fault : printer.open_fault) = Reason::access_denied;
    platform.keys_at_start = {CTRL_P};
    platform.file("/work/IN.TXT").keys_after_read = {{8, CTRL_P}};
    const auto result = run_fake(platform);
    EXPECT_TRUE(result.console.ends_with("\r\nEnd of program\r\n")) << opens;
    EXPECT_EQ(printer.opens, 2) << opens;
    EXPECT_EQ(platform.open_handles(), 0) << opens;
  }
}

// A suspend stops the process with the console left to the shell, and the
// run goes on after it as if nothing had happened; on the console the
// terminal is chosen again.
TEST(Keys, ASuspendStopsTheRunAndItGoesOn) {
  for (const bool on_console : {false, true}) {
    FakePlatform platform = console_run("one  \r\ntwo\r\n");
    platform.stdout_console = on_console;
    platform.terminal_state = TerminalState::ready;
    platform.terminal = TerminalInfo{25, 80, 1, 1};
    platform.file("/work/IN.TXT").keys_after_read = {};
    platform.file("/work/IN.TXT").signal_when_drained = FakeSignal::suspend;
    const auto result = run_fake(platform);
    EXPECT_EQ(result.signal, FakeSignal::none);
    EXPECT_EQ(platform.suspensions, 1);
    EXPECT_EQ(output_of(platform), "one\r\ntwo\r\n");
    EXPECT_EQ(platform.terminals_opened, on_console ? 2 : 0);
    EXPECT_NE(testing::terminal_text(result.console).find("End of program"), std::string::npos);
  }
}

TEST(Keys, EveryRunStartsWithNoRequest) {
  // A run that ends by a stop signal with the printer copy on leaves
  // neither to the next run in the same process.
  FakePlatform first = console_run("one\r\n");
  first.add_device("/dev/lp0");
  first.keys_at_start = {CTRL_P};
  first.file("/work/IN.TXT").signal_when_drained = FakeSignal::terminate;
  ASSERT_EQ(run_fake(first).signal, FakeSignal::terminate);
  ASSERT_FALSE(first.file("/dev/lp0").data.empty());

  FakePlatform second = console_run("one\r\n");
  second.add_device("/dev/lp0");
  const auto result = run_fake(second);
  EXPECT_TRUE(result.console.ends_with("\r\nEnd of program\r\n")) << ::testing::PrintToString(result.console);
  EXPECT_EQ(second.file("/dev/lp0").data, "");
  EXPECT_EQ(second.moments_waited, 0);
}

}  // namespace
}  // namespace klav
