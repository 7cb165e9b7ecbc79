#include "control/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run.h"
#include "files/text_file.h"
#include "test_support.h"

namespace klav {
namespace {

using testing::filter_fake;
using testing::output_of;
using testing::run_fake;

const std::string CTRL_C = "\x03";
const std::string CTRL_P = "\x10";

// Lines of every length up to a few hundred bytes, some ending in blanks:
// their output fills several write-outs.
std::string many_lines(std::size_t bytes) {
  std::string all;
  std::uint32_t state = 777;
  while (all.size() < bytes) {
    state = state * 1103515245 + 12345;
    const std::uint32_t length = (state >> 8) % 300;
    all += std::string(length, static_cast<char>('a' + length % 26));
    all += std::string((state >> 20) % 4, ' ');
    all += "\r\n";
  }
  return all;
}

struct WriteFault {
  const char* name;
  std::size_t capacity;  // the disk is full from here on
  Reason reason;         // and the writes fail so from fault_at on
  std::size_t fault_at;
};

struct Moment {
  const char* name;
  int after_read;          // Ctrl+C, or the signal, once this read delivered (0: none)
  FakeSignal signal;       // none: Ctrl+C
  std::size_t read_fault;  // a read fails from this byte of the input on (0: none)
};

struct Seen {
  testing::FakeRunResult run;
  std::string output;
  int writes_beside = 0;
};

// The run set up on platform, with every write-out made at once where
// asked: the printer copy on from the start, with which the console cannot
// mark where it stands.
Seen run_seen(FakePlatform& platform, bool at_once) {
  if (at_once) {
    platform.add_device("/dev/lp0");
    platform.keys_at_start = {CTRL_P};
  }
  Seen seen;
  seen.run = run_fake(platform);
  seen.output = output_of(platform);
  seen.writes_beside = platform.writes_beside;
  return seen;
}

// A write-out may go on beside the run, its failure found only at the next
// write-out, print to the console, key, read or end. Wherever that is, the
// run must end as it does where every write-out is made at once (here:
// while the printer copy is on, with which the console cannot mark where it
// stands): the same report after the same progress, the same bytes in the
// file, the key or the read fault that came later never acted on.
TEST(WritesBeside, AFailureFoundLateEndsTheRunAsAtItsWriteOut) {
  constexpr std::size_t BLOCK = DISK_WRITE_BLOCK;
  constexpr std::size_t READ = 64 * 1024;
  // A line of many reads in the middle, which a key may come in.
  const std::string head = many_lines(2 * BLOCK + 40000);
  const std::string input = head + std::string(40 * READ, 'L') + "\r\n" + many_lines(2 * BLOCK);
  const int in_the_long_line = static_cast<int>((head.size() + 20 * READ) / READ) + 1;
  const std::size_t whole = testing::filter_fake(input).output.size();
  const std::vector<WriteFault> faults = {
      {"no fault", static_cast<std::size_t>(-1), Reason::ok, 0},
      {"full at once", 0, Reason::ok, 0},
      {"full in the first block", 1000, Reason::ok, 0},
      {"full at the first block's end", BLOCK, Reason::ok, 0},
      {"full just behind it", BLOCK + 1, Reason::ok, 0},
      {"full in the third block", 2 * BLOCK + 5000, Reason::ok, 0},
      {"full at the output's last byte", whole - 1, Reason::ok, 0},
      {"full at the start of the last write-out", whole / BLOCK * BLOCK + 10, Reason::ok, 0},
      {"device error at the second block", static_cast<std::size_t>(-1), Reason::io_error, BLOCK},
      {"refused in the third block", static_cast<std::size_t>(-1), Reason::access_denied, 2 * BLOCK + 7},
  };
  const std::vector<Moment> moments = {
      {"nothing else", 0, FakeSignal::none, 0},
      {"a break after read 5", 5, FakeSignal::none, 0},
      {"a break in the long line", in_the_long_line, FakeSignal::none, 0},
      {"a stop signal after read 9", 9, FakeSignal::terminate, 0},
      {"a stop signal in the long line", in_the_long_line, FakeSignal::terminate, 0},
      {"a read fault after the second write-out", 0, FakeSignal::none, 2 * BLOCK + 8000},
      {"a read fault in the long line", 0, FakeSignal::none, head.size() + 3 * READ},
  };
  for (const WriteFault& fault : faults) {
    for (const Moment& moment : moments) {
      const auto run = [&](bool at_once) {
        FakePlatform platform = testing::in_out_run();
        platform.stdin_console = true;
        FakeFile& in = platform.add_file("/work/IN.TXT", input);
        in.max_read = READ;
        if (moment.after_read > 0 && moment.signal == FakeSignal::none) in.keys_after_read = {{moment.after_read, CTRL_C}};
        if (moment.after_read > 0 && moment.signal != FakeSignal::none) in.signals_after_read = {{moment.after_read, moment.signal}};
        if (moment.read_fault > 0) {
          in.read_fault = Reason::io_error;
          in.read_fault_at = moment.read_fault;
        }
        FakeFile& out = platform.add_file("/work/OUT.TXT");
        out.capacity = fault.capacity;
        out.write_fault = fault.reason;
        out.write_fault_at = fault.fault_at;
        return run_seen(platform, at_once);
      };
      const Seen beside = run(false);
      const Seen at_once = run(true);
      const std::string what = std::string(fault.name) + ", " + moment.name;
      EXPECT_EQ(at_once.writes_beside, 0) << what;
      EXPECT_GT(beside.writes_beside, 0) << what;
      EXPECT_EQ(beside.run.exit_code, at_once.run.exit_code) << what;
      EXPECT_EQ(beside.run.signal, at_once.run.signal) << what;
      EXPECT_EQ(beside.output, at_once.output) << what;
      EXPECT_EQ(beside.run.console, at_once.run.console) << what;
    }
  }
}

// Read from a device whose every read waits for its data, the console is
// shown before each wait: a write-out that failed beside the run is found
// there, before anything the lines after it printed is shown.
TEST(WritesBeside, AFailureFoundInTheReadOfADeviceEndsTheRun) {
  const std::string input = many_lines(DISK_WRITE_BLOCK + 30000);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{1000}, DISK_WRITE_BLOCK}) {
    const auto run = [&](bool at_once) {
      FakePlatform platform = testing::in_out_run();
      platform.stdin_console = true;
      platform.add_device("/work/IN.TXT", input, FileKind::char_device).waits = true;
      platform.add_file("/work/OUT.TXT").capacity = capacity;
      return run_seen(platform, at_once);
    };
    const Seen beside = run(false);
    const Seen at_once = run(true);
    EXPECT_GT(beside.writes_beside, 0) << capacity;
    EXPECT_EQ(beside.output, at_once.output) << capacity;
    EXPECT_EQ(beside.run.console, at_once.run.console) << capacity;
    EXPECT_TRUE(testing::ends_with_report(beside.run.console, "Disk full")) << capacity;
  }
}

// The output is a pipe whose reader takes the first part of it, then
// nothing for a while. A suspension while a write waits goes on where the
// write left off, without a byte twice or lost; a break or a stop signal
// ends the run there, and its close does not wait for the reader (the
// fake fails a wait that nothing would end).
TEST(WaitingWrites, ARequestWhileAWriteWaitsIsActedOnWhereItLeftOff) {
  struct Case {
    const char* what;
    FakeSignal signal;
    bool whole;           // the reader takes the rest afterwards, else nothing more
    FakeSignal ended_by;  // the run's end: the signal, none for exit 0
  };
  const std::string input = many_lines(3 * DISK_WRITE_BLOCK);
  const std::string expected = filter_fake(input).output;
  const std::size_t taken = DISK_WRITE_BLOCK + 1000;
  ASSERT_GT(expected.size(), taken + DISK_WRITE_BLOCK);
  for (const Case& c : {Case{"suspended", FakeSignal::suspend, true, FakeSignal::none},
                        Case{"broken", FakeSignal::interrupt, false, FakeSignal::none},
                        Case{"stopped", FakeSignal::terminate, false, FakeSignal::terminate}}) {
    FakePlatform platform = testing::in_out_run();
    platform.add_file("/work/IN.TXT", input);
    FakeFile& pipe = platform.add_file("/work/OUT.TXT");
    pipe.kind = FileKind::other;
    pipe.reader_takes = taken;
    pipe.signal_when_waiting = c.signal;
    if (!c.whole) pipe.takes_after_signal = 0;
    const auto run = run_fake(platform);
    EXPECT_EQ(run.signal, c.ended_by) << c.what;
    if (c.ended_by == FakeSignal::none) {
      EXPECT_EQ(run.exit_code, 0) << c.what;
    }
    EXPECT_GT(pipe.waits_for_reader, 0) << c.what;
    if (c.whole) {
      EXPECT_EQ(platform.suspensions, 1) << c.what;
      EXPECT_TRUE(pipe.data == expected) << c.what << ": " << pipe.data.size() << " bytes of " << expected.size();
      EXPECT_TRUE(run.console.ends_with("End of program\r\n")) << c.what;
    } else {
      EXPECT_TRUE(pipe.data == expected.substr(0, taken)) << c.what << ": " << pipe.data.size() << " bytes";
    }
    if (c.signal == FakeSignal::interrupt) {
      EXPECT_TRUE(run.console.ends_with("*Break*")) << c.what;
    }
  }
}

}  // namespace
}  // namespace klav
