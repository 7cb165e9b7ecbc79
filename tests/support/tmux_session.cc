/*
 * Drives a tmux server by running the tmux program as a child process and reading what it prints.
 * The pane's shell and the test keep in step through four named channels: start lets the script
 * begin, done tells that it ended, go asks for the 40 lines, checked tells that they are out. The
 * exit code and terminal settings pass through files in the session's folder, so reading them
 * needs no live server.
 */
#include "tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace klav::testing {

namespace {

// The pipe is read to its end before waitpid, since a child that filled it would otherwise block
// for ever. The exit status is dropped: a failed pipe or exec just gives an empty string.
std::string run(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> argv;
    // execvp takes writable char pointers, so argv points into these copies, which must stay
    // unchanged once it is filled.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool TmuxSession::available() { return run({"sh", "-c", "command -v tmux"}).find("tmux") != std::string::npos; }

TmuxSession::TmuxSession(const std::string& dir, const std::string& script, int columns, int rows)
    : dir_(dir), rows_(rows) {
  // The process id keeps test processes apart, the counter the sessions within one.
  static std::atomic<int> sessions{0};
  socket_ = "klav-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
  const std::string wait = "tmux -L " + socket_ + " wait-for";
  const std::string body = wait + " start; cd '" + dir + "' && stty -g > .stty-before; " + script +
                           "\necho $? > .rc; stty -g > .stty-after; " + wait + " -S done; " + wait + " go; seq 1 40; " +
                           wait + " -S checked; exec sleep 600";
  {
    std::ofstream file(dir + "/.script");
    file << body << "\n";
  }
  tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "sh " + dir + "/.script"});
  // Every byte written to the pane is kept, from the script's first on.
  tmux({"pipe-pane", "-o", "cat >> '" + dir + "/.pane'"});
  // Signalled last: the pane's shell is held until pipe-pane is in place, or the script's first
  // bytes could miss the record.
  tmux({"wait-for", "-S", "start"});
}

std::string TmuxSession::recorded() { return read_file(dir_ + "/.pane"); }

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-L", socket_});
  return run(args);
}

// The answer rests on .rc, written before done is signalled, and not on how the wait ended.
bool TmuxSession::wait_done(int seconds) {
  run({"timeout", std::to_string(seconds), "tmux", "-L", socket_, "wait-for", "done"});
  return !exit_code().empty();
}

bool TmuxSession::answer_key_prompt(const std::string& key) {
  for (int tries = 0; tries < 10; ++tries) {
    send_keys({key});
    if (wait_done(1)) return true;
  }
  return false;
}

bool TmuxSession::wait_for_text(const std::string& text, int milliseconds) {
  // Only the 20 ms sleeps count towards the limit, the tmux calls come on top: 10000 allows 500
  // looks.
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> TmuxSession::rows() {
  std::vector<std::string> lines;
  std::istringstream in(tmux({"capture-pane", "-p"}));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (static_cast<int>(lines.size()) < rows_) lines.emplace_back();
  return lines;
}

std::string TmuxSession::screen() {
  std::string joined;
  for (const std::string& row : rows()) joined += row + "\n";
  return joined;
}

std::string TmuxSession::scrollback() { return tmux({"capture-pane", "-p", "-S", "-"}); }

std::string TmuxSession::joined_scrollback() { return tmux({"capture-pane", "-p", "-J", "-S", "-"}); }

// tmux counts from 0, so an answer of 24,0 becomes row 25, column 1. The pair 0, 0 means no
// answer.
std::pair<int, int> TmuxSession::cursor() {
  const std::string at = tmux({"display", "-p", "#{cursor_y},#{cursor_x}"});
  const std::size_t comma = at.find(',');
  if (comma == std::string::npos) return {0, 0};
  return {std::stoi(at.substr(0, comma)) + 1, std::stoi(at.substr(comma + 1)) + 1};
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  rows_ = rows;
}

void TmuxSession::hang_up() { tmux({"kill-server"}); }

std::string TmuxSession::exit_code() {
  std::string code = read_file(dir_ + "/.rc");
  while (!code.empty() && code.back() == '\n') code.pop_back();
  return code;
}

bool TmuxSession::settings_kept() {
  const std::string before = read_file(dir_ + "/.stty-before");
  return !before.empty() && before == read_file(dir_ + "/.stty-after");
}

// Works once, after the script is done, as the pane's shell waits for go a single time. On 25 rows
// the newline after 40 leaves the cursor on row 25 and the 40 on row 24, index 23.
bool TmuxSession::whole_screen_scrolls() {
  tmux({"wait-for", "-S", "go"});
  run({"timeout", "10", "tmux", "-L", socket_, "wait-for", "checked"});
  const std::vector<std::string> lines = rows();
  const auto [row, column] = cursor();
  return row == rows_ && lines[static_cast<std::size_t>(rows_ - 2)] == "40";
}

}  // namespace klav::testing
