// Runs the whole program on a FakePlatform and gathers what it left behind.
#pragma once

#include <string>
#include <vector>

#include "control/program.h"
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

}  // namespace klav::testing
