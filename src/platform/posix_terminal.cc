// The console's terminal on POSIX: its line settings taken for the run and
// put back, the cursor query and its late answers, its size.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/cursor_reply.h"
#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

namespace {

// How long the terminal has to answer the cursor query.
constexpr int CURSOR_REPLY_WAIT_MS = 500;

}  // namespace

sigset_t background_stops() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTIN);
  sigaddset(&stops, SIGTTOU);
  return stops;
}

int get_settings(int fd, termios& settings) {
  int result;
  while ((result = ::tcgetattr(fd, &settings)) != 0 && errno == EINTR) {
  }
  return result;
}

// Made again while a signal or a busy terminal cuts it short, and twice
// more after any other failure: settings left unrestored cost the user
// more than two calls.
int set_settings(int fd, const termios& settings) {
  int result;
  int other_failures = 0;
  while ((result = ::tcsetattr(fd, TCSANOW, &settings)) != 0 &&
         (errno == EINTR || errno == EAGAIN || ++other_failures <= 2)) {
  }
  return result;
}

// Whether the run is in the foreground of the terminal on fd, asked again
// when a signal cuts the question short.
bool in_foreground(int fd) {
  pid_t group;
  while ((group = ::tcgetpgrp(fd)) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  return group == ::getpgrp();
}

// Opens the console's terminal and saves its settings, once, when the run is
// in its foreground. Settings that cannot be read are never changed.
bool PosixPlatform::take_terminal() {
  if (settings_saved_) return true;
  if (settings_refused_) return false;
  if (tty_ < 0) tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0 || !in_foreground(tty_)) return false;
  if (get_settings(tty_, saved_) != 0) {
    settings_refused_ = true;
    return false;
  }
  settings_saved_ = true;
  return true;
}

bool PosixPlatform::apply(const termios& settings) {
  // A call that failed may still have changed some of them.
  settings_changed_ = true;
  const BackgroundStopsDeferred held;
  const bool took = set_settings(tty_, settings) == 0;
  // What the terminal holds from now on, as far as the run knows.
  last_applied_ = settings;
  last_applied_known_ = took;
  return took;
}

namespace {

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

// Whether the terminal still holds the settings the run gave it last: a
// program that shares the terminal (a pager, an editor started meanwhile)
// may have set its own since. Where either is not known, they are taken to
// be the run's, as a run that cannot tell has always put back what it found.
bool PosixPlatform::settings_still_the_runs() {
  termios now{};
  return !last_applied_known_ || get_settings(tty_, now) != 0 || same_settings(now, last_applied_);
}

TerminalState PosixPlatform::open_terminal(TerminalInfo& info) {
  if (!take_terminal()) return TerminalState::none;
  termios run = saved_;
  run.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  run.c_cc[VMIN] = 1;
  run.c_cc[VTIME] = 0;
  // The query goes out only where the terminal neither echoes its reply nor
  // holds it back for a whole line.
  termios now{};
  if (!apply(run) || get_settings(tty_, now) != 0 || (now.c_lflag & (ICANON | ECHO)) != 0) {
    return TerminalState::no_answer;
  }
  run_settings_ = run;
  run_settings_set_ = true;
  if (!terminal_size(info.rows, info.columns)) return TerminalState::no_answer;
  return ask_cursor(info) ? TerminalState::ready : TerminalState::no_answer;
}

// Asks for the cursor position, and for the device attributes behind it:
// every terminal answers those, so their reply ends the wait early.
bool PosixPlatform::ask_cursor(TerminalInfo& info) {
  static constexpr char QUERY[] = "\033[6n\033[c";
  // Once any of it went out, an answer may come.
  awaiting_reply_ = true;
  if (!write_whole(tty_, QUERY, sizeof QUERY - 1)) return false;
  std::string reply;
  CursorReplies replies;
  read_replies(reply, replies);
  if (replies.fenced) {
    awaiting_reply_ = false;
  } else {
    // A terminal that answers late: its answer is not a key, and neither is
    // the start of one that came in time.
    const std::size_t partial = reply.rfind("\033[");
    if (partial != std::string::npos && reply.find_first_not_of("0123456789;?", partial + 2) == std::string::npos) {
      reply.erase(partial);
    }
  }
  typed_ahead_ += reply;
  if (replies.have_position) {
    info.cursor_row = replies.row;
    info.cursor_column = replies.column;
  }
  return replies.have_position;
}

// The answer to a query that came late, read before the settings go back,
// so that the shell never takes it for keys; what else comes was typed.
void PosixPlatform::drain_late_reply() {
  if (!awaiting_reply_) return;
  awaiting_reply_ = false;
  const BackgroundStopsDeferred held;
  std::string bytes;
  CursorReplies replies;
  read_replies(bytes, replies);
  typed_ahead_ += bytes;
}

// Reads the terminal until the device attributes' reply fences the
// replies, or for CURSOR_REPLY_WAIT_MS: the replies taken out, what else
// came (keys typed ahead) left in bytes.
void PosixPlatform::read_replies(std::string& bytes, CursorReplies& replies) {
  const std::uint64_t give_up = milliseconds() + CURSOR_REPLY_WAIT_MS;
  while (!replies.fenced) {
    const std::uint64_t now = milliseconds();
    if (now >= give_up) break;
    pollfd fds{tty_, POLLIN, 0};
    if (::poll(&fds, 1, static_cast<int>(give_up - now)) <= 0) continue;
    char chunk[64];
    const ssize_t got = ::read(tty_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    take_cursor_replies(bytes, replies);
  }
}

bool PosixPlatform::terminal_size(int& rows, int& columns) {
  winsize size{};
  int asked;
  while ((asked = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size)) != 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  if (asked != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}


bool PosixPlatform::terminal_resized() { return take_resized(); }

// The watcher would take the replies for keys: it stops while the terminal
// is asked, and what came meanwhile is handed over when it goes on.
bool PosixPlatform::find_cursor(TerminalInfo& info) {
  if (!settings_saved_ || !in_foreground(tty_) || !terminal_size(info.rows, info.columns)) return false;
  const bool watching = watcher_.joinable();
  int next_stop[2] = {-1, -1};
  if (watching && ::pipe2(next_stop, O_CLOEXEC) != 0) return false;
  stop_watching();
  const bool answered = ask_cursor(info);
  if (watching) {
    stop_watch_[0] = next_stop[0];
    stop_watch_[1] = next_stop[1];
    if (!start_watcher()) leave_keys_unwatched();
  }
  return answered;
}

// Everything the run changed put back, in the foreground or not: the
// keyboard's watcher stopped, a late answer to the query read, the keys
// nobody took given back, the settings as found. Settings that another
// program changed meanwhile are that program's: they stay, and so that its
// own are kept, the keys are not given back under them.
void PosixPlatform::restore_terminal() {
  stop_watching();
  if (!settings_changed_) return;
  drain_late_reply();
  if (settings_still_the_runs()) {
    give_back_keys();
    apply(saved_);
  }
  settings_changed_ = false;
  run_settings_set_ = false;
  last_applied_known_ = false;
}

}  // namespace klav
