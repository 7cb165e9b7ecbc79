// The built klav on terminals while the run goes on, not only after its
// end: what every kind of terminal shows in the middle of a long run, a
// change of size in the middle, a read through a flood of NUL bytes, and
// the printer key. A long run comes cheap from a sparse file: a line at the
// start of every 64 MiB and holes between, which the system reads as NUL
// bytes without touching the disk, and which the run drops. A long run of
// short lines comes from an output pipe that the test drains slowly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "klav_process.h"
#include "test_support.h"
#include "tmux_session.h"

namespace klav::testing {
namespace {

const std::string KLAV = KLAV_BINARY;
constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Gone, or ended and not yet reaped: a run whose shell the hang-up ended
// too is left to a parent that may never reap it.
bool process_gone(pid_t pid) {
  ProcessStat stat;
  return !read_process_stat(pid, stat) || stat.state == 'Z';
}

// Whether the process ends within the time given.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// klav in the pane by a shell that first notes its process id in pid.
std::string klav_noting_pid(const std::string& prefix, const std::string& args) {
  return "sh -c 'echo $$ > pid; exec " + prefix + KLAV + " " + args + "'";
}

class LiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    // At the speed of memory, far longer than any test looks at it.
    ASSERT_TRUE(write_sparse(dir.at("big.txt"), "first line  \r\n", "a line   \r\n", 64 * MIB, 256 * GIB));
  }

  // A run that a failed test left going is ended.
  void TearDown() override {
    if (pid_ > 0 && !process_gone(pid_)) ::kill(pid_, SIGKILL);
  }

  pid_t klav_pid() {
    for (int tries = 0; tries < 500; ++tries) {
      if (dir.exists("pid")) {
        const std::string pid = dir.read("pid");
        if (!pid.empty() && pid.back() == '\n') return pid_ = static_cast<pid_t>(std::stol(pid));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "klav never started";
    return 0;
  }

  // What the pane holds (screen or scrollback) after the wait given and a
  // second later.
  struct Looks {
    std::string first, second;
  };
  static Looks look_twice(TmuxSession& session, std::chrono::milliseconds wait, bool scrollback) {
    const auto look = [&] { return scrollback ? session.joined_scrollback() : session.screen(); };
    std::this_thread::sleep_for(wait);
    Looks looks;
    looks.first = look();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    looks.second = look();
    return looks;
  }

  // Stops the run that the test watched going on, and waits for its end.
  void stop(TmuxSession& session, pid_t pid) {
    EXPECT_EQ(session.exit_code(), "") << "the run was over before the test looked";
    if (pid > 0) ::kill(pid, SIGTERM);
    EXPECT_TRUE(session.wait_done());
  }

  TempDir dir;
  pid_t pid_ = 0;
};

struct TerminalKind {
  const char* name;
  int columns, rows;
  const char* prefix;  // before the command: the environment given
  bool background;
};

void PrintTo(const TerminalKind& kind, std::ostream* out) { *out << kind.name; }

const TerminalKind TERMINAL_KINDS[] = {
    {"Screen80x25", 80, 25, "", false},         {"Pane60x20", 60, 20, "", false},
    {"Pane30x10", 30, 10, "", false},           {"Dumb", 80, 25, "env TERM=dumb ", false},
    {"NoTerm", 80, 25, "env -u TERM ", false},  {"Background", 80, 25, "", true},
};

std::string kind_name(const ::testing::TestParamInfo<TerminalKind>& info) { return info.param.name; }

// The shell command that runs klav with args on a terminal of this kind.
std::string on_terminal_of(const TerminalKind& kind, const std::string& args) {
  const std::string command = klav_noting_pid(kind.prefix, args);
  return kind.background ? "set -m; " + command + " & wait $!" : command;
}

// The shell command that starts klav with args in dir, in the background,
// on a pty of no size: script(1) without a terminal of its own, writing
// what the pty gets into dir's typescript as it comes.
std::string on_pty_of_no_size(const std::string& dir, const std::string& args) {
  return "cd '" + dir + "' && script -q -f -c \"sh -c 'echo \\$\\$ > pid; exec " + KLAV + " " + args +
         "'\" typescript < /dev/null > /dev/null 2>&1 &";
}

class EveryTerminal : public LiveRun, public ::testing::WithParamInterface<TerminalKind> {};

// A second into the run and a second later, the terminal shows the banner,
// the announcement and (but in the background) a progress row that has
// moved on.
TEST_P(EveryTerminal, ShowsTheRunAsItGoes) {
  const TerminalKind& kind = GetParam();
  TmuxSession session(dir.path(), on_terminal_of(kind, "big.txt out.txt"), kind.columns, kind.rows);
  const pid_t pid = klav_pid();
  const auto [first, second] = look_twice(session, std::chrono::seconds(1), true);
  for (const std::string& look : {first, second}) {
    EXPECT_NE(look.find("KLAV - Endblankfeger"), std::string::npos) << look;
    EXPECT_NE(look.find("Processing BIG.TXT into OUT.TXT......"), std::string::npos) << look;
  }
  if (kind.background) {
    EXPECT_EQ(last_progress_number(second), 0) << second;
  } else {
    EXPECT_GT(last_progress_number(first), 0) << first;
    EXPECT_GT(last_progress_number(second), last_progress_number(first)) << first << "\n---\n" << second;
  }
  stop(session, pid);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryTerminal, ::testing::ValuesIn(TERMINAL_KINDS), kind_name);

// script(1) without a terminal of its own gives the run a pty of no size;
// its typescript, read as it grows, shows the run going on.
TEST_F(LiveRun, APtyOfNoSizeShowsTheRunAsItGoes) {
  ASSERT_EQ(std::system(on_pty_of_no_size(dir.path(), "big.txt out.txt").c_str()), 0);
  const pid_t pid = klav_pid();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string first = terminal_text(dir.read("typescript"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string second = terminal_text(dir.read("typescript"));
  EXPECT_FALSE(process_gone(pid)) << "the run was over before the test looked";
  EXPECT_NE(first.find(announcement("BIG.TXT", "OUT.TXT")), std::string::npos) << ::testing::PrintToString(first);
  EXPECT_GT(last_progress_number(first), 0) << first;
  EXPECT_GT(last_progress_number(second), last_progress_number(first)) << first << "\n---\n" << second;
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ends_within(pid, std::chrono::seconds(5)));
}

// A run of short lines from a file of a few MiB, made long by an output
// named pipe that the test drains slowly: the lines between the writes go
// the fast way, and the rows a terminal shows must still be the rows of
// the lines they name. Line k is k % 13 letters and k % 3 blanks.
class ShortLinesRun : public LiveRun {
 protected:
  static constexpr long LINES = 2000000;

  void SetUp() override {
    LiveRun::SetUp();
    if (IsSkipped()) return;
    std::string text;
    text.reserve(static_cast<std::size_t>(LINES) * 10);
    for (long k = 1; k <= LINES; ++k) {
      text.append(static_cast<std::size_t>(k % 13), static_cast<char>('a' + k % 26));
      text.append(static_cast<std::size_t>(k % 3), ' ');
      text += "\r\n";
    }
    dir.write("short.txt", text);
    ASSERT_EQ(::mkfifo(dir.at("out.fifo").c_str(), 0600), 0);
    drain_ = std::thread([this] { drain(); });
  }

  void TearDown() override {
    LiveRun::TearDown();
    if (!drain_.joinable()) return;
    fast_ = true;
    // A drain still waiting for its writer is let go by one that comes and goes.
    const int unblock = ::open(dir.at("out.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (unblock >= 0) ::close(unblock);
    drain_.join();
  }

  // The row of line k, as the progress line puts it.
  static std::string row_of(long k) {
    return "Processing line " + std::to_string(k) + " with length " + std::to_string(k % 13 + k % 3) +
           " into length " + std::to_string(k % 13);
  }

  // The visible row that begins with the progress text, empty if none.
  static std::string progress_row(const std::string& screen) {
    const std::size_t at = screen.rfind("Processing line ");
    if (at == std::string::npos) return "";
    return screen.substr(at, screen.find('\n', at) - at);
  }

  // What the run writes, taken a block at a time with a pause between,
  // and at full speed once fast_ is set, up to the end of the data.
  void drain() {
    const int fd = ::open(dir.at("out.fifo").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> block(64 << 10);
    while (::read(fd, block.data(), block.size()) > 0) {
      if (!fast_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  }

  // Whether the row shows line k's progress, cut to a pane of columns
  // (0: not cut) and nowhere else.
  static ::testing::AssertionResult shows_its_line(const std::string& row, long k, int columns) {
    const std::string expected = row_of(k);
    const std::size_t shown =
        columns > 0 ? std::min<std::size_t>(expected.size(), static_cast<std::size_t>(columns - 1)) : expected.size();
    if (row.size() >= shown && row.substr(0, shown) == expected.substr(0, shown) &&
        (columns == 0 || row.size() <= static_cast<std::size_t>(columns))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the row of line " << k << " is " << ::testing::PrintToString(expected);
  }

  std::thread drain_;
  std::atomic<bool> fast_{false};
};

class ShortLines : public ShortLinesRun, public ::testing::WithParamInterface<TerminalKind> {};

TEST_P(ShortLines, EveryRowShownIsTheRowOfTheLineItNames) {
  const TerminalKind& kind = GetParam();
  TmuxSession session(dir.path(), on_terminal_of(kind, "short.txt out.fifo"), kind.columns, kind.rows);
  const pid_t pid = klav_pid();
  const auto [first, second] = look_twice(session, std::chrono::seconds(1), false);
  if (kind.background) {
    EXPECT_EQ(last_progress_number(second), 0) << second;
  } else {
    long numbers[2] = {0, 0};
    int look_number = 0;
    for (const std::string& look : {first, second}) {
      const std::string row = progress_row(look);
      const long k = last_progress_number(row);
      numbers[look_number++] = k;
      ASSERT_GT(k, 0) << look;
      ASSERT_LT(k, LINES) << "the run was over before the test looked";
      // A row is cut to the width of the pane, never anywhere else.
      EXPECT_TRUE(shows_its_line(row, k, kind.columns)) << look;
    }
    EXPECT_GT(numbers[1], numbers[0]) << first << "\n---\n" << second;
  }
  stop(session, pid);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShortLines, ::testing::ValuesIn(TERMINAL_KINDS), kind_name);

// On a pty of no size (script(1) without a terminal of its own) the rows
// are drawn whole; its typescript, read as it grows, shows the row of the
// line each names.
TEST_F(ShortLinesRun, APtyOfNoSizeShowsTheRowOfTheLineItNames) {
  ASSERT_EQ(std::system(on_pty_of_no_size(dir.path(), "short.txt out.fifo").c_str()), 0);
  const pid_t pid = klav_pid();
  long numbers[2] = {0, 0};
  for (long& k : numbers) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string row = progress_row(terminal_text(dir.read("typescript")));
    k = last_progress_number(row);
    ASSERT_GT(k, 0) << row;
    ASSERT_LT(k, LINES) << "the run was over before the test looked";
    EXPECT_TRUE(shows_its_line(row, k, 0));
  }
  EXPECT_GT(numbers[1], numbers[0]);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(ends_within(pid, std::chrono::seconds(5)));
}

const char* const ABOVE = "clear; seq 5; echo before; ";

// Grown in the middle of the run, the pane still shows the lines above the
// console, and the run goes on drawing.
TEST_F(LiveRun, AScreenGrownMidRunKeepsTheLinesAboveIt) {
  TmuxSession session(dir.path(), ABOVE + klav_noting_pid("", "big.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text("Processing line"));
  session.resize(100, 30);
  const auto [first, second] = look_twice(session, std::chrono::milliseconds(500), false);
  // The visible screen itself: a cleared one would still be in the history.
  for (const char* kept : {"1\n2\n3\n4\n5\nbefore\nKLAV - Endblankfeger\n",
                           "\nProcessing BIG.TXT into OUT.TXT......\nProcessing line "}) {
    EXPECT_NE(second.find(kept), std::string::npos) << kept << " in\n" << second;
  }
  EXPECT_GT(last_progress_number(second), last_progress_number(first)) << first << "\n---\n" << second;
  stop(session, pid);
}

// Grown from 25 to 30 rows in the middle of the run, the screen prints into
// its new window: rows 1 to 29 scroll, the last row stays out of it.
TEST_F(LiveRun, AScreenGrownMidRunPrintsIntoItsNewWindow) {
  FedPipe input(dir, "in.fifo");
  ASSERT_TRUE(input.ok());
  TmuxSession session(dir.path(), KLAV + " in.fifo scrn:");
  std::string lines;
  for (int line = 1; line <= 10; ++line) lines += "line " + std::to_string(line) + "\r\n";
  ASSERT_TRUE(input.feed(lines));
  ASSERT_TRUE(session.wait_for_text("line 10\n")) << session.screen();
  session.resize(80, 30);
  lines.clear();
  for (int line = 11; line <= 60; ++line) lines += "line " + std::to_string(line) + "\r\n";
  ASSERT_TRUE(input.feed(lines));
  input.close();
  ASSERT_TRUE(session.wait_done());
  const std::vector<std::string> rows = session.rows();
  ASSERT_EQ(rows.size(), 30u);
  // Each input line shows as its progress text and the line itself.
  for (int row = 0; row < 26; ++row) {
    const std::string number = std::to_string(35 + row);
    EXPECT_EQ(rows[static_cast<std::size_t>(row)], "Processing line " + number + " with length 7 line " + number)
        << "row " << row + 1 << "\n" << session.screen();
  }
  EXPECT_EQ(rows[26], "into length 7");
  EXPECT_EQ(rows[27], "End of program");
  EXPECT_EQ(rows[29], "") << "the last row is outside the print window";
}

// Narrowed below 80 columns and widened again, the pane goes on showing
// the progress row moving on.
TEST_F(LiveRun, TheProgressRowGoesOnAfterAnySequenceOfSizes) {
  TmuxSession session(dir.path(), ABOVE + klav_noting_pid("", "big.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text("Processing line"));
  session.resize(50, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.resize(100, 25);
  const auto [first, second] = look_twice(session, std::chrono::milliseconds(500), false);
  EXPECT_GT(last_progress_number(first), 0) << first;
  EXPECT_GT(last_progress_number(second), last_progress_number(first)) << first << "\n---\n" << second;
  stop(session, pid);
}

// Changes of size that come fast, one before the last is acted on, in the
// middle of a run: a shell's line above the console, then the console's
// rows. What the pane shows and keeps in its scrollback afterwards is each
// of those rows once, in order, and nothing else: no row drawn over
// another, no stale copy of one, no part of a progress row left behind.
class FastResizes : public LiveRun {
 protected:
  static constexpr const char* COMMAND = "printf '$ klav big.txt out.txt\\n'; ";

  // Waits until the run has drawn on for a while after the last change:
  // a terminal may tell the run of its last size a good moment after it
  // took it on.
  static void settle(TmuxSession& session) {
    const long before = last_progress_number(session.screen());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      const bool moved_on = last_progress_number(session.screen()) > before + 5;
      if (moved_on && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(800)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the run drew nothing after the change of size\n" << session.screen();
  }

  // The rows of text up to its last row that holds anything: the shell's
  // line and the console's, each once and in order.
  static void expect_rows_once(const std::string& text, const std::string& where) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    const std::vector<std::string> expected = {"$ klav big.txt out.txt", "KLAV - Endblankfeger",
                                               "Cuts trailing blanks from every line of a text file", "",
                                               "Processing BIG.TXT into OUT.TXT......"};
    ASSERT_EQ(rows.size(), expected.size() + 1) << where << ":\n" << text;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << where << ":\n" << text;
    static const std::regex progress("Processing line [0-9]+ with length [0-9]+ into length [0-9]+ *");
    EXPECT_TRUE(std::regex_match(rows.back(), progress)) << where << ":\n" << text;
  }
};

TEST_F(FastResizes, RowsShrunkAndGrownAgainWithinAMoment) {
  TmuxSession session(dir.path(), COMMAND + klav_noting_pid("", "big.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text("Processing line"));
  session.resize(80, 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  session.resize(80, 25);
  settle(session);
  expect_rows_once(session.screen(), "the screen");
  expect_rows_once(session.scrollback(), "the scrollback");
  stop(session, pid);
}

// Narrowed below 80 columns, the line console goes on where the screen
// stood; the terminal wrapped the progress row, and it is drawn over all
// of it.
TEST_F(FastResizes, NarrowedFrom80To50Columns) {
  TmuxSession session(dir.path(), COMMAND + klav_noting_pid("", "big.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text("Processing line"));
  session.resize(50, 25);
  settle(session);
  expect_rows_once(session.joined_scrollback(), "the scrollback");
  stop(session, pid);
}

// A storm of changes of size below 80 columns, each a moment after the
// one before, some of the rows too: the pane wraps its rows anew at every
// one, often before the run has drawn at the size before. The scrollback
// keeps each row once afterwards, and no part of a progress row.
TEST_F(FastResizes, AStormOfSizesBelow80Columns) {
  struct Size {
    int columns, rows, pause_ms;
  };
  // Narrow and wide by turns: each narrowing wraps the progress row.
  static constexpr Size STORM[] = {
      {50, 25, 30}, {79, 25, 10}, {31, 25, 40}, {64, 20, 20}, {30, 20, 10}, {72, 25, 50}, {38, 15, 20},
      {55, 15, 10}, {30, 25, 30}, {67, 25, 10}, {44, 20, 40}, {79, 20, 20}, {33, 25, 10}, {58, 25, 30},
      {41, 15, 20}, {62, 25, 0},
  };
  TmuxSession session(dir.path(), COMMAND + klav_noting_pid("", "big.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text("Processing line"));
  for (const Size& size : STORM) {
    session.resize(size.columns, size.rows);
    std::this_thread::sleep_for(std::chrono::milliseconds(size.pause_ms));
  }
  settle(session);
  expect_rows_once(session.joined_scrollback(), "the scrollback");
  stop(session, pid);
}

// An input whose third line is a flood of NUL bytes as long as a disk: the
// line is read for minutes, and meanwhile the console stands and the keys
// and the signals act at once.
class NulFlood : public LiveRun {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(write_sparse(dir.at("flood.txt"), "first line  \r\nsecond\r\n", "", 0, 256 * GIB));
  }
  static constexpr const char* SHOWN = "Processing FLOOD.TXT into OUT.TXT......\nProcessing line 2 with length 6";
  static constexpr std::chrono::seconds AT_ONCE{1};
};

// A redirected console holds what it shows, so the run's write-outs go on
// beside it: lines enough for some of them, then the flood. SIGTERM in the
// flood ends the run at once with every line before it in the file, and
// the console's last progress line is the last line's.
// The lines before the flood; what the output file holds of them.
std::string lines_before_flood(std::string& expected) {
  std::string lines;
  for (int line = 1; line <= 400000; ++line) {
    const std::string text = std::string(static_cast<std::size_t>(line % 23), 'a' + line % 26);
    lines += text + "  \r\n";
    expected += text + "\r\n";
  }
  return lines;
}

// The last of them, as the console shows it.
const std::string LAST_BEFORE_FLOOD = "Processing line 400000 with length " + std::to_string(400000 % 23 + 2) +
                                      " into length " + std::to_string(400000 % 23);

TEST_F(NulFlood, SigtermEndsARedirectedRunWithItsWritesBesideIt) {
  std::string expected;
  ASSERT_TRUE(write_sparse(dir.at("many.txt"), lines_before_flood(expected), "", 0, 256 * GIB));
  KlavProcess run(dir.path(), {"many.txt", "out.txt"});
  // The lines take a few milliseconds; the flood, minutes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.send_signal(SIGTERM);
  ASSERT_TRUE(run.wait_end(static_cast<int>(std::chrono::milliseconds(AT_ONCE).count()))) << "SIGTERM";
  EXPECT_EQ(dir.read("out.txt"), expected);
  const ProcessResult result = run.result();
  EXPECT_NE(result.out.rfind(LAST_BEFORE_FLOOD), std::string::npos) << result.out.substr(result.out.size() - 300);
}

// The same with the console into a regular file, whose blocks are written
// beside the run too: the console file holds every block up to the end.
TEST_F(NulFlood, SigtermEndsARunWithItsConsoleIntoAFile) {
  std::string expected;
  ASSERT_TRUE(write_sparse(dir.at("many.txt"), lines_before_flood(expected), "", 0, 256 * GIB));
  const std::string command = "cd '" + dir.path() + "' && " + klav_noting_pid("", "many.txt out.txt") +
                              " > console.txt 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const pid_t pid = klav_pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(ends_within(pid, AT_ONCE)) << "SIGTERM";
  EXPECT_EQ(dir.read("out.txt"), expected);
  const std::string console = dir.read("console.txt");
  EXPECT_GT(console.size(), 4 * 256 * 1024u);
  EXPECT_NE(console.rfind(LAST_BEFORE_FLOOD), std::string::npos) << console.substr(console.size() - 300);
  EXPECT_TRUE(console.starts_with(announcement("MANY.TXT", "OUT.TXT"))) << console.substr(0, 300);
}

TEST_F(NulFlood, ABreakActsAtOnce) {
  TmuxSession session(dir.path(), klav_noting_pid("", "flood.txt out.txt"));
  const pid_t pid = klav_pid();
  ASSERT_TRUE(session.wait_for_text(SHOWN)) << session.screen();
  session.send_keys({"C-c"});
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.wait_for_text("*Break*", 5000)) << session.screen();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, AT_ONCE);
  ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
  EXPECT_NE(session.screen().find("Processing line 2 with length 6 into length 6           *Break*"), std::string::npos)
      << session.screen();
  // Keys typed just as the prompt comes are discarded: a key until it takes one.
  bool done = false;
  for (int key = 0; key < 10 && !done; ++key) {
    session.send_keys({"x"});
    done = session.wait_done(1);
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(session.exit_code(), "0");
  EXPECT_EQ(dir.read("out.txt"), "first line\r\nsecond\r\n");
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(NulFlood, SigtermAndAHangUpEndTheRunAtOnce) {
  for (const bool hang_up : {false, true}) {
    TmuxSession session(dir.path(), klav_noting_pid("", "flood.txt out.txt"));
    const pid_t pid = klav_pid();
    ASSERT_TRUE(session.wait_for_text(SHOWN)) << session.screen();
    if (hang_up) {
      session.hang_up();
    } else {
      ::kill(pid, SIGTERM);
    }
    EXPECT_TRUE(ends_within(pid, AT_ONCE)) << (hang_up ? "hang-up" : "SIGTERM");
    EXPECT_EQ(dir.read("out.txt"), "first line\r\nsecond\r\n") << (hang_up ? "hang-up" : "SIGTERM");
    TearDown();
    ::unlink(dir.at("pid").c_str());
  }
}

}  // namespace
}  // namespace klav::testing
