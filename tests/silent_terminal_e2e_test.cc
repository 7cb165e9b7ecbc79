// The built klav on a terminal that does not answer the cursor query in
// time: a pty of 80x25 that this test holds and never answers. The run goes
// on as lines, and the answer that comes late is not taken for a key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "klav_process.h"

namespace klav::testing {
namespace {

class SilentTerminal {
 public:
  SilentTerminal(const std::string& dir, const std::vector<std::string>& args) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::setenv("TERM", "xterm", 1);
      exec_klav(args);
    }
  }
  ~SilentTerminal() {
    if (pid_ > 0 && !ended()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  // Reads what the run writes until text shows, for at most milliseconds.
  bool wait_for(const std::string& text, int milliseconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      read_some(20);
    }
    return true;
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  bool ended() {
    if (status_ >= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  const std::string& shown() const { return shown_; }
  void read_some(int milliseconds) {
    pollfd fds{master_, POLLIN, 0};
    if (::poll(&fds, 1, milliseconds) <= 0) return;
    char chunk[4096];
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got > 0) shown_.append(chunk, static_cast<std::size_t>(got));
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string shown_;
};

TEST(SilentTerminalRun, ALateAnswerIsNotAKeyAndTheRunGoesOnAsLines) {
  TempDir dir;
  SilentTerminal terminal(dir.path(), {"nope.txt", "out.txt"});
  // Asked, and never answered in time.
  ASSERT_TRUE(terminal.wait_for("\x1B[6n", 5000));
  ASSERT_TRUE(terminal.wait_for("Hit any key to return to system", 5000)) << ::testing::PrintToString(terminal.shown());
  // The line console: no scroll region, no cursor moves.
  EXPECT_EQ(terminal.shown().find("\x1B[1;24r"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The answers come now, late; they must not end the key prompt.
  terminal.type("\x1B[1;1R\x1B[?62;22c");
  for (int i = 0; i < 30; ++i) terminal.read_some(20);
  EXPECT_FALSE(terminal.ended()) << "a late answer ended the key prompt";
  terminal.type("x");
  for (int i = 0; i < 100 && !terminal.ended(); ++i) terminal.read_some(20);
  ASSERT_TRUE(terminal.ended());
  EXPECT_EQ(terminal.exit_code(), 0);
  EXPECT_EQ(terminal.shown().find("1;1R"), std::string::npos) << "the answer shows";
}

}  // namespace
}  // namespace klav::testing
