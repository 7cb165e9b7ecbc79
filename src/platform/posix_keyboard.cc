// The keyboard of the console on POSIX: the watcher's thread, which cuts
// what the terminal sends into keys and hands them to the listener, the
// queue of kept keys and their reads, the keys given back to the shell, and
// the waits of the key prompt and the pause.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/cursor_reply.h"
#include "platform/keys.h"
#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

namespace {

// The rest of a key's escape sequence comes within this; a lone ESC is a key.
constexpr int ESCAPE_WAIT_MS = 30;
// The key prompt's first moment, whose keys are thrown away.
constexpr long PROMPT_PAUSE_MS = 250;
// One moment of a pause.
constexpr long PAUSE_MOMENT_MS = 10;

}  // namespace

bool PosixPlatform::watch_keyboard(KeyListener& listener) {
  if (watcher_.joinable() || !take_terminal()) return false;
  if (::pipe2(stop_watch_, O_CLOEXEC) != 0) return false;
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  listener_ = &listener;
  kept_.start_again();
  if (apply(keys) && start_watcher()) return true;
  leave_keys_unwatched();
  return false;
}

// Not watched: the keys make their signals again, and the keys typed ahead
// go back to the shell at the end.
void PosixPlatform::leave_keys_unwatched() {
  apply(run_settings_set_ ? run_settings_ : saved_);
  ::close(stop_watch_[0]);
  ::close(stop_watch_[1]);
  stop_watch_[0] = stop_watch_[1] = -1;
}

// Keys typed while the terminal was asked where its cursor is come first,
// from the watcher, which only takes them once it runs.
bool PosixPlatform::start_watcher() {
  if (!start_thread(watcher_, [this, early = typed_ahead_] { watch_keys(early); })) return false;
  typed_ahead_.clear();
  return true;
}

// The answers to a cursor query that timed out, as they come in late.
bool PosixPlatform::is_late_reply(std::string_view key) {
  std::string bytes(key);
  CursorReplies replies;
  take_cursor_replies(bytes, replies);
  if (replies.fenced) awaiting_reply_ = false;
  return bytes.empty();
}

void PosixPlatform::hand_over(std::string_view key) {
  // With the terminal's own key handling off, its suspend and quit keys come
  // as bytes: they mean what their signals mean. Where no stop would hold,
  // the suspend key does nothing.
  if (key.size() == 1 && (saved_.c_lflag & ISIG)) {
    const auto byte = static_cast<cc_t>(key[0]);
    const int signal = byte == saved_.c_cc[VSUSP] ? SIGTSTP : byte == saved_.c_cc[VQUIT] ? SIGQUIT : 0;
    if (signal != 0 && byte != _POSIX_VDISABLE) {
      if (signal == SIGTSTP && !can_suspend()) return;
      // Ignored when the run started, the key does what the signal would:
      // nothing.
      if (ignored_at_start(signal)) return;
      note_key_signal(signal);
      kept_.wake();
      return;
    }
  }
  if (awaiting_reply_ && is_late_reply(key)) return;
  const KeyAction action = listener_->key_pressed(key);
  if (action == KeyAction::keep) {
    kept_.keep(KeptKeys::Key{std::string(key), std::string()});
  } else if (action == KeyAction::take_out_and_wake) {
    break_by_key();
    kept_.wake();
  }
}

// The watcher's thread: hands over the keys typed before it, then reads the
// terminal until told to stop, cutting what comes into keys; an escape
// sequence left incomplete for a moment is a key as it stands. A read that
// fails for good (a terminal hung up) ends the keyboard.
void PosixPlatform::watch_keys(std::string pending) {
  const auto hand_over_whole_keys = [this, &pending] {
    while (const std::size_t length = first_key_length(pending)) {
      hand_over(std::string_view(pending).substr(0, length));
      pending.erase(0, length);
    }
  };
  for (;;) {
    hand_over_whole_keys();
    pollfd fds[2] = {{tty_, POLLIN, 0}, {stop_watch_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, pending.empty() ? -1 : ESCAPE_WAIT_MS);
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (ready < 0) break;
    if (fds[1].revents != 0) {
      // Keys the terminal already holds were typed before the stop was
      // asked: they are the run's as those read before (a printer key just
      // before the end must not reach the shell), and so is a key left
      // incomplete.
      pollfd waiting{tty_, POLLIN, 0};
      char chunk[256];
      for (ssize_t got; ::poll(&waiting, 1, 0) > 0 && (got = ::read(tty_, chunk, sizeof chunk)) > 0;) {
        pending.append(chunk, static_cast<std::size_t>(got));
      }
      hand_over_whole_keys();
      if (!pending.empty()) hand_over(pending);
      return;
    }
    if (ready == 0) {
      hand_over(pending);
      pending.clear();
      continue;
    }
    char chunk[256];
    const ssize_t got = ::read(tty_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
  }
  if (!pending.empty()) hand_over(pending);
  kept_.gone();
  listener_->keyboard_gone();
}

// Keys nobody took go back to the terminal's input, for the shell: under the
// settings found but without echo, so that they are taken in as the shell
// would have had them and not shown twice. A kernel that refuses this loses
// them.
void PosixPlatform::give_back_keys() {
  std::string bytes;
  for (const KeptKeys::Key& key : kept_.take_all()) bytes += key.bytes;
  bytes += typed_ahead_;
  typed_ahead_.clear();
  if (bytes.empty()) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
  apply(quiet);
  for (char c : bytes) {
    // A key that makes a signal was meant for this run, not for the shell.
    const auto key = static_cast<cc_t>(c);
    if ((saved_.c_lflag & ISIG) && (key == saved_.c_cc[VINTR] || key == saved_.c_cc[VQUIT] || key == saved_.c_cc[VSUSP])) {
      continue;
    }
    int pushed;
    while ((pushed = ::ioctl(tty_, TIOCSTI, &c)) != 0 && (errno == EINTR || errno == EAGAIN)) {
    }
    if (pushed != 0) break;
  }
}

void PosixPlatform::stop_watching() {
  if (!watcher_.joinable()) return;
  const char byte = 1;
  while (::write(stop_watch_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  ::close(stop_watch_[0]);
  ::close(stop_watch_[1]);
  stop_watch_[0] = stop_watch_[1] = -1;
}

void PosixPlatform::pause_briefly() {
  timespec wait{0, PROMPT_PAUSE_MS * 1000 * 1000};
  ::nanosleep(&wait, nullptr);
}

void PosixPlatform::wait_a_moment() {
  timespec wait{0, PAUSE_MOMENT_MS * 1000 * 1000};
  ::nanosleep(&wait, nullptr);
}

void PosixPlatform::discard_typed_keys() {
  typed_ahead_.clear();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  kept_.clear();
}

bool PosixPlatform::wait_for_key() {
  // The watcher reads the keyboard: take its next key, or stop waiting
  // when a signal or a break wakes the wait or the keyboard is gone.
  if (watcher_.joinable()) return kept_.wait_for_key(woken_up);
  // Unwatched, the keys that make signals make them: those end the wait.
  termios saved;
  const bool have_settings = get_settings(STDIN_FILENO, saved) == 0;
  if (have_settings) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    set_settings(STDIN_FILENO, raw);
  }
  char key[64];
  // A keyboard whose input has ended or failed has no key to wait for.
  bool came = true;
  if (wait_readable(STDIN_FILENO, -1)) {
    if (::read(STDIN_FILENO, key, sizeof key) > 0) {
      // A key that sends a sequence (an arrow, a function key) is one key:
      // take the rest of it too, so none of it reaches the shell.
      while (wait_readable(STDIN_FILENO, ESCAPE_WAIT_MS) && ::read(STDIN_FILENO, key, sizeof key) > 0) {
      }
    }
  } else {
    came = !woken_up();
  }
  if (have_settings) {
    const BackgroundStopsDeferred held;
    set_settings(STDIN_FILENO, saved);
  }
  return came;
}

}  // namespace klav
