// klav.exe, the Windows build, end to end under Wine: in tmux panes for
// the screen, the line console, the keys and the key prompt, redirected
// for the console stream and the files, and against the Linux build where
// the bytes must be the same. Built into the Linux tests when CMake is
// given -DKLAV_WINDOWS_EXE=<path of klav.exe>; skipped, saying why,
// otherwise.
//
// Under Wine Ctrl+C is the terminal's SIGINT, which reaches the console's
// handler, never a key; the pane's shell traps it so that it lives on to
// note the exit code. A long run comes from a sparse file, as in the
// Linux build's live tests: lines far apart and holes between, which read
// as NUL bytes that the run drops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "klav_process.h"
#include "test_support.h"
#include "tmux_session.h"
#include "wine_run.h"

namespace klav::testing {
namespace {

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Polls until the pane's last progress number passes above; false after
// the time given.
bool progress_passes(TmuxSession& session, long above, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (last_progress_number(session.screen()) > above) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Polls until the file holds text; false after the time given.
bool file_holds(const TempDir& dir, const std::string& name, const std::string& text, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (dir.exists(name) && dir.read(name).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const std::string HEAD = "first line  \r\n";
const std::string SPARSE_LINE = "a line   \r\n";

// The output of a sparse run broken after line k: whole lines only.
std::string sparse_output(long k) {
  std::string out = "first line\r\n";
  for (long line = 2; line <= k; ++line) out += "a line\r\n";
  return out;
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = wine_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string why = start_wine();
    ASSERT_TRUE(why.empty()) << why;
  }

  // klav.exe with args in a cleared pane of the size given.
  std::unique_ptr<TmuxSession> windows_pane(const std::string& args, int columns = 80, int rows = 25) {
    return std::make_unique<TmuxSession>(dir.path(), in_a_cleared_pane(windows_command(args)), columns, rows);
  }

  // At the key prompt: a key, again a second apart, until the run is over.
  static void answer_prompt(TmuxSession& session) {
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.screen();
    ASSERT_TRUE(session.answer_key_prompt()) << session.screen();
    EXPECT_EQ(session.exit_code(), "0");
  }

  // Ends a run that goes on for ever with Ctrl+C and the key prompt.
  static void break_off(TmuxSession& session) {
    session.send_keys({"C-c"});
    answer_prompt(session);
  }

  TempDir dir;
};

// The pane sizes: the screen console's, the line console's.
struct PaneSize {
  const char* name;
  int columns, rows;
};

void PrintTo(const PaneSize& size, std::ostream* out) { *out << size.name; }

class WindowsPane : public WindowsBuild, public ::testing::WithParamInterface<PaneSize> {};

// A second into the run and a second later the pane shows the banner, the
// announcement and a progress row that has moved on; at the end the pane
// is the one the Linux build leaves on a pane of that size, and the output
// is the Linux build's.
TEST_P(WindowsPane, ShowsTheRunAsItGoesAndEndsAsTheLinuxBuild) {
  const PaneSize& size = GetParam();
  constexpr std::uint64_t STEP = 16 * MIB;
  ASSERT_TRUE(write_sparse(dir.at("big.txt"), HEAD, SPARSE_LINE, STEP, 1024 * GIB));
  auto session = windows_pane("big.txt out.txt", size.columns, size.rows);
  ASSERT_TRUE(session->wait_for_text("Processing line", 20000)) << session->screen();
  const std::string first = session->screen();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string second = session->screen();
  ASSERT_EQ(session->exit_code(), "") << "the run was over before the test looked";
  for (const std::string& look : {first, second}) {
    EXPECT_TRUE(look.starts_with("KLAV - Endblankfeger\nCuts trailing blanks from every line of a text file\n\n"
                                 "Processing BIG.TXT into OUT.TXT......\nProcessing line "))
        << look;
  }
  const long before = last_progress_number(first), after = last_progress_number(second);
  EXPECT_GT(after, before) << first << "\n---\n" << second;
  // The input cut short a few seconds' reading ahead of the run, behind a
  // whole line, so that the run ends however fast the machine reads.
  const std::uint64_t lines = static_cast<std::uint64_t>(after + 4 * std::max(after - before, 1L) + 8);
  ASSERT_EQ(::truncate(dir.at("big.txt").c_str(), static_cast<off_t>(lines * STEP + SPARSE_LINE.size())), 0);
  ASSERT_TRUE(session->wait_done(120)) << session->screen();
  EXPECT_EQ(session->exit_code(), "0");
  const std::string windows_screen = session->screen();
  EXPECT_NE(windows_screen.find("\nEnd of program\n"), std::string::npos) << windows_screen;
  EXPECT_TRUE(dir.read("out.txt") == sparse_output(static_cast<long>(lines) + 1)) << "the output is not every line";

  TempDir linux_dir;
  ASSERT_EQ(::link(dir.at("big.txt").c_str(), linux_dir.at("big.txt").c_str()), 0);
  TmuxSession linux_session(linux_dir.path(), in_a_cleared_pane(linux_command("big.txt out.txt")), size.columns,
                            size.rows);
  ASSERT_TRUE(linux_session.wait_done(120));
  EXPECT_EQ(windows_screen, linux_session.screen());
  EXPECT_TRUE(dir.read("out.txt") == linux_dir.read("out.txt")) << "the output files differ";
}

// The output on the console itself (SCRN:), more lines than the pane
// has rows: the screen console scrolls its print window and leaves the
// last row alone, the line console scrolls the whole pane; either way the
// pane ends as the Linux build's does.
TEST_P(WindowsPane, ScrollsAsTheLinuxBuildWithTheOutputOnTheScreen) {
  const PaneSize& size = GetParam();
  std::string input;
  for (int line = 1; line <= 60; ++line) input += "line " + std::to_string(line) + "  \r\n";
  dir.write("in.txt", input);
  auto session = windows_pane("in.txt scrn:", size.columns, size.rows);
  ASSERT_TRUE(session->wait_done(60)) << session->screen();
  EXPECT_EQ(session->exit_code(), "0");
  const std::string windows_screen = session->screen();
  EXPECT_NE(windows_screen.find("line 60"), std::string::npos) << windows_screen;
  EXPECT_NE(windows_screen.find("\nEnd of program\n"), std::string::npos) << windows_screen;
  TempDir linux_dir;
  linux_dir.write("in.txt", input);
  TmuxSession linux_session(linux_dir.path(), in_a_cleared_pane(linux_command("in.txt scrn:")), size.columns,
                            size.rows);
  ASSERT_TRUE(linux_session.wait_done(60));
  EXPECT_EQ(windows_screen, linux_session.screen());
}

const PaneSize PANE_SIZES[] = {{"Screen80x25", 80, 25}, {"LineConsole60x20", 60, 20}};

INSTANTIATE_TEST_SUITE_P(Sizes, WindowsPane, ::testing::ValuesIn(PANE_SIZES),
                         [](const ::testing::TestParamInfo<PaneSize>& info) { return std::string(info.param.name); });

// Standard output into a file and into a pipe: the console stream is the
// Linux build's, byte for byte, and so is the output file.
TEST_F(WindowsBuild, ARedirectedConsoleIsTheLinuxBuildsStream) {
  std::string input;
  for (int line = 1; line <= 20000; ++line) {
    input += std::string(static_cast<std::size_t>(line % 97), static_cast<char>('a' + line % 26)) +
             std::string(static_cast<std::size_t>(line % 4), ' ') + "\r\n";
  }
  dir.write("in.txt", input);
  for (const Redirect redirect : {Redirect::file, Redirect::pipe}) {
    const char* where = redirect == Redirect::file ? "into a file" : "into a pipe";
    const RedirectedRun windows = run_redirected(dir.path(), windows_command("in.txt out.txt"), redirect);
    const std::string windows_out = dir.read("out.txt");
    const RedirectedRun linux = run_redirected(dir.path(), linux_command("in.txt out.txt"), redirect);
    EXPECT_EQ(windows.exit_code, 0) << where;
    EXPECT_GT(windows.console.size(), 20000u * 40) << where;
    EXPECT_TRUE(windows.console == linux.console)
        << where << ": the Windows build's stream ends in "
        << ::testing::PrintToString(windows.console.substr(windows.console.size() - std::min<std::size_t>(windows.console.size(), 200)))
        << ", the Linux build's in "
        << ::testing::PrintToString(linux.console.substr(linux.console.size() - std::min<std::size_t>(linux.console.size(), 200)));
    EXPECT_TRUE(windows_out == dir.read("out.txt")) << where << ": the output files differ";
  }
}

// The keys, on a run that goes on for ever.
class WindowsKeys : public WindowsBuild {
 protected:
  void SetUp() override {
    WindowsBuild::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(write_sparse(dir.at("big.txt"), HEAD, SPARSE_LINE, 64 * MIB, 256 * GIB));
  }
};

// Ctrl+S holds the run: two looks a second apart are the same; a key lets
// it go on.
TEST_F(WindowsKeys, CtrlSHoldsTheRunUntilAKey) {
  auto session = windows_pane("big.txt out.txt");
  ASSERT_TRUE(progress_passes(*session, 1, 20000)) << session->screen();
  session->send_keys({"C-s"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string first = session->screen();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string second = session->screen();
  EXPECT_EQ(first, second) << "not held";
  session->send_keys({"x"});
  EXPECT_TRUE(progress_passes(*session, last_progress_number(second))) << "not let go on\n" << session->screen();
  break_off(*session);
}

// Ctrl+C reaches the console's handler: "*Break*" behind the progress
// text, every line before it whole in the output, and the key prompt,
// which waits for a key and ends with exit code 0.
TEST_F(WindowsKeys, CtrlCBreaksWithTheWholeLinesBeforeIt) {
  auto session = windows_pane("big.txt out.txt");
  ASSERT_TRUE(progress_passes(*session, 2, 20000)) << session->screen();
  session->send_keys({"C-c"});
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system")) << session->screen();
  const std::string screen = session->screen();
  static const std::regex break_row("\nProcessing line ([0-9]+) with length 9 into length 6 {11}\\*Break\\*\n");
  std::smatch row;
  ASSERT_TRUE(std::regex_search(screen, row, break_row)) << screen;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(session->exit_code(), "") << "the prompt must wait for a key";
  ASSERT_TRUE(session->answer_key_prompt()) << session->screen();
  EXPECT_EQ(session->exit_code(), "0");
  EXPECT_TRUE(dir.read("out.txt") == sparse_output(std::stol(row[1].str())))
      << "broken after line " << row[1] << ", the output is " << dir.read("out.txt").size() << " bytes";
}

// Ctrl+P with LPT1 pointing at a file: what the console shows from then
// on goes into the file too, the break included.
TEST_F(WindowsKeys, CtrlPCopiesTheConsoleToLpt1) {
  dir.write("printer.txt", "");
  const DosDevice lpt1("lpt1", dir.at("printer.txt"));
  ASSERT_TRUE(lpt1.ok());
  auto session = windows_pane("big.txt out.txt");
  ASSERT_TRUE(progress_passes(*session, 1, 20000)) << session->screen();
  session->send_keys({"C-p"});
  ASSERT_TRUE(file_holds(dir, "printer.txt", "Processing line ")) << ::testing::PrintToString(dir.read("printer.txt"));
  session->send_keys({"C-c"});
  ASSERT_TRUE(file_holds(dir, "printer.txt", "*Break*")) << ::testing::PrintToString(dir.read("printer.txt"));
  answer_prompt(*session);
  const std::string printed = dir.read("printer.txt");
  EXPECT_EQ(printed.find("KLAV - Endblankfeger"), std::string::npos) << "printed before the key";
  EXPECT_TRUE(std::regex_search(printed, std::regex("Processing line [0-9]+ with length 9 into length 6 {11}\\*Break\\*")))
      << ::testing::PrintToString(printed);
}

// A missing input on the console: the report, then the key prompt, which
// waits; a key ends the run with exit code 0.
TEST_F(WindowsBuild, TheKeyPromptWaitsForAKey) {
  auto session = windows_pane("missing.txt out.txt");
  ASSERT_TRUE(session->wait_for_text("Hit any key to return to system", 20000)) << session->screen();
  EXPECT_TRUE(std::regex_search(session->screen(),
                                std::regex("\nFile not found in line 0 of module KLAV     at address [0-9A-F]{4}:[0-9A-F]{4}\n"
                                           "\nHit any key to return to system\n")))
      << session->screen();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(session->exit_code(), "") << "the prompt must wait for a key";
  ASSERT_TRUE(session->answer_key_prompt()) << session->screen();
  EXPECT_EQ(session->exit_code(), "0");
  EXPECT_FALSE(dir.exists("out.txt"));
}

// The input named again as the output, under another name: refused with
// "File already open", and neither file changed. Where the Linux build
// knows the name too, its console stream is the same.
struct OtherName {
  const char* what;
  std::string name;    // the output's name, a shell word
  bool linux_knows;    // the Linux build has no Z: drive
};

TEST_F(WindowsBuild, TheInputUnderAnotherNameIsRefused) {
  const std::string input = "one  \r\ntwo\r\n";
  dir.write("in.txt", input);
  dir.make_dir("sub");
  ASSERT_EQ(::link(dir.at("in.txt").c_str(), dir.at("link.txt").c_str()), 0);
  std::string dos_path = "Z:" + dir.at("IN.TXT");
  for (char& c : dos_path) c = c == '/' ? '\\' : c;
  const OtherName names[] = {
      {"a drive path", "'" + dos_path + "'", false},
      {"a hard link", "link.txt", true},
      {"a path through a folder and back", "'.\\sub\\..\\in.txt'", true},
  };
  for (const OtherName& name : names) {
    const RedirectedRun windows = run_redirected(dir.path(), windows_command("in.txt " + name.name), Redirect::pipe);
    EXPECT_EQ(windows.exit_code, 0) << name.what;
    EXPECT_TRUE(ends_with_report(windows.console, "File already open")) << name.what;
    EXPECT_EQ(dir.read("in.txt"), input) << name.what;
    EXPECT_EQ(dir.read("link.txt"), input) << name.what;
    if (name.linux_knows) {
      const RedirectedRun linux = run_redirected(dir.path(), linux_command("in.txt " + name.name), Redirect::pipe);
      EXPECT_EQ(windows.console, linux.console) << name.what;
    }
  }
}

// A run that holds its output: a second run into the same file is refused
// as the Linux build refuses it while a run of its own holds the file, and
// writes nothing into it.
TEST_F(WindowsBuild, ASecondRunIntoAHeldOutputIsRefused) {
  ASSERT_TRUE(write_sparse(dir.at("big.txt"), HEAD, SPARSE_LINE, 64 * MIB, 256 * GIB));
  dir.write("small.txt", "second run\r\n");
  std::string refusals[2];
  for (int build = 0; build < 2; ++build) {
    const auto command = build == 0 ? windows_command : linux_command;
    const std::string name = build == 0 ? "Windows" : "Linux";
    // The holder on a pane, where its progress shows that it holds the output.
    TmuxSession holder(dir.path(), in_a_cleared_pane(command("big.txt out.txt")));
    ASSERT_TRUE(holder.wait_for_text("Processing line", 20000)) << name << "\n" << holder.screen();
    const RedirectedRun second = run_redirected(dir.path(), command("small.txt out.txt"), Redirect::pipe);
    refusals[build] = second.console;
    EXPECT_EQ(second.exit_code, 0) << name;
    EXPECT_EQ(second.console.find("End of program"), std::string::npos) << name << ": " << second.console;
    break_off(holder);
    EXPECT_EQ(dir.read("out.txt").find("second run"), std::string::npos) << name;
  }
  EXPECT_EQ(refusals[0], refusals[1]);
}

// A small tmpfs as drive K: fills up: the run ends with "Disk full", and
// the output holds the lines' bytes that the drive took, as many as the
// Linux build's output on the same drive holds. Mounting needs root.
class WindowsDiskFull : public WindowsBuild {
 protected:
  void SetUp() override {
    WindowsBuild::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir.make_dir("small");
    const std::string mount = "mount -t tmpfs -o size=1m klav-test " + dir.at("small") + " 2>/dev/null";
    if (::geteuid() != 0 || std::system(mount.c_str()) != 0) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) {
      [[maybe_unused]] const int unmounted = std::system(("umount -l " + dir.at("small")).c_str());
    }
  }
  bool mounted_ = false;
};

TEST_F(WindowsDiskFull, TheOutputHoldsWhatTheDriveTookAndTheReportSaysDiskFull) {
  std::string input, expected;
  for (int line = 1; line <= 60000; ++line) {
    const std::string text = "line " + std::to_string(line) + " of a drive too small";
    input += text + "   \r\n";
    expected += text + "\r\n";
  }
  dir.write("in.txt", input);
  const DosDevice drive("k:", dir.at("small"));
  ASSERT_TRUE(drive.ok());
  const RedirectedRun run = run_redirected(dir.path(), windows_command("in.txt 'K:\\OUT.TXT'"), Redirect::pipe);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(ends_with_report(run.console, "Disk full"));
  ASSERT_TRUE(dir.exists("small/OUT.TXT")) << "no output on drive K:";
  const std::string out = dir.read("small/OUT.TXT");
  EXPECT_GT(out.size(), 512u * 1024);
  EXPECT_LT(out.size(), expected.size());
  EXPECT_TRUE(expected.starts_with(out)) << "the output is not the start of the lines";
  ASSERT_EQ(::unlink(dir.at("small/OUT.TXT").c_str()), 0);
  const RedirectedRun linux = run_redirected(dir.path(), linux_command("in.txt small/OUT.TXT"), Redirect::pipe);
  EXPECT_TRUE(ends_with_report(linux.console, "Disk full"));
  EXPECT_EQ(out.size(), dir.read("small/OUT.TXT").size()) << "the Linux build's output on the same drive";
}

// The bytes: the output file and the console stream of the Windows build
// are the Linux build's on the benchmark's inputs, a file of mixed lines
// and inputs of the line rules' corners.
std::string mixed_lines(int count) {
  std::mt19937 random(31);
  std::string text;
  for (int line = 0; line < count; ++line) {
    const unsigned kind = random() % 20;
    std::size_t length = random() % 90;
    if (kind == 0) length = 200 + random() % 3000;
    if (kind == 1 && line % 1000 == 1) length = 33000 + random() % 40000;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned pick = random() % 64;
      text += pick == 0 ? '\t' : pick == 1 ? '\n' : pick == 2 ? '\0' : pick < 12 ? ' ' : static_cast<char>('!' + pick);
    }
    text.append(random() % 6 == 0 ? random() % 9 : 0, ' ');
    if (kind == 2) text += '\t';
    text += kind == 3 ? "\r" : "\r\n";
  }
  return text;
}

// The benchmark's inputs of 4 MiB, made by bench/run itself; their paths,
// one a line.
std::string benchmark_inputs() {
  const std::string script =
      "import os, sys, types\n"
      "path = os.path.join(sys.argv[1], 'bench', 'run')\n"
      "bench = types.ModuleType('bench_run')\n"
      "bench.__file__ = path\n"
      "exec(compile(open(path).read(), path, 'exec'), bench.__dict__)\n"
      "os.makedirs(bench.OUT, exist_ok=True)\n"
      "print('\\n'.join(bench.generate(4).values()))\n";
  TempDir work;
  work.write("make.py", script);
  const std::string command = "python3 " + work.at("make.py") + " '" + KLAV_SOURCE_DIR + "' > " + work.at("paths");
  if (std::system(command.c_str()) != 0) return "";
  return work.read("paths");
}

TEST_F(WindowsBuild, TheBytesAreTheLinuxBuilds) {
  struct Input {
    std::string name, path;
  };
  std::vector<Input> inputs;
  std::istringstream paths(benchmark_inputs());
  // Copied in under their own names: a long path to the source would
  // pass the 129 characters of a full name.
  for (std::string path; std::getline(paths, path);) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::filesystem::copy_file(path, dir.at(name));
    inputs.push_back({name, dir.at(name)});
  }
  ASSERT_EQ(inputs.size(), 5u) << "bench/run made no inputs (python3 is needed)";
  const std::pair<const char*, std::string> made[] = {
      {"mixed.txt", mixed_lines(300000)},
      {"lone-cr.txt", "one\rtwo  \r\rthree \r  \rend of it   "},
      {"lf-nul-cr.txt", std::string("a \n\0\rb  \n\0\r\n\0\r\0\0 c\0 \r\n\n\0\r", 22)},
      {"eof-mark.txt", "before  \r\nin the middle \x1A after  \r\nnever\r\n"},
      {"overlong.txt", std::string(100000, 'x') + "  \r\n" + std::string(32766, 'y') + "\r\n" +
                           std::string(32767, 'z') + " \r\n" + std::string(40000, ' ') + "\r\n" +
                           std::string(70000, 'w') + "\nlast"},
  };
  for (const auto& [name, text] : made) {
    dir.write(name, text);
    inputs.push_back({name, dir.at(name)});
  }
  for (const Input& input : inputs) {
    const std::string args = input.name + " out.txt";
    const RedirectedRun windows = run_redirected(dir.path(), windows_command(args), Redirect::pipe);
    const std::string windows_out = dir.read("out.txt");
    const RedirectedRun linux = run_redirected(dir.path(), linux_command(args), Redirect::pipe);
    EXPECT_EQ(windows.exit_code, 0) << input.name;
    EXPECT_NE(windows.console.find("End of program"), std::string::npos) << input.name;
    EXPECT_TRUE(windows.console == linux.console) << input.name << ": the console streams differ ("
                                                  << windows.console.size() << " and " << linux.console.size()
                                                  << " bytes)";
    EXPECT_TRUE(windows_out == dir.read("out.txt"))
        << input.name << ": the output files differ (" << windows_out.size() << " and " << dir.read("out.txt").size()
        << " bytes)";
  }
}

}  // namespace
}  // namespace klav::testing
