// The built klav under what the system and other programs put on a run: a
// file size limit with its signal as a shell leaves it, a small stack, a
// stop signal before the run listens, standard streams closed at the
// start, and an output that nobody reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "klav_process.h"
#include "test_support.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

// Ordinary lines, some ending in blanks, and what klav makes of them.
struct Lines {
  std::string input;
  std::string output;
};

Lines ordinary_lines(int count, std::size_t longest = 60) {
  Lines lines;
  for (int i = 0; i < count; ++i) {
    const std::string text(1 + static_cast<std::size_t>(i * 7) % longest, static_cast<char>('a' + i % 26));
    lines.input += text + std::string(static_cast<std::size_t>(i % 3), ' ') + "\r\n";
    lines.output += text + "\r\n";
  }
  return lines;
}

// The disk is full where the file size limit says, with SIGXFSZ as a shell
// leaves it: the write past the limit fails and is reported, the file
// holds the output up to the limit.
TEST(Limits, AFileSizeLimitIsADiskFull) {
  TempDir dir;
  const Lines lines = ordinary_lines(40000);
  dir.write("in.txt", lines.input);
  ProcessOptions options;
  options.file_size_limit = 100 * 1024;
  options.size_signal_ignored = false;
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ends_with_report(run.out, "Disk full"));
  const std::string written = dir.read("out.txt");
  EXPECT_EQ(written.size(), 100u * 1024);
  EXPECT_TRUE(lines.output.starts_with(written));
}

// The console into a regular file reaches the limit long before the output
// file does: what it cannot write is lost, as a failed write of standard
// output is, and the run goes on to its end.
TEST(Limits, AConsoleFileAtTheSizeLimitLosesOnlyTheConsole) {
  TempDir dir;
  const Lines lines = ordinary_lines(20000, 8);
  dir.write("in.txt", lines.input);
  ProcessOptions whole;
  whole.stdout_path = dir.at("whole.txt");
  run_klav(dir.path(), {"in.txt", "out.txt"}, whole);
  const std::string console = dir.read("whole.txt");
  const std::size_t limit = lines.output.size() + 1000;
  ASSERT_GT(console.size(), limit + 1000);
  ProcessOptions options = whole;
  options.stdout_path = dir.at("console.txt");
  options.file_size_limit = static_cast<long>(limit);
  options.size_signal_ignored = false;
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(dir.read("out.txt") == lines.output);
  const std::string limited = dir.read("console.txt");
  EXPECT_EQ(limited.size(), limit);
  EXPECT_TRUE(console.starts_with(limited));
}

// On a terminal, under a shell's own ulimit: the report, the key prompt,
// and the terminal's settings as found.
TEST(Limits, AFileSizeLimitOnATerminalLeavesItAsFound) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const Lines lines = ordinary_lines(40000);
  dir.write("in.txt", lines.input);
  // ulimit -f counts blocks of 512 bytes in a POSIX shell.
  TmuxSession session(dir.path(), "sh -c 'ulimit -f 200; exec " + std::string(KLAV_BINARY) + " in.txt out.txt'");
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
  EXPECT_NE(session.screen().find("Disk full in line 0 of module KLAV"), std::string::npos) << session.screen();
  ASSERT_TRUE(session.answer_key_prompt()) << session.screen();
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_TRUE(session.settings_kept());
  const std::string written = dir.read("out.txt");
  EXPECT_EQ(written.size(), 200u * 512);
  EXPECT_TRUE(lines.output.starts_with(written));
}

// The run's buffers are not on the main thread's stack, which a limit of
// 256 KiB keeps small.
TEST(Limits, ASmallStackIsEnough) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's own frames need more stack than the program's";
#endif
  TempDir dir;
  const Lines lines = ordinary_lines(3000);
  dir.write("in.txt", lines.input);
  ProcessOptions options;
  options.stack_limit = 256 * 1024;
  const ProcessResult run = run_klav(dir.path(), {"in.txt", "out.txt"}, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with("End of program\r\n"));
  EXPECT_TRUE(dir.read("out.txt") == lines.output);
}

// A stop signal that comes while the run is being set up, before it
// listens (the shim sends it just before the third call that touches
// signals): the run ends at its first check point, long before the end of
// a large input, and by that signal.
TEST(Signals, OneThatComesBeforeTheRunListensEndsItAtOnce) {
  TempDir dir;
  dir.write("in.txt", ordinary_lines(400000).input);
  const std::string command = "cd '" + dir.path() + "' && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 LD_PRELOAD=" +
                              KLAV_TERMINAL_SHIM + " KLAV_SHIM_AT=3 KLAV_SHIM_DO=" + std::to_string(SIGTERM) + " " +
                              KLAV_BINARY + " in.txt out.txt > console.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(dir.exists("out.txt") && !dir.read("out.txt").empty()) << "the run went on";
}

// klav with some of its standard streams closed, to its end or for at most
// twenty seconds.
int run_with_closed_streams(const TempDir& dir, const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    ::setsid();
    for (const int stream : closed) ::close(stream);
    exec_klav({"in.txt", "out.txt"});
  }
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Streams, ClosedAtTheStartTheyAreTheNullDevice) {
  const Lines lines = ordinary_lines(200000);
  for (const std::vector<int>& closed : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}, std::vector<int>{1}}) {
    TempDir dir;
    dir.write("in.txt", lines.input);
    EXPECT_EQ(run_with_closed_streams(dir, closed), 0) << closed.size() << " closed";
    EXPECT_TRUE(dir.read("out.txt") == lines.output) << closed.size() << " closed";
  }
}

// A named pipe that the test holds open for reading and never reads.
class StalledPipe {
 public:
  StalledPipe(const TempDir& dir, const std::string& name) : path_(dir.at(name)) {
    if (::mkfifo(path_.c_str(), 0600) == 0) handle_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~StalledPipe() {
    if (handle_ >= 0) ::close(handle_);
  }
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;

  bool ok() const { return handle_ >= 0; }
  // Everything written into it so far.
  std::string drain() {
    std::string all;
    char chunk[65536];
    for (ssize_t got; (got = ::read(handle_, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(got));
    return all;
  }

 private:
  std::string path_;
  int handle_ = -1;
};

// The output is a pipe that nobody reads: once it is full the write waits.
// A stop signal, or SIGINT as the break, ends the run at once, and the
// close does not wait for the reader either; what the pipe holds is the
// output from its start.
TEST(StalledOutput, ASignalEndsAWriteThatWaits) {
  const Lines lines = ordinary_lines(100000);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir;
    dir.write("in.txt", lines.input);
    StalledPipe pipe(dir, "out.fifo");
    ASSERT_TRUE(pipe.ok());
    KlavProcess run(dir.path(), {"in.txt", "out.fifo"});
    ASSERT_TRUE(run.wait_for("Processing line")) << signal;
    // The pipe fills within a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(run.wait_end(0)) << signal << ": the run did not wait";
    run.send_signal(signal);
    ASSERT_TRUE(run.wait_end(1000)) << signal << ": the run still waits";
    const ProcessResult result = run.result();
    if (signal == SIGINT) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_TRUE(result.out.ends_with("*Break*")) << ::testing::PrintToString(result.out.substr(result.out.size() - 80));
    } else {
      EXPECT_EQ(result.signal, signal);
    }
    const std::string got = pipe.drain();
    EXPECT_GT(got.size(), 0u) << signal;
    EXPECT_TRUE(lines.output.starts_with(got)) << signal;
  }
}

// Standard output is a pipe that nobody reads: the console's writes wait,
// and a stop signal or the break ends them too.
TEST(StalledOutput, ASignalEndsAConsoleWriteThatWaits) {
  const Lines lines = ordinary_lines(100000);
  for (const int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    dir.write("in.txt", lines.input);
    StalledPipe pipe(dir, "console.fifo");
    ASSERT_TRUE(pipe.ok());
    ProcessOptions options;
    options.stdout_path = dir.at("console.fifo");
    KlavProcess run(dir.path(), {"in.txt", "out.txt"}, options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(run.wait_end(0)) << signal << ": the run did not wait";
    run.send_signal(signal);
    ASSERT_TRUE(run.wait_end(1000)) << signal << ": the run still waits";
    if (signal == SIGINT) {
      EXPECT_EQ(run.result().exit_code, 0);
    } else {
      EXPECT_EQ(run.result().signal, signal);
    }
    EXPECT_TRUE(pipe.drain().starts_with(BANNER)) << signal;
  }
}

// On a terminal, Ctrl+C ends a write into a pipe that nobody reads: the
// break at once, the key prompt, and the terminal as found.
TEST(StalledOutput, CtrlCOnATerminalEndsAWriteThatWaits) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.write("in.txt", ordinary_lines(100000).input);
  StalledPipe pipe(dir, "out.fifo");
  ASSERT_TRUE(pipe.ok());
  TmuxSession session(dir.path(), std::string(KLAV_BINARY) + " in.txt out.fifo");
  ASSERT_TRUE(session.wait_for_text("Processing IN.TXT into OUT.FIFO......")) << session.screen();
  // The pipe fills within a few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.send_keys({"C-c"});
  ASSERT_TRUE(session.wait_for_text("*Break*", 1000)) << session.screen();
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
  ASSERT_TRUE(session.answer_key_prompt()) << session.screen();
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_TRUE(session.settings_kept());
}

}  // namespace
}  // namespace klav::testing
