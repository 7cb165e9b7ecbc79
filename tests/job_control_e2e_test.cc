// The built klav under a job-control shell in tmux (an interactive bash),
// and where none can resume it: signals sent by kill and by the keys at
// every kind of moment of a run, a run whose output a pager reads on the
// same terminal, with the terminal's settings, the screen and the run's end
// looked at afterwards.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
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
    case PagedEnd::break_key:
      session->send_keys({"C-c"});
      ASSERT_TRUE(session->wait_for_text("*Break*")) << session->screen();
      session->send_keys({"q"});
      break;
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
