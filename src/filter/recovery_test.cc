#include "filter/recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_run.h"
#include "test_support.h"

namespace klav {
namespace {

using testing::filter_fake;
using testing::in_out_run;
using testing::RECORDS;
using testing::run_fake;

const std::string MARKER(LOST_PART_MARKER);

// The two file records (C:\WORK\IN.TXT, C:\WORK\OUT.TXT) take this much of
// the working space; SPACE leaves 4000 bytes beside them. With the line "a"
// held, the longest line C that can be read is then 2039 bytes (7 gather
// chunks and 254 bytes: the last join needs 1785 + 2039); a longer line
// fails at the join of chunk 9 (2040 + 2295) after 2295 bytes, and a line
// of 8 full chunks and more fails at its last join (2040 + its length) with
// its line end consumed.
const std::size_t SPACE = RECORDS + 4000;

std::string numbered(std::size_t length) {
  std::string text;
  while (text.size() < length) text += std::to_string(text.size() % 10);
  return text;
}

bool ends_normally(const testing::FakeRunResult& run) {
  return run.exit_code == 0 && run.console.ends_with("\r\nEnd of program\r\n");
}

struct RecoveryCase {
  const char* what;
  std::string input;
  std::string output;
};

TEST(Recovery, TheLostPartMarkerTakesThePlaceOfWhatDidNotFit) {
  const std::string long_line = numbered(2039 + 1000);
  const std::string longer = numbered(6000);
  const std::vector<RecoveryCase> cases = {
      {"the longest line", "a\r\n" + numbered(2039) + "\r\nb\r\n", "a\r\n" + numbered(2039) + "\r\nb\r\n"},
      {"C + 1000", "a\r\n" + long_line + "\r\nb\r\n", "a\r\n" + MARKER + long_line.substr(2295) + "\r\nb\r\n"},
      {"longer than 2 C", "a\r\n" + longer + "\r\nb\r\n", "a\r\n" + MARKER + MARKER + longer.substr(4590) + "\r\nb\r\n"},
      {"fails at the line end", "a\r\n" + numbered(2100) + "\r\nb   \r\nc\r\n", "a\r\n" + MARKER + "b\r\nc\r\n"},
      {"nothing left at the end", "a\r\n" + numbered(2100), "a\r\n" + MARKER},
      {"only an end byte left", "a\r\n" + numbered(2100) + "\x1A", "a\r\n" + MARKER},
      {"the rest is empty", "a\r\n" + std::string(2295, 'x') + "\r\nb\r\n", "a\r\n" + MARKER + "\r\nb\r\n"},
      {"the rest is blanks", "a\r\n" + std::string(2295, 'x') + "    \r\nb\r\n", "a\r\n" + MARKER + "\r\nb\r\n"},
  };
  for (const RecoveryCase& c : cases) {
    const auto result = filter_fake(c.input, SPACE);
    EXPECT_TRUE(ends_normally(result.run)) << c.what << ::testing::PrintToString(result.run.console);
    EXPECT_EQ(result.output, c.output) << c.what;
  }
}

TEST(Recovery, TheLineCountsOnceWithTheLengthsOfWhatWasDelivered) {
  const auto result = filter_fake("a\r\n" + std::string(2295, 'x') + "ab  \r\n", SPACE);
  EXPECT_NE(result.run.console.find("Processing line 2 \r\nwith length 4 into length 2 "), std::string::npos)
      << ::testing::PrintToString(result.run.console);
  EXPECT_EQ(result.run.console.find("Processing line 3"), std::string::npos);
}

TEST(Recovery, NoProgressTextForALineLostAtTheEnd) {
  const auto result = filter_fake("a\r\n" + numbered(2100), SPACE);
  EXPECT_EQ(result.run.console.find("Processing line 2"), std::string::npos);
}

TEST(Recovery, WithTheDefaultSpaceTheLengthLimitBinds) {
  const std::vector<RecoveryCase> cases = {
      {"32767", "a\r\n" + std::string(32767, 'x') + "\r\nb\r\n", "a\r\n" + MARKER + "b\r\n"},
      {"32895", "a\r\n" + std::string(32895, 'x') + "\r\nb\r\n", "a\r\n" + MARKER + "\r\nb\r\n"},
      {"100000", "a\r\n" + numbered(100000) + "\r\n",
       "a\r\n" + MARKER + MARKER + MARKER + numbered(100000).substr(3 * 32895) + "\r\n"},
  };
  for (const RecoveryCase& c : cases) {
    const auto result = filter_fake(c.input);
    EXPECT_TRUE(ends_normally(result.run)) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
  }
}

using testing::ends_with_report;

TEST(Recovery, AReadErrorDuringTheRecoveryIsFatal) {
  const auto result = filter_fake("a\r\n" + numbered(6000) + "\r\n", SPACE, [](FakeFile& in) {
    in.max_read = 1000;
    in.read_fault = Reason::access_denied;
    in.read_fault_at = 3000;
  });
  // The second attempt fails in its read (trapped), the test for the end
  // of the input after its marker fails too (not trapped).
  EXPECT_TRUE(ends_with_report(result.run.console, "Path/File access error"))
      << ::testing::PrintToString(result.run.console);
  EXPECT_EQ(result.output, "a\r\n" + MARKER + MARKER);
}

// The output's first write block ends inside the marker of a line lost
// whole, and the disk is full ten bytes into the marker: the write made
// while the marker is written fails, and the run ends there.
TEST(Recovery, DiskFullWhileTheMarkerIsWrittenIsFatal) {
  const std::size_t before_marker = DISK_WRITE_BLOCK - MARKER.size() / 2;
  std::string lines;  // no blanks to cut: the output is the same
  while (lines.size() + 1000 < before_marker) lines += std::string(998, 'p') + "\r\n";
  lines += std::string(before_marker - lines.size() - 2, 'q') + "\r\n";
  FakePlatform platform = in_out_run();
  platform.add_file("/work/IN.TXT", lines + std::string(MAX_LINE + 1, 's') + "\r\nt\r\n");
  platform.add_file("/work/OUT.TXT").capacity = before_marker + 10;
  const auto run = run_fake(platform);
  EXPECT_TRUE(ends_with_report(run.console, "Disk full")) << ::testing::PrintToString(run.console.substr(0, 200));
  EXPECT_EQ(run.console.find("End of program"), std::string::npos) << "the run went on behind the marker";
  EXPECT_EQ(platform.file("/work/OUT.TXT").data, lines + MARKER.substr(0, 10));
  EXPECT_EQ(platform.open_handles(), 0);
}

TEST(Recovery, AttemptsThatMakeNoProgressEndInTheReport) {
  FakePlatform platform;
  platform.add_file("/work/IN.TXT", "more\r\n");
  RunContext run(platform, choose_console);
  run.files.open_file("I", INPUT_FILE, "IN.TXT");
  run.files.open_file("O", OUTPUT_FILE, "OUT.TXT");
  Recovery recovery;
  const KlavError error{DEVICE_IO_ERROR, ErrorSite{1, 2}};
  EXPECT_TRUE(recovery.recover(run, error, false));
  EXPECT_TRUE(recovery.recover(run, error, false));
  // Progress in between starts the count again.
  EXPECT_TRUE(recovery.recover(run, error, true));
  EXPECT_TRUE(recovery.recover(run, error, false));
  EXPECT_TRUE(recovery.recover(run, error, false));
  try {
    recovery.recover(run, error, false);
    ADD_FAILURE() << "the third stalled attempt must end the run";
  } catch (const FakeExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(platform.standard_output, "\r\nDevice I/O error in line 0 of module KLAV     at address 0001:0002\r\n");
  std::string markers;
  for (int i = 0; i < 5; ++i) markers += MARKER;
  EXPECT_EQ(platform.file("/work/OUT.TXT").data, markers);
}

}  // namespace
}  // namespace klav
