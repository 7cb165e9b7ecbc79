/*
 * Puts together shell commands that run either build of klav, and runs them with their output
 * redirected. What Wine needs is checked first and then started once per process, under a file
 * lock shared with other test processes. Paths go through quoted() on their way into a command,
 * while the caller's args are put in as they are, for the shell to split. Results of redirected
 * runs come back through small files in the test's folder.
 */
#include "wine_run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace klav::testing {

namespace {

#ifdef KLAV_WINDOWS_EXE
const std::string EXE = KLAV_WINDOWS_EXE;
#else
const std::string EXE;
#endif

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// A Wine program by its name: Debian keeps wine64 and wineserver in
// /usr/lib/wine, which is not on the PATH; elsewhere they are.
std::string wine_program(const std::string& name) {
  const std::string in_lib = "/usr/lib/wine/" + name;
  if (executable(in_lib)) return in_lib;
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    for (std::size_t start = 0; start <= dirs.size();) {
      // The last folder has no colon after it, so npos is cut to the string's size and start then
      // passes it, which ends the loop. For /bin::/usr/bin the ranges are 0 to 4, 5 to 5 (empty,
      // skipped) and 6 to 14.
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && executable(candidate)) return candidate;
      start = end + 1;
    }
  }
  return "";
}

// The environment of every Wine program here: the prefix, no debugging
// output, no display.
std::string wine_environment() {
  return "env -u DISPLAY WINEPREFIX=" + quoted(wine_prefix()) + " WINEDEBUG=-all ";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Brings the server and the prefix up: a server that stays a minute after
// its last process (the tests of one process follow each other closely,
// and nothing is left behind for long), then the prefix made or brought up
// to date with the services started. Every stream is /dev/null.
std::string bring_up() {
  const std::string prefix = wine_prefix();
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(prefix).parent_path(), error);
  // The lock lies beside the prefix, so only the parent folder has to exist. O_CLOEXEC keeps the
  // descriptor out of the Wine server, which outlives this function.
  const int lock = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return "cannot make the lock beside " + prefix;
  ::flock(lock, LOCK_EX);
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  // A server already up says so and stays; that is no failure.
  [[maybe_unused]] const int server =
      std::system((wine_environment() + quoted(wine_program("wineserver")) + " -p60" + quiet).c_str());
  const int booted =
      std::system((wine_environment() + quoted(wine_program("wine64")) + " wineboot --init" + quiet).c_str());
  ::flock(lock, LOCK_UN);
  ::close(lock);
  if (booted != 0) return "wineboot --init failed in " + prefix;
  return "";
}

}  // namespace

std::string wine_unavailable() {
  if (EXE.empty()) return "no Windows build: configure with -DKLAV_WINDOWS_EXE=<path of klav.exe>";
  if (::access(EXE.c_str(), R_OK) != 0) return "the Windows build " + EXE + " is not there";
  if (wine_program("wine64").empty()) return "wine64 is not installed (Debian: wine64)";
  if (wine_program("wineserver").empty()) return "wineserver is not installed (Debian: wine)";
  return "";
}

std::string wine_prefix() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  return (std::filesystem::path(EXE).parent_path() / "wine-prefix").string();
}

std::string start_wine() {
  static std::once_flag once;
  static std::string why;
  // A failure is remembered as well: later calls return the same reason without a new attempt.
  std::call_once(once, [] { why = wine_unavailable().empty() ? bring_up() : wine_unavailable(); });
  return why;
}

std::string windows_command(const std::string& args) {
  return wine_environment() + "LC_ALL=C.UTF-8 " + quoted(wine_program("wine64")) + " " + quoted(EXE) + " " + args;
}

std::string linux_command(const std::string& args) {
  return "env LC_ALL=C.UTF-8 " + quoted(KLAV_BINARY) + " " + args;
}

// The trap runs a command that does nothing instead of ignoring SIGINT: an ignored signal would
// stay ignored in the program started, while a caught one goes back to its default there.
std::string in_a_cleared_pane(const std::string& command) { return "trap : INT; clear; " + command; }

DosDevice::DosDevice(const std::string& name, const std::string& target)
    : link_(wine_prefix() + "/dosdevices/" + name) {
  ::unlink(link_.c_str());
  // symlink fails on an existing name, hence the unlink before it. The entry replaced is not put
  // back by the destructor.
  ok_ = ::symlink(target.c_str(), link_.c_str()) == 0;
}

DosDevice::~DosDevice() { ::unlink(link_.c_str()); }

RedirectedRun run_redirected(const std::string& dir, const std::string& command, Redirect redirect) {
  const std::string console = quoted(dir + "/.console");
  const std::string code = quoted(dir + "/.code");
  std::string shell = "cd " + quoted(dir) + " && ";
  if (redirect == Redirect::file) {
    shell += command + " < /dev/null > " + console + " 2>&1; echo $? > " + code;
  } else {
    // The braces keep echo on the left of the pipe, where $? is the command's exit code; after the
    // pipe it would be cat's. The shell's own status therefore says nothing about the command.
    shell += "{ " + command + " < /dev/null 2>&1; echo $? > " + code + "; } | cat > " + console;
  }
  RedirectedRun run;
  if (std::system(shell.c_str()) != 0) return run;
  run.console = read_file(dir + "/.console");
  const std::string text = read_file(dir + "/.code");
  // Without a recorded code exit_code stays -1, which no ended command can give.
  if (!text.empty()) run.exit_code = std::atoi(text.c_str());
  ::unlink((dir + "/.console").c_str());
  ::unlink((dir + "/.code").c_str());
  return run;
}

long start_redirected(const std::string& dir, const std::string& command, const std::string& console_name) {
  const std::string pid_file = dir + "/.pid-" + console_name;
  // The inner shell writes its own process id and then becomes the command through exec, so the id
  // in the file is the command's. The text is quoted twice because two shells read it.
  const std::string shell = "cd " + quoted(dir) + " && sh -c " + quoted("echo $$ > " + quoted(pid_file) + "; exec " + command) +
                            " < /dev/null > " + quoted(console_name) + " 2>&1 &";
  if (std::system(shell.c_str()) != 0) return 0;
  for (int tries = 0; tries < 500; ++tries) {
    const std::string pid = read_file(pid_file);
    // The newline shows that the id was written in full. The wait is about five seconds at most,
    // 500 tries of 10 ms.
    if (!pid.empty() && pid.back() == '\n') return std::atol(pid.c_str());
    ::usleep(10000);
  }
  return 0;
}

}  // namespace klav::testing
