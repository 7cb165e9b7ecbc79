// The built klav on a pty of its own under a small job-control shell, with
// a preloaded library that fails one of its terminal calls, or sends it a
// signal just before one: every call of a run in turn, and of a run that
// ends at the key prompt. Whatever the fault, the terminal's settings are
// as found afterwards and while the run is stopped, the run ends as the
// fault makes it end, the output file is whole (or whole lines up to a stop
// by signal), and nothing of the cursor query is left for the shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "klav_process.h"

namespace klav::testing {
namespace {

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Whether every cursor query went out whole: its first bytes, ESC [ 6, are
// never followed by anything but the rest of it (or of a move to row 6).
bool queries_whole(const std::string& shown) {
  for (std::size_t at = shown.find("\033[6"); at != std::string::npos; at = shown.find("\033[6", at + 1)) {
    if (shown.compare(at, 7, "\033[6n\033[c") != 0 && shown.compare(at, 4, "\033[6;") != 0) return false;
  }
  return true;
}

// Whether the whole screen is the scroll region again after the last time
// the run set one.
bool region_given_back(const std::string& shown) {
  const std::size_t set = shown.rfind(";24r");
  const std::size_t reset = shown.rfind("\033[r");
  return set == std::string::npos || (reset != std::string::npos && reset > set);
}

struct PtyRun {
  bool ended = false;
  std::string status;  // "exit N" or "signal N"
  int stops = 0;
  bool kept_while_stopped = true;
  bool settings_kept = false;
  int keys_at_prompt = 0;  // keys typed while the key prompt showed
  long output_at_first_stop = -1;  // the size of out.txt then, -1 where there was none
  std::string shown;     // every byte written to the terminal
  std::string for_shell; // what the shell would read afterwards
};

// The shell's part, in the child that leads the pty's session: klav in a
// process group of its own in the foreground; each stop is looked at and
// answered as fg does; the end is told on report.
[[noreturn]] void be_the_shell(const char* pty_name, const termios& found, int report,
                               const std::vector<std::string>& args, bool input_from_null) {
  ::setsid();
  const int tty = ::open(pty_name, O_RDWR);  // the session's terminal from here
  if (tty < 0) ::_exit(120);
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t klav = ::fork();
  if (klav == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(tty, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
    if (input_from_null) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::close(null);
    }
    ::close(tty);
    ::close(report);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    exec_klav(args);
  }
  ::setpgid(klav, klav);
  int stops = 0;
  bool kept = true;
  int status = 0;
  long output_at_first_stop = -1;
  for (;;) {
    if (::waitpid(klav, &status, WUNTRACED) != klav) ::_exit(121);
    if (!WIFSTOPPED(status)) break;
    termios now{};
    ::tcgetattr(tty, &now);
    kept = kept && same_settings(now, found);
    struct stat output {};
    if (stops == 0 && ::stat("out.txt", &output) == 0) output_at_first_stop = static_cast<long>(output.st_size);
    // fg: the terminal to the job, then it goes on.
    ::tcsetpgrp(tty, klav);
    ::kill(-klav, SIGCONT);
    if (++stops > 5) ::kill(klav, SIGKILL);
  }
  char line[80];
  const int length = std::snprintf(line, sizeof line, "%s %d %d %d %ld", WIFEXITED(status) ? "exit" : "signal",
                                   WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), stops, kept ? 1 : 0,
                                   output_at_first_stop);
  if (::write(report, line, static_cast<std::size_t>(length)) < 0) ::_exit(122);
  ::_exit(0);
}

// How the pty's terminal answers the cursor query.
enum class Answers {
  at_once,
  // Only once the run has shown its closing message: long after the run
  // stopped waiting for it, just before the run gives the terminal back.
  at_the_end,
};

// Runs klav with the environment given on an 80x25 pty that answers the
// cursor query, and where a key is typed now and then; its standard input
// the pty too, or the null device.
PtyRun run_on_pty(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  Answers answers = Answers::at_once, bool input_from_null = false) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  char name[128];
  if (::openpty(&master, &slave, name, nullptr, &size) != 0) return run;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  termios found{};
  ::tcgetattr(slave, &found);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return run;
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::close(master);
    ::close(slave);
    ::close(report[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(119);
    ::setenv("TERM", "xterm", 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
    for (const auto& [variable, value] : environment) ::setenv(variable.c_str(), value.c_str(), 1);
    be_the_shell(name, found, report[1], args, input_from_null);
  }
  ::close(report[1]);
  std::size_t queries_answered = 0;
  int ticks = 0;
  int ticks_at_prompt = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd fds[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
    ::poll(fds, 2, 20);
    char chunk[4096];
    if (fds[0].revents & POLLIN) {
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) run.shown.append(chunk, static_cast<std::size_t>(got));
    }
    // Each query answered as a terminal at the top left would.
    const bool answering = answers == Answers::at_once || run.shown.find("End of program") != std::string::npos;
    for (const std::size_t queries = count_of(run.shown, "\033[6n\033[c"); answering && queries_answered < queries;
         ++queries_answered) {
      if (::write(master, "\033[1;1R\033[?1;2c", 13) != 13) break;
    }
    // A key now and then for the key prompt once its first moment is over,
    // and where its text was lost, after a while.
    // Its words, also where a redraw moved to each of them.
    const std::size_t hit = run.shown.find("Hit");
    const bool prompt = hit != std::string::npos && run.shown.find("system", hit) != std::string::npos;
    ticks_at_prompt += prompt ? 1 : 0;
    if ((prompt ? ticks_at_prompt >= 20 : ++ticks >= 100) && (ticks_at_prompt + ticks) % 5 == 0) {
      if (::write(master, "x", 1) != 1) break;
      run.keys_at_prompt += prompt ? 1 : 0;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = ::read(report[0], chunk, sizeof chunk - 1);
      if (got > 0) {
        chunk[got] = '\0';
        char kind[16];
        int value = 0;
        int kept = 0;
        std::sscanf(chunk, "%15s %d %d %d %ld", kind, &value, &run.stops, &kept, &run.output_at_first_stop);
        run.status = std::string(kind) + " " + std::to_string(value);
        run.kept_while_stopped = kept == 1;
        run.ended = true;
      }
      break;
    }
  }
  if (!run.ended) ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  ::close(report[0]);
  for (pollfd more{master, POLLIN, 0}; ::poll(&more, 1, 0) > 0;) {
    const ssize_t got = ::read(master, name, sizeof name);
    if (got <= 0) break;
    run.shown.append(name, static_cast<std::size_t>(got));
  }
  termios after{};
  ::tcgetattr(slave, &after);
  run.settings_kept = same_settings(after, found);
  termios raw = after;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave, TCSANOW, &raw);
  for (ssize_t got; (got = ::read(slave, name, sizeof name)) > 0;) run.for_shell.append(name, static_cast<std::size_t>(got));
  ::close(slave);
  ::close(master);
  return run;
}

// What a fault may lead to.
enum class Outcome {
  goes_on,       // the run ends as without the fault
  stops_by_it,   // death by the signal sent
  breaks,        // the break (exit 0), or death by it before it is caught
};

struct Fault {
  std::string what;  // KLAV_SHIM_DO
  Outcome outcome;
  bool passing = false;  // it does not touch the keyboard for good: a key prompt waits
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.what; }

std::string fault_name(const ::testing::TestParamInfo<Fault>& info) {
  const std::string& what = info.param.what;
  if (what == std::to_string(SIGTERM)) return "TERM";
  if (what == std::to_string(SIGHUP)) return "HUP";
  if (what == std::to_string(SIGQUIT)) return "QUIT";
  if (what == std::to_string(SIGINT)) return "INT";
  if (what == std::to_string(SIGTSTP)) return "TSTP";
  if (what == std::to_string(SIGCONT)) return "CONT";
  if (what == std::to_string(SIGWINCH)) return "WINCH";
  if (what == std::to_string(SIGUSR1)) return "USR1";
  return what;
}

const std::string INPUT = "one  \r\ntwo\r\nthree \r\n";
const std::string OUTPUT = "one\r\ntwo\r\nthree\r\n";

// Whole lines of the output from its start, or no file at all.
bool whole_lines(const TempDir& dir) {
  if (!dir.exists("out.txt")) return true;
  const std::string out = dir.read("out.txt");
  return OUTPUT.compare(0, out.size(), out) == 0 && (out.empty() || out.back() == '\n');
}

class EveryTerminalCall : public ::testing::TestWithParam<Fault> {
 protected:
  // Runs args once to count the calls, then once with the fault at each of
  // them; check looks at each run's output file.
  template <class Check>
  void at_every_call(const std::vector<std::string>& args, const std::string& input, bool key_prompt, Check check) {
    const Fault& fault = GetParam();
    int calls = 0;
    {
      TempDir dir;
      dir.write("in.txt", input);
      const PtyRun clean = run_on_pty(dir.path(), args, {{"LD_PRELOAD", KLAV_TERMINAL_SHIM}, {"KLAV_SHIM_COUNT", dir.at(".calls")}});
      ASSERT_TRUE(clean.ended);
      ASSERT_EQ(clean.status, "exit 0");
      calls = std::stoi(dir.read(".calls"));
      ASSERT_GT(calls, 10);
    }
    for (int call = 1; call <= calls; ++call) {
      TempDir dir;
      dir.write("in.txt", input);
      const PtyRun run = run_on_pty(dir.path(), args,
                                    {{"LD_PRELOAD", KLAV_TERMINAL_SHIM}, {"KLAV_SHIM_AT", std::to_string(call)},
                                     {"KLAV_SHIM_DO", fault.what}, {"KLAV_SHIM_COUNT", dir.at(".calls")}});
      const std::string where = "at call " + std::to_string(call) + " of " + std::to_string(calls);
      ASSERT_TRUE(run.ended) << where << "\n" << run.shown;
      EXPECT_TRUE(run.settings_kept) << where;
      EXPECT_TRUE(run.kept_while_stopped) << where;
      EXPECT_EQ(run.for_shell.find('\033'), std::string::npos) << where << ": " << run.for_shell;
      EXPECT_TRUE(queries_whole(run.shown)) << where << ": a query cut short";
      EXPECT_TRUE(region_given_back(run.shown)) << where << ": the scroll region left set";
      EXPECT_EQ(run.shown.find("terminate called"), std::string::npos) << where;
      // The watcher's calls come as the keys do: this run may have made
      // fewer, and then met no fault.
      if (std::stoi(dir.read(".calls")) < call) continue;
      const std::string by_signal = "signal " + fault.what;
      switch (fault.outcome) {
        case Outcome::goes_on:
          EXPECT_EQ(run.status, "exit 0") << where;
          if (key_prompt && fault.passing) {
            EXPECT_GT(run.keys_at_prompt, 0) << where << ": the prompt waited for no key\n" << run.shown;
          }
          check(dir, true, where);
          break;
        case Outcome::stops_by_it:
          EXPECT_EQ(run.status, by_signal) << where;
          check(dir, false, where);
          break;
        case Outcome::breaks:
          EXPECT_TRUE(run.status == "exit 0" || run.status == by_signal) << where << ": " << run.status;
          check(dir, false, where);
          break;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
};

TEST_P(EveryTerminalCall, OfARun) {
  at_every_call({"in.txt", "out.txt"}, INPUT, false, [](const TempDir& dir, bool whole, const std::string& where) {
    if (whole) {
      EXPECT_EQ(dir.read("out.txt"), OUTPUT) << where;
    } else {
      EXPECT_TRUE(whole_lines(dir)) << where;
    }
  });
}

TEST_P(EveryTerminalCall, OfARunThatEndsAtTheKeyPrompt) {
  at_every_call({"missing.txt", "out.txt"}, "", true, [](const TempDir& dir, bool, const std::string& where) {
    EXPECT_FALSE(dir.exists("out.txt")) << where;
  });
}

// The answer to the cursor query comes so late that the run has gone on
// without it, and ends: it is read before the terminal is given back, and
// the shell never takes it for keys. Standard input is not the terminal,
// so no watcher of the keyboard reads it meanwhile: only the end can.
TEST(LateAnswer, IsReadBeforeTheShellCouldTakeIt) {
  TempDir dir;
  dir.write("in.txt", INPUT);
  const PtyRun run = run_on_pty(dir.path(), {"in.txt", "out.txt"}, {}, Answers::at_the_end, true);
  ASSERT_TRUE(run.ended) << run.shown;
  EXPECT_EQ(run.status, "exit 0");
  ASSERT_NE(run.shown.find("\033[6n"), std::string::npos) << "the terminal was not asked";
  EXPECT_TRUE(run.settings_kept);
  EXPECT_EQ(run.for_shell.find('\033'), std::string::npos) << ::testing::PrintToString(run.for_shell);
  EXPECT_EQ(dir.read("out.txt"), OUTPUT);
}

// Signals that come once the handlers are in place but before the run
// listens are told in the order they came: a SIGCONT and then a SIGTSTP
// stop the run once, a SIGTSTP and then a SIGCONT not at all; and so do
// the two while the handlers are put in place.
TEST(EarlySignals, AreToldInTheOrderTheyCame) {
  // The first call of the run that is not one of the start's sigaction
  // calls: the handlers are all in place there, and nobody listens yet.
  int first_other = 0;
  {
    TempDir dir;
    dir.write("in.txt", INPUT);
    const PtyRun traced = run_on_pty(dir.path(), {"in.txt", "out.txt"},
                                     {{"LD_PRELOAD", KLAV_TERMINAL_SHIM}, {"KLAV_SHIM_TRACE", dir.at(".trace")}});
    ASSERT_TRUE(traced.ended);
    const std::string trace = dir.read(".trace");
    for (std::size_t at = 0; at < trace.size() && first_other == 0;) {
      const std::size_t end = trace.find('\n', at);
      char name[32] = {};
      int call = 0;
      if (std::sscanf(trace.c_str() + at, "%d %31s", &call, name) == 2 && std::strcmp(name, "sigaction") != 0) {
        first_other = call;
      }
      at = end == std::string::npos ? trace.size() : end + 1;
    }
  }
  ASSERT_GT(first_other, 1);
  const std::string cont = std::to_string(SIGCONT);
  const std::string tstp = std::to_string(SIGTSTP);
  struct Case {
    std::string signals;
    int stops;
  };
  // While the handlers are put in place, at each of those calls, a SIGTSTP
  // and then a SIGCONT leave no stop behind either.
  for (int call = 1; call < first_other; ++call) {
    TempDir dir;
    dir.write("in.txt", INPUT);
    const PtyRun run = run_on_pty(dir.path(), {"in.txt", "out.txt"},
                                  {{"LD_PRELOAD", KLAV_TERMINAL_SHIM}, {"KLAV_SHIM_AT", std::to_string(call)},
                                   {"KLAV_SHIM_DO", tstp + "," + cont}});
    ASSERT_TRUE(run.ended) << "at call " << call;
    EXPECT_EQ(run.status, "exit 0") << "at call " << call;
    EXPECT_EQ(run.stops, 0) << "at call " << call;
    EXPECT_EQ(dir.read("out.txt"), OUTPUT) << "at call " << call;
  }
  for (const Case& c : {Case{cont + "," + tstp, 1}, Case{tstp + "," + cont, 0}}) {
    TempDir dir;
    dir.write("in.txt", INPUT);
    const PtyRun run = run_on_pty(dir.path(), {"in.txt", "out.txt"},
                                  {{"LD_PRELOAD", KLAV_TERMINAL_SHIM}, {"KLAV_SHIM_AT", std::to_string(first_other)},
                                   {"KLAV_SHIM_DO", c.signals}});
    ASSERT_TRUE(run.ended) << c.signals;
    EXPECT_EQ(run.status, "exit 0") << c.signals;
    EXPECT_EQ(run.stops, c.stops) << c.signals;
    // Stopped at once, before the output was made, not at the end.
    if (c.stops > 0) {
      EXPECT_LT(run.output_at_first_stop, static_cast<long>(OUTPUT.size())) << c.signals;
    }
    EXPECT_TRUE(run.settings_kept) << c.signals;
    EXPECT_EQ(dir.read("out.txt"), OUTPUT) << c.signals;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryTerminalCall,
                         ::testing::Values(Fault{"eintr", Outcome::goes_on, true}, Fault{"eio", Outcome::goes_on},
                                           Fault{"eagain", Outcome::goes_on, true},
                                           Fault{"short", Outcome::goes_on, true}),
                         fault_name);

INSTANTIATE_TEST_SUITE_P(Signals, EveryTerminalCall,
                         ::testing::Values(Fault{std::to_string(SIGTERM), Outcome::stops_by_it},
                                           Fault{std::to_string(SIGHUP), Outcome::stops_by_it},
                                           Fault{std::to_string(SIGQUIT), Outcome::stops_by_it},
                                           Fault{std::to_string(SIGUSR1), Outcome::stops_by_it},
                                           Fault{std::to_string(SIGINT), Outcome::breaks},
                                           Fault{std::to_string(SIGTSTP), Outcome::goes_on, true},
                                           Fault{std::to_string(SIGCONT), Outcome::goes_on, true},
                                           Fault{std::to_string(SIGWINCH), Outcome::goes_on, true}),
                         fault_name);

}  // namespace
}  // namespace klav::testing
