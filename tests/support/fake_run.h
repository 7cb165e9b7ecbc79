// Runs the whole program on a FakePlatform and gathers what it left behind.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "control/program.h"
#include "files/file_names.h"
#include "files/text_file.h"
#include "test_support.h"
#include "fake_platform.h"

namespace klav::testing {

struct FakeRunResult {
  int exit_code = -1;
  FakeSignal signal = FakeSignal::none;  // the stop the run ended by, if it did
  FakeSignal stop_at_exit = FakeSignal::none;  // a stop left to the end of the process
  std::string console;  // standard output
};

inline FakeRunResult run_fake(FakePlatform& platform, std::size_t working_space = DEFAULT_WORKING_SPACE) {
  FakeRunResult result;
  try {
    run_program(platform, working_space);
  } catch (const FakeExit& exit) {
    result.exit_code = exit.code;
    result.signal = exit.signal;
    result.stop_at_exit = exit.stop_at_exit;
  }
  result.console = platform.standard_output;
  return result;
}

// What the records of files of these names in the fake's working directory
// claim of the working space.
inline std::size_t space_of_records(std::initializer_list<std::string_view> names) {
  FakePlatform platform;
  std::size_t space = 0;
  for (const std::string_view name : names) {
    space += file_record_space(resolve_file_name(name, {}, 'O', platform).normalised);
  }
  return space;
}

// The usual run, `klav in.txt out.txt` in the fake's working directory
// /work, before its input is added there.
inline FakePlatform in_out_run() {
  FakePlatform platform;
  platform.words = {"in.txt", "out.txt"};
  return platform;
}

// The two file records of the usual run (C:\WORK\IN.TXT, C:\WORK\OUT.TXT)
// take this much of the working space.
inline const std::size_t RECORDS = space_of_records({"IN.TXT", "OUT.TXT"});

// What the usual run wrote to out.txt; "<none>" when it made no such file.
inline std::string output_of(FakePlatform& platform) {
  return platform.exists("/work/out.txt") ? platform.file("/work/out.txt").data : "<none>";
}

struct FilterResult {
  FakeRunResult run;
  std::string output;  // as output_of
};

// The usual run on input as the disk file IN.TXT, which shape may change
// (reads in pieces, faults).
inline FilterResult filter_fake(const std::string& input, std::size_t working_space = DEFAULT_WORKING_SPACE,
                                const std::function<void(FakeFile&)>& shape = {}) {
  FakePlatform platform = in_out_run();
  FakeFile& file = platform.add_file("/work/IN.TXT", input);
  if (shape) shape(file);
  FilterResult result{run_fake(platform, working_space), ""};
  result.output = output_of(platform);
  return result;
}

}  // namespace klav::testing
