// The built klav under a job-control shell in tmux (an interactive bash),
// and where none can resume it: signals sent by kill and by the keys at
// every kind of moment of a run, a run brought into the foreground by fg,
// a run whose output a pager reads on the same terminal, with the
// terminal's settings, the screen and the run's end looked at afterwards.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "klav_process.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

const std::string KLAV = KLAV_BINARY;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A child of the process, by its stat; empty while there is none.
std::string child_of(const std::string& parent) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::string();
  std::string found;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessStat stat;
    if (read_process_stat(std::stol(pid), stat) && std::to_string(stat.parent) == parent) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// A long run from a small file: a line at the start of every 64 MiB and
// holes between, which the system reads as NUL bytes without touching the
// disk, and which the run drops. It lasts far longer than a test looks at
// it, and its progress line changes many times a second.
void write_long_input(const std::string& path) {
  constexpr std::uint64_t STEP = std::uint64_t{64} << 20;
  constexpr std::uint64_t SIZE = std::uint64_t{256} << 30;
  const std::string line = "a line   \r\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (std::uint64_t at = 0; at < SIZE; at += STEP) {
    ASSERT_EQ(::pwrite(fd, line.data(), line.size(), static_cast<off_t>(at)), static_cast<ssize_t>(line.size()));
  }
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SIZE)), 0);
  ::close(fd);
}

// A test with a named pipe for klav's input, fed line by line.
class FedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(input.ok());
  }
  // Feeds a line and waits for its progress line, the count-th.
  void take_line(TmuxSession& session, const std::string& line, int count) {
    ASSERT_TRUE(input.feed(line + "\r\n"));
    ASSERT_TRUE(session.wait_for_text("Processing line " + std::to_string(count) + " ")) << session.screen();
  }
  TempDir dir;
  FedPipe input{dir, "in.fifo"};
};

class UnderAShell : public FedInput {
 protected:
  void SetUp() override {
    FedInput::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session = std::make_unique<TmuxSession>(dir.path(), "PS1='prompt> ' bash --norc --noprofile -i");
    ASSERT_TRUE(session->wait_for_text("prompt>"));
    command("ulimit -c 0; echo $$ > shell.pid; stty -g > before.stty; echo ready-$((1+1))");
    ASSERT_TRUE(session->wait_for_text("ready-2"));
  }
  void command(const std::string& line) {
    session->send_keys({"-l", line});
    session->send_keys({"Enter"});
  }
  // Starts klav in the foreground and waits for its process.
  void start_klav(const std::string& args) {
    command(KLAV + " " + args);
    const std::string shell = dir.read("shell.pid").substr(0, dir.read("shell.pid").find('\n'));
    for (int tries = 0; tries < 500 && pid.empty(); ++tries) {
      pid = child_of(shell);
      if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(pid.empty());
  }
  void send(const std::string& signals) {
    std::string kills;
    for (std::size_t at = 0; at < signals.size();) {
      const std::size_t space = signals.find(' ', at);
      const std::string name = signals.substr(at, space == std::string::npos ? std::string::npos : space - at);
      kills += "kill -" + name + " " + pid + "; ";
      at = space == std::string::npos ? signals.size() : space + 1;
    }
    // Signals sent together come close together only when nothing else
    // runs between them: at a real-time priority where the system allows
    // it, as a loaded machine would else let the run act on the first
    // before the next is sent.
    const std::string together = "chrt -f 50 sh -c '" + kills + "' 2>/dev/null || { " + kills + "}";
    ASSERT_EQ(std::system(together.c_str()), 0);
  }
  // The status of the last command as the shell saw it, once it ended.
  std::string status() {
    const std::string mark = "status" + std::to_string(++asked) + "=";
    command("echo " + mark + "$?=");
    if (!session->wait_for_text("\n" + mark)) return "none";
    const std::string screen = session->screen();
    const std::size_t at = screen.rfind("\n" + mark) + 1 + mark.size();
    return screen.substr(at, screen.find('=', at) - at);
  }
  // The settings as the shell had them before klav ran.
  bool settings_as_before() {
    const std::string mark = "saved" + std::to_string(++asked);
    command("stty -g > after.stty; echo " + mark + "-$((1+1))");
    if (!session->wait_for_text(mark + "-2")) return false;
    return dir.read("before.stty") == dir.read("after.stty");
  }
  bool wait_for_count(const std::string& text, std::size_t count) {
    for (int waited = 0; waited < 10000; waited += 20) {
      if (count_of(session->screen(), text) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The last row that holds anything.
  std::string last_row() {
    const std::vector<std::string> rows = session->rows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (!row->empty()) return *row;
    }
    return std::string();
  }
  // Until the run waits for its input.
  void wait_asleep() {
    for (int tries = 0; tries < 500; ++tries) {
      ProcessStat stat;
      if (read_process_stat(std::stol(pid), stat) && stat.state == 'S') return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

  std::unique_ptr<TmuxSession> session;
  std::string pid;
  int asked = 0;
};

TEST_F(UnderAShell, SigtstpAtTheKeyPromptStopsAndThePromptWaitsAgainAfterFg) {
  start_klav("missing.txt out.txt");
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system"));
  send("TSTP");
  ASSERT_TRUE(session->wait_for_text("Stopped")) << session->screen();
  EXPECT_TRUE(settings_as_before()) << "as found while stopped";
  command("fg");
  ASSERT_TRUE(wait_for_count("Hit any key to return to system", 2)) << session->screen();
  settle();
  EXPECT_EQ(last_row(), "Hit any key to return to system") << "still waiting\n" << session->screen();
  session->send_keys({"x"});
  EXPECT_EQ(status(), "0");
  EXPECT_TRUE(settings_as_before());
}

TEST_F(UnderAShell, SigtermAtTheKeyPromptEndsTheRunBelowThePrompt) {
  start_klav("missing.txt out.txt");
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system"));
  send("TERM");
  EXPECT_EQ(status(), "143");
  EXPECT_NE(session->screen().find("\nHit any key to return to system\n"), std::string::npos) << session->screen();
  EXPECT_TRUE(settings_as_before());
}

TEST_F(UnderAShell, ALoneSigcontLeavesTheScreenAndTheKeysAsTheyAre) {
  start_klav("in.fifo out.txt");
  ASSERT_TRUE(input.feed("one  \r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 5 into length 3"));
  send("CONT");
  settle();
  ASSERT_TRUE(input.feed("two\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 2 with length 3 into length 3")) << session->screen();
  input.close();
  // Typed before the shell's prompt is back, a command may be echoed by the
  // terminal ahead of it.
  ASSERT_TRUE(session->wait_for_text("End of program\nprompt>")) << session->screen();
  EXPECT_EQ(status(), "0");
  EXPECT_EQ(count_of(session->recorded(), "\033[6n"), 1u) << "the terminal asked once";
  EXPECT_NE(session->screen().find("End of program\nprompt> echo status"), std::string::npos) << session->screen();
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(settings_as_before());
}

// Whether the SIGCONT comes before the run acts on the SIGTSTP or while it
// does, it goes on: a few times over, for the moments differ.
TEST_F(UnderAShell, SigtstpAndSigcontTogetherLeaveTheRunGoingInTheForeground) {
  // Without a real-time priority for the two signals, a loaded machine can
  // let the run stop before the second is sent, as it should then.
  if (std::system("chrt -f 50 true 2>/dev/null") != 0) GTEST_SKIP() << "no real-time priority for the signals";
  start_klav("in.fifo out.txt");
  std::string expected;
  for (int line = 1; line <= 8; ++line) {
    ASSERT_TRUE(input.feed("line\r\n"));
    expected += "line\r\n";
    ASSERT_TRUE(session->wait_for_text("Processing line " + std::to_string(line) + " ")) << session->screen();
    wait_asleep();
    send("TSTP CONT");
  }
  input.close();
  EXPECT_EQ(status(), "0");
  EXPECT_EQ(session->screen().find("Stopped"), std::string::npos) << session->screen();
  EXPECT_EQ(dir.read("out.txt"), expected);
  EXPECT_TRUE(settings_as_before());
}

// Ctrl+P is the program's own key: the shell never gets it back, so its
// prompt after the run is empty (bash would show the last command again).
TEST_F(UnderAShell, ThePrinterKeyIsNotGivenBackToTheShell) {
  start_klav("in.fifo out.txt");
  ASSERT_TRUE(input.feed("one\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 3")) << session->screen();
  session->send_keys({"C-p"});
  ASSERT_TRUE(input.feed("two\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 2 with length 3")) << session->screen();
  input.close();
  ASSERT_TRUE(session->wait_for_text("End of program\nprompt>")) << session->screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(last_row(), "prompt>") << session->screen();
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
}

// Real signals, not their keys: the output written, the terminal as found,
// the death by the signal, and the shell's word for it on a line of its own.
TEST_F(UnderAShell, SighupAndSigquitEndTheRunByThemselves) {
  for (const auto& [name, code] : {std::pair<std::string, std::string>{"HUP", "129"}, {"QUIT", "131"}}) {
    pid.clear();
    start_klav("in.fifo out.txt");
    ASSERT_TRUE(input.feed("one  \r\n"));
    ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 5 into length 3"));
    send(name);
    EXPECT_EQ(status(), code) << name;
    EXPECT_EQ(dir.read("out.txt"), "one\r\n") << name;
    EXPECT_TRUE(settings_as_before()) << name;
    if (name == "QUIT") {
      EXPECT_NE(session->screen().find("Processing line 1 with length 5 into length 3\nQuit"), std::string::npos)
          << session->screen();
    }
    command("clear");
  }
}

TEST_F(UnderAShell, CtrlZDuringAPauseStopsAtOnceAndThePauseHoldsAfterFg) {
  start_klav("in.fifo out.txt");
  ASSERT_TRUE(input.feed("one\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 1 "));
  session->send_keys({"C-s"});
  settle();
  // The line that comes finds the run held.
  ASSERT_TRUE(input.feed("two\r\n"));
  settle();
  session->send_keys({"C-z"});
  ASSERT_TRUE(session->wait_for_text("Stopped")) << session->screen();
  command("fg");
  settle();
  EXPECT_EQ(session->screen().find("Processing line 2 "), std::string::npos) << "still held\n" << session->screen();
  session->send_keys({"x"});
  ASSERT_TRUE(session->wait_for_text("Processing line 2 ")) << session->screen();
  input.close();
  EXPECT_EQ(status(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(settings_as_before());
}

// A pager on the same terminal reads the run's output: the run leaves the
// terminal's settings to it, whether the run ends first, the pager is quit
// in the middle of the run, or the terminal's Ctrl+C breaks the run.
enum class PagedEnd { after_the_run, pager_quit_mid_run, break_key };

struct Paged {
  std::string name;
  PagedEnd end;
};

void PrintTo(const Paged& paged, std::ostream* out) { *out << paged.name; }

class ThroughAPager : public UnderAShell, public ::testing::WithParamInterface<Paged> {
 protected:
  void SetUp() override {
    if (std::system("command -v less > /dev/null") != 0) GTEST_SKIP() << "less is not installed";
    UnderAShell::SetUp();
  }
};

TEST_P(ThroughAPager, TheTerminalIsLeftToThePager) {
  command(KLAV + " in.fifo out.txt | less; echo klav-status=${PIPESTATUS[0]}=");
  // The pager shows a row once it is complete: the second line's progress
  // text begins the next.
  ASSERT_TRUE(input.feed("one  \r\ntwo\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 5 into length 3")) << session->screen();
  std::string expected = "one\r\ntwo\r\n";
  switch (GetParam().end) {
    case PagedEnd::after_the_run:
      input.close();
      ASSERT_TRUE(session->wait_for_text("End of program")) << session->screen();
      session->send_keys({"q"});
      break;
    case PagedEnd::pager_quit_mid_run:
      session->send_keys({"q"});
      settle();
      ASSERT_TRUE(input.feed("three\r\n"));
      expected += "three\r\n";
      input.close();
      break;
    case PagedEnd::break_key: {
      session->send_keys({"C-c"});
      // The signal reaches the pager too: it shows "*Break*", or stops
      // reading the pipe first and shows its end.
      bool seen = false;
      for (int waited = 0; waited < 10000 && !seen; waited += 20) {
        const std::string screen = session->screen();
        seen = screen.find("*Break*") != std::string::npos || screen.find("(END)") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(seen) << session->screen();
      session->send_keys({"q"});
      break;
    }
  }
  ASSERT_TRUE(session->wait_for_text("klav-status=0=")) << session->screen();
  EXPECT_EQ(dir.read("out.txt"), expected);
  EXPECT_TRUE(settings_as_before());
}

INSTANTIATE_TEST_SUITE_P(Ends, ThroughAPager,
                         ::testing::Values(Paged{"AfterTheRun", PagedEnd::after_the_run},
                                           Paged{"PagerQuitMidRun", PagedEnd::pager_quit_mid_run},
                                           Paged{"BreakKey", PagedEnd::break_key}),
                         [](const ::testing::TestParamInfo<Paged>& info) { return info.param.name; });

// Settings that another program gave the terminal during the run are that
// program's: the run does not put its own back over them at the end.
TEST_F(UnderAShell, SettingsChangedMeanwhileAreLeftAsTheyAre) {
  command("tty > tty.txt");
  start_klav("in.fifo out.txt");
  ASSERT_TRUE(input.feed("one\r\n"));
  ASSERT_TRUE(session->wait_for_text("Processing line 1 with length 3 into length 3")) << session->screen();
  const std::string tty = dir.read("tty.txt").substr(0, dir.read("tty.txt").find('\n'));
  const std::string before = dir.read("before.stty").substr(0, dir.read("before.stty").find('\n'));
  // The settings found at the start, but another erase key.
  ASSERT_EQ(std::system(("stty -F " + tty + " " + before + " erase ^H && stty -F " + tty + " -g > " + dir.at("other.stty")).c_str()),
            0);
  input.close();
  ASSERT_TRUE(session->wait_for_text("End of program")) << session->screen();
  EXPECT_EQ(status(), "0");
  command("stty -g > after.stty; echo saved-$((1+1))");
  ASSERT_TRUE(session->wait_for_text("saved-2"));
  EXPECT_EQ(dir.read("after.stty"), dir.read("other.stty"));
  EXPECT_NE(dir.read("after.stty"), dir.read("before.stty"));
  EXPECT_EQ(dir.read("out.txt"), "one\r\n");
}

// A run that comes into the terminal's foreground again, also without the
// SIGCONT that fg sends only to a stopped job, takes its keys and its
// console as a resumed run does: Ctrl+S holds it and any key lets it go on,
// typed keys are not echoed, Ctrl+C breaks with the key prompt.
struct Step {
  std::string typed;         // a command line, or keys where key is set
  bool key = false;
  bool stopped_after = false;  // the run is stopped after it, and goes on else
};

struct WayBack {
  std::string name;
  bool started_in_background = false;
  std::vector<Step> steps;
};

void PrintTo(const WayBack& way, std::ostream* out) { *out << way.name; }

class BackInTheForeground : public UnderAShell, public ::testing::WithParamInterface<WayBack> {
 protected:
  // Until the run is stopped, or goes on.
  bool wait_for_state(bool stopped) {
    for (int waited = 0; waited < 10000; waited += 10) {
      ProcessStat stat;
      if (read_process_stat(std::stol(pid), stat) && (stat.state == 'T') == stopped) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Until the pane's terminal has the terminal's own signal keys off, as the
  // run sets it to take its keys and neither the shell nor its line editor
  // ever does.
  bool wait_for_keys_taken() {
    const std::string tty = dir.read("tty.txt").substr(0, dir.read("tty.txt").find('\n'));
    const std::string taken = "stty -F " + tty + " -a | grep -q -e -isig";
    for (int waited = 0; waited < 10000; waited += 20) {
      if (std::system(taken.c_str()) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool wait_for_change(const std::string& screen) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (session->screen() != screen) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_P(BackInTheForeground, TakesTheKeysAndTheConsole) {
  const WayBack& way = GetParam();
  ASSERT_NO_FATAL_FAILURE(write_long_input(dir.at("big.txt")));
  command("tty > tty.txt");
  start_klav(way.started_in_background ? "big.txt out.txt &" : "big.txt out.txt");
  ASSERT_TRUE(session->wait_for_text("Processing BIG.TXT into OUT.TXT......")) << session->screen();
  for (const Step& step : way.steps) {
    if (step.key) {
      session->send_keys({step.typed});
    } else {
      command(step.typed);
    }
    ASSERT_TRUE(wait_for_state(step.stopped_after)) << step.typed;
    // The shell learns of a stop some time after it: an fg before then
    // takes the job for a running one and sends it no SIGCONT. Its jobs
    // builtin says when it knows.
    if (step.stopped_after) {
      bool known = false;
      for (int tries = 0; tries < 50 && !known; ++tries) {
        command("jobs");
        known = session->wait_for_text("Stopped", 200);
      }
      ASSERT_TRUE(known) << step.typed << "\n" << session->screen();
    }
  }
  EXPECT_TRUE(wait_for_keys_taken()) << "the terminal's own keys are still on";
  session->send_keys({"C-s"});
  settle();
  const std::string held = session->screen();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(session->screen(), held) << "held";
  session->send_keys({"x"});
  EXPECT_TRUE(wait_for_change(held)) << "still held after a key\n" << held;
  session->send_keys({"-l", "typed"});
  settle();
  EXPECT_EQ(session->screen().find("typed"), std::string::npos) << "typed keys echoed\n" << session->screen();
  session->send_keys({"C-c"});
  EXPECT_TRUE(session->wait_for_text("*Break*")) << session->screen();
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system")) << session->screen();
  // Keys typed in the prompt's first moment are thrown away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  session->send_keys({"x"});
  EXPECT_EQ(status(), "0");
  EXPECT_TRUE(settings_as_before());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BackInTheForeground,
    ::testing::Values(WayBack{"StartedInTheBackgroundThenFg", true, {{"fg"}}},
                      WayBack{"SuspendedThenBgThenFg", false, {{"C-z", true, true}, {"bg"}, {"fg"}}},
                      WayBack{"StoppedByKillThenFg", true, {{"kill -STOP %1", false, true}, {"fg"}}}),
    [](const ::testing::TestParamInfo<WayBack>& info) { return info.param.name; });

// nohup: the hang-up is not for this run, which goes on to its end.
using Nohup = FedInput;

TEST_F(Nohup, AHangUpDoesNotEndTheRun) {
  TmuxSession session(dir.path(), "nohup " + KLAV + " in.fifo out.txt > klav.log 2>&1 & echo $! > klav.pid; wait $!");
  ASSERT_TRUE(input.feed("one\r\n"));
  // Under way, its signals caught.
  for (int tries = 0; tries < 1000 && !(dir.exists("klav.log") && dir.read("klav.log").find("Processing line 1 ") != std::string::npos); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(std::system(("kill -HUP " + dir.read("klav.pid")).c_str()), 0);
  ASSERT_TRUE(input.feed("two\r\n"));
  input.close();
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
}

// Started by a shell without job control (sh -c in a pane), the run's
// process group has nobody to let it go on: Ctrl+Z does nothing, and the
// run goes on with its console and its keys.
using NoJobControl = FedInput;

TEST_F(NoJobControl, CtrlZDoesNothingAndCtrlCStillBreaks) {
  TmuxSession session(dir.path(), "sh -c '" + KLAV + " in.fifo out.txt'");
  take_line(session, "one", 1);
  session.send_keys({"C-z"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  take_line(session, "two", 2);
  session.send_keys({"C-c"});
  ASSERT_TRUE(session.wait_for_text("*Break*")) << session.screen();
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  session.send_keys({"x"});
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(session.settings_kept());
}

// A quit signal ignored when the run started stays ignored, and so does
// the terminal's quit key, which the run reads itself: Ctrl+\ does
// nothing, and the run ends as it would have.
using IgnoredQuit = FedInput;

TEST_F(IgnoredQuit, TheQuitKeyDoesNothing) {
  TmuxSession session(dir.path(), "trap '' QUIT; " + KLAV + " in.fifo out.txt");
  take_line(session, "one", 1);
  session.send_keys({"C-\\"});
  take_line(session, "two", 2);
  input.close();
  ASSERT_TRUE(session.wait_done());
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "one\r\ntwo\r\n");
  EXPECT_TRUE(session.settings_kept());
}

}  // namespace
}  // namespace klav::testing
