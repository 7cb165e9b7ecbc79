// Runs the whole program on a FakePlatform and gathers what it left behind.
#pragma once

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
  int signal = 0;
  std::string console;  // standard output
};

inline FakeRunResult run_fake(FakePlatform& platform, std::size_t working_space = DEFAULT_WORKING_SPACE) {
  FakeRunResult result;
  try {
    run_program(platform, working_space);
  } catch (const FakeExit& exit) {
    result.exit_code = exit.code;
    result.signal = exit.signal;
  }
  result.console = platform.standard_output;
  return result;
}

// What the records of files of these names in the fake's working directory
// hold of the working space.
inline std::size_t space_of_records(std::initializer_list<std::string_view> names) {
  FakePlatform platform;
  std::size_t space = 0;
  for (const std::string_view name : names) {
    space += file_record_space(resolve_file_name(name, {}, 'O', platform).normalised);
  }
  return space;
}

}  // namespace klav::testing
