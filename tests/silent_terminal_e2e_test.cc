// The built klav on a terminal that does not answer the cursor query in
// time: a pty of 80x25 that this test holds and never answers. The run goes
// on as lines, and the answer that comes late is not taken for a key.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "klav_process.h"

namespace klav::testing {
namespace {

TEST(SilentTerminalRun, ALateAnswerIsNotAKeyAndTheRunGoesOnAsLines) {
  TempDir dir;
  ProcessOptions options;
  options.on_terminal = true;
  KlavProcess terminal(dir.path(), {"nope.txt", "out.txt"}, options);
  // Asked, and never answered in time.
  ASSERT_TRUE(terminal.wait_for("\x1B[6n", 5000));
  ASSERT_TRUE(terminal.wait_for("Hit any key to return to system", 5000))
      << ::testing::PrintToString(terminal.result().out);
  // The line console: no scroll region, no cursor moves.
  EXPECT_EQ(terminal.result().out.find("\x1B[1;24r"), std::string::npos);
  // Past the prompt's first moment, in which keys are thrown away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The answers come now, late; they must not end the key prompt.
  terminal.type("\x1B[1;1R\x1B[?62;22c");
  EXPECT_FALSE(terminal.wait_end(600)) << "a late answer ended the key prompt";
  terminal.type("x");
  ASSERT_TRUE(terminal.wait_end(2000));
  EXPECT_EQ(terminal.result().exit_code, 0);
  EXPECT_EQ(terminal.result().out.find("1;1R"), std::string::npos) << "the answer shows";
}

}  // namespace
}  // namespace klav::testing
