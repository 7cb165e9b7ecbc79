/*
 * Drives whole runs on the in-memory platform and judges their end from outside: the console text,
 * the log of key events, the files' data, the handles left open and how the process ended. The
 * setup picks the end: a missing input leads to the error report, a signal at the drained input to
 * a stop, a readable input to the normal end. The message texts and error sites are also checked
 * by themselves.
 */
#include "termination/run_end.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fake_run.h"
#include "termination/error.h"

namespace klav {
namespace {

using testing::announcement;
using testing::BANNER;
using testing::in_out_run;
using testing::KEY_PROMPT;
using testing::run_fake;

// The address is matched by its form alone: it comes from the source line that raised the error,
// so it moves when that file is edited.
const std::regex MISSING_INPUT_REPORT(
    "\r\nFile not found in line 0 of module KLAV     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

// No input file is added, so the run fails with error 53 once the names are announced, and the two
// flags alone decide about the key prompt.
FakePlatform missing_input(bool stdin_console, bool stdout_console) {
  FakePlatform platform = in_out_run();
  platform.stdin_console = stdin_console;
  platform.stdout_console = stdout_console;
  return platform;
}

TEST(FatalReport, TheKeyPromptOnlyWhenBothStreamsAreTheConsole) {
  struct Case {
    bool stdin_console, stdout_console, prompt;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                        Case{false, false, false}}) {
    FakePlatform platform = missing_input(c.stdin_console, c.stdout_console);
    const auto result = run_fake(platform);
    EXPECT_EQ(result.exit_code, 0);
    const std::string head = announcement("IN.TXT", "OUT.TXT");
    const std::string shown = testing::terminal_text(result.console);
    ASSERT_EQ(shown.substr(0, head.size()), head);
    std::string rest = shown.substr(head.size());
    if (c.prompt) {
      ASSERT_TRUE(rest.ends_with(KEY_PROMPT));
      // regex_match has to cover the whole text, so the prompt is cut off and the report stands
      // alone.
      rest.resize(rest.size() - KEY_PROMPT.size());
      // Wait, discard the keys typed ahead, then wait for one key.
      EXPECT_EQ(platform.events, "PDK");
    } else {
      EXPECT_EQ(platform.events, "");
    }
    EXPECT_TRUE(std::regex_match(rest, MISSING_INPUT_REPORT)) << ::testing::PrintToString(rest);
    EXPECT_FALSE(platform.exists("/work/OUT.TXT"));
  }
}

// Code 99 has no message, so the report is called directly. The fake platform's exit throws
// FakeExit, which is how control comes back from a function that never returns.
TEST(FatalReport, ACodeWithoutTextIsUnprintable) {
  FakePlatform platform;
  RunContext run(platform, choose_console);
  try {
    report_fatal_error(run, KlavError{99, ErrorSite{0x1A2B, 0x0227}});
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(platform.standard_output, "\r\nUnprintable error in line 0 of module KLAV     at address 1A2B:0227\r\n");
}

TEST(FatalReport, EveryMessageFitsOneRow) {
  // The fixed part takes 50 characters, so a message may have at most 29 for the line to stay
  // below 80. Codes without text are measured too, with "Unprintable error": 17 + 50 = 67.
  for (int code = 1; code <= 255; ++code) {
    const std::string line = std::string(error_message(code)) + " in line 0 of module KLAV     at address 0000:0000";
    EXPECT_LT(line.size(), 80u) << code;
  }
}

TEST(FatalReport, ASiteNamesTheSourceFileAndItsLine) {
  // The same file wherever it was built; the line as four hex digits.
  const ErrorSite here = ErrorSite::from("/build/one/src/files/text_file.cc", 0x227);
  const ErrorSite there = ErrorSite::from("/home/two/klav/src/files/text_file.cc", 0x228);
  const ErrorSite other = ErrorSite::from("/build/one/src/files/file_names.cc", 0x227);
  EXPECT_EQ(here.segment, there.segment);
  EXPECT_NE(here.segment, other.segment);
  EXPECT_TRUE(std::regex_match(here.text(), std::regex("[0-9A-F]{4}:0227")));
  // Position 4 is the colon, just after the four digits of the segment.
  EXPECT_EQ(there.text().substr(4), ":0228");
  EXPECT_EQ((ErrorSite{0xAB, 0x1C}.text()), "00AB:001C");
}

// Both streams are the console, so the missing prompt is due to the path taken: end_program clears
// the pending error and leaves without passing through abnormal_stop.
TEST(NormalEnd, NoPromptOnTheConsoleAndEveryFileClosed) {
  FakePlatform platform = in_out_run();
  platform.stdin_console = platform.stdout_console = true;
  platform.add_file("/work/IN.TXT", "a \r\n");
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(platform.events, "");
  EXPECT_TRUE(result.console.ends_with("\r\nEnd of program\r\n"));
  EXPECT_EQ(platform.open_handles(), 0);
  EXPECT_EQ(platform.file("/work/out.txt").data, "a\r\n");
}

TEST(SyntaxMessage, RingsTheBellAndTouchesNoFile) {
  FakePlatform platform;
  platform.words = {"in.txt"};
  platform.stdin_console = true;
  platform.add_file("/work/IN.TXT", "a \r\n");
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  // A hex escape takes in every hex digit that follows it, so a word placed right after \xAE must
  // not begin with a digit or a letter from a to f.
  EXPECT_EQ(result.console, BANNER + "Syntax: KLAV \xAEinput_file_name\xAF \xAEoutput_file_name\xAF\r\n\a");
  EXPECT_EQ(platform.events, "");
  EXPECT_EQ(platform.open_handles(), 0);
}

// The failed write comes to light only when end_program closes the files, after "End of program"
// is printed, and is reported. The close failure met while stopping is swallowed by
// close_files_quietly, so a second report at the end would break the match.
TEST(Stops, AFailedCloseAtTheStopIsNotReportedAgain) {
  FakePlatform platform = in_out_run();
  platform.add_file("/work/IN.TXT", "a\r\n");
  FakeFile& out = platform.add_file("/work/OUT.TXT");
  out.write_fault = Reason::access_denied;
  out.close_fault = Reason::io_error;
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  const std::regex one_report("[\\s\\S]*End of program\r\n\r\nPath/File access error in line 0 of module KLAV     "
                              "at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(result.console, one_report)) << ::testing::PrintToString(result.console);
  EXPECT_EQ(platform.open_handles(), 0);
}

// With both streams on the console an abnormal stop could prompt; stop_by_signal goes past that
// prompt but still closes the files, which is why the line already handled is in the output.
TEST(Stops, AStopSignalWritesTheOutputAndEndsByTheSignal) {
  for (FakeSignal signal : {FakeSignal::terminate, FakeSignal::hang_up, FakeSignal::quit}) {
    FakePlatform platform = in_out_run();
    platform.stdin_console = platform.stdout_console = true;
    platform.add_device("/work/IN.TXT", "one  \r\n").signal_when_drained = signal;
    const auto result = run_fake(platform);
    EXPECT_EQ(result.signal, signal);
    EXPECT_EQ(platform.file("/work/out.txt").data, "one\r\n");
    EXPECT_EQ(platform.events, "") << "no key prompt";
    EXPECT_EQ(platform.open_handles(), 0);
  }
}

// A stop signal that cuts the key prompt's wait short ends the prompt, its
// line ended and the terminal as found, and is left to the end of the
// process, which ends by it as by every stop the run did not act on.
TEST(Stops, AStopSignalAtTheKeyPromptIsLeftToTheEndOfTheProcess) {
  FakePlatform platform = missing_input(true, true);
  platform.at_key_wait = [&platform] { platform.deliver_signal(FakeSignal::hang_up); };
  const auto result = run_fake(platform);
  // The prompt ends in exit_process, not in end_by_stop, so the signal shows up as a stop found at
  // the exit.
  EXPECT_EQ(result.signal, FakeSignal::none);
  EXPECT_EQ(result.stop_at_exit, FakeSignal::hang_up);
  EXPECT_TRUE(testing::terminal_text(result.console).ends_with(KEY_PROMPT)) << ::testing::PrintToString(result.console);
  EXPECT_EQ(platform.events, "PDK");
  EXPECT_EQ(platform.terminal_restores, 1);
}

// Unlike the stop signals above, an interrupt is treated as the break key: the process exits with
// code 0 and the prompt is shown.
TEST(Stops, TheBreakSignalStopsWithBreakAndThePrompt) {
  FakePlatform platform = in_out_run();
  platform.stdin_console = platform.stdout_console = true;
  platform.add_device("/work/IN.TXT", "one  \r\n").signal_when_drained = FakeSignal::interrupt;
  const auto result = run_fake(platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.signal, FakeSignal::none);
  // "*Break*" goes on in the row of the progress line, with no line end between them.
  EXPECT_TRUE(testing::terminal_text(result.console).ends_with("into length 3           *Break*" + KEY_PROMPT))
      << ::testing::PrintToString(result.console);
  // Keys typed ahead go at the break, and again before the prompt's wait.
  EXPECT_EQ(platform.events, "DPDK");
  EXPECT_EQ(platform.file("/work/out.txt").data, "one\r\n");
}

}  // namespace
}  // namespace klav
