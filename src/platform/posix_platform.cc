#include "platform/posix_platform.h"

#include "platform/cursor_reply.h"
#include "platform/keys.h"

#include <dirent.h>
#include <langinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace klav {

namespace {

// Written by the signal handler so that a call waiting in poll() wakes up.
int g_wake_pipe[2] = {-1, -1};
Platform::SignalListener* g_listener = nullptr;
std::atomic<bool> g_resized{false};
pthread_t g_main_thread;
bool g_main_thread_known = false;

void on_resize(int signal) {
  g_resized.store(true);
  if (g_listener) g_listener->signal_caught(signal);
}

// The run goes on after a stop: told, but nothing that waits is woken.
void on_continue(int signal) {
  if (g_listener) g_listener->signal_caught(signal);
}

void on_signal(int signal) {
  const int saved_errno = errno;
  if (g_listener) g_listener->signal_caught(signal);
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  }
  errno = saved_errno;
}

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISCHR(mode)) return FileKind::char_device;
  return FileKind::other;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{true, kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

// ENOENT says nothing of which part is missing; the program tells a missing
// file from a missing directory.
Reason missing_reason(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return Reason::not_found;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Reason::path_not_found;
  return Reason::not_found;
}

Reason open_failure(const std::string& path) {
  const int error_number = errno;
  if (error_number == ENOENT) return missing_reason(path);
  return reason_from_errno(error_number);
}

// The parallel printer ports (lp) and the USB printers (usb/lp).
bool is_printer(dev_t device) {
  return major(device) == 6 || (major(device) == 180 && minor(device) < 16);
}

// Completes an open: the kind of what was opened and, for a regular file,
// the lock that keeps other runs from changing it meanwhile.
OpenResult finish_open(int fd, int lock) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const Reason reason = reason_from_errno(errno);
    ::close(fd);
    return OpenResult{-1, reason};
  }
  FileKind kind = kind_of(st.st_mode);
  if (kind == FileKind::char_device && (::isatty(fd) == 1 || is_printer(st.st_rdev))) kind = FileKind::byte_device;
  if (kind == FileKind::directory) {
    ::close(fd);
    return OpenResult{-1, Reason::is_directory, kind};
  }
  if (kind == FileKind::regular) {
    int locked;
    // A signal that cuts the call short does not answer it: ask again.
    while ((locked = ::flock(fd, lock | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const Reason reason = errno == EWOULDBLOCK ? Reason::lock_violation : reason_from_errno(errno);
      ::close(fd);
      return OpenResult{-1, reason, kind};
    }
  }
  return OpenResult{fd, Reason::ok, kind};
}

bool is_console(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) == ::getpgrp(); }

// Waits until fd is readable; false when a signal woke the wait instead.
bool wait_readable(int fd, int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno == EINTR) {
      if (g_wake_pipe[0] < 0) return false;
      continue;
    }
    if (ready <= 0) return false;
    if (g_wake_pipe[0] >= 0 && (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

}  // namespace

Reason reason_from_errno(int error_number) {
  switch (error_number) {
    case 0:
      return Reason::ok;
    case ENOENT:
      return Reason::not_found;
    case ENOTDIR:
    case ELOOP:
      return Reason::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return Reason::access_denied;
    case EISDIR:
      return Reason::is_directory;
    case EWOULDBLOCK:
    case ETXTBSY:
      return Reason::lock_violation;
    case EMFILE:
    case ENFILE:
      return Reason::too_many_open;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Reason::no_space;
    case EIO:
      return Reason::io_error;
    case ENXIO:
    case ENODEV:
      return Reason::no_device;
    case EINTR:
      return Reason::interrupted;
    default:
      return Reason::other;
  }
}

PosixPlatform::PosixPlatform(int argc, char** argv) : words_(argv + std::min(argc, 1), argv + argc) {}

PosixPlatform::~PosixPlatform() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(ahead_mutex_);
    ahead_.quit = true;
  }
  ahead_changed_.notify_all();
  reader_.join();
}

std::vector<std::string> PosixPlatform::command_words() { return words_; }

namespace {

// A serial port may wait at the open for its carrier line: open a character
// device without waiting, then make its transfers wait again as usual.
int open_existing(const std::string& path, int flags) {
  struct stat st;
  const bool device = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | (device ? O_NONBLOCK : 0));
  if (fd >= 0 && device) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

OpenResult PosixPlatform::open_for_reading(const std::string& path) {
  const int fd = open_existing(path, O_RDONLY);
  if (fd < 0) return OpenResult{-1, open_failure(path)};
  const OpenResult opened = noted(finish_open(fd, LOCK_SH));
  if (opened.console_terminal) console_handle_ = opened.handle;
  return opened;
}

OpenResult PosixPlatform::open_for_writing(const std::string& path) {
  const int fd = open_existing(path, O_WRONLY);
  if (fd < 0) return OpenResult{-1, open_failure(path)};
  return noted(finish_open(fd, LOCK_EX));
}

OpenResult PosixPlatform::create_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return OpenResult{-1, open_failure(path)};
  OpenResult opened = noted(finish_open(fd, LOCK_EX));
  opened.made = true;
  return opened;
}

Reason PosixPlatform::remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Reason::ok : reason_from_errno(errno);
}

OpenResult PosixPlatform::noted(OpenResult opened) {
  if (opened.reason != Reason::ok) return opened;
  const auto handle = static_cast<std::size_t>(opened.handle);
  if (handle >= regular_handles_.size()) regular_handles_.resize(handle + 1);
  regular_handles_[handle] = opened.kind == FileKind::regular;
  // The controlling terminal under any of its names.
  opened.console_terminal = ::isatty(opened.handle) == 1 && ::tcgetsid(opened.handle) == ::getsid(0);
  return opened;
}

bool PosixPlatform::is_regular(int handle) const {
  const auto index = static_cast<std::size_t>(handle);
  return index < regular_handles_.size() && regular_handles_[index];
}

// The console's terminal read while the watcher takes its keys: the kept
// keys, as they come, byte by byte.
IoResult PosixPlatform::read_typed_keys(char* buffer, std::size_t size) {
  std::unique_lock<std::mutex> lock(keys_mutex_);
  for (;;) {
    if (typed_input_.empty() && !keys_.empty()) {
      typed_input_ = std::move(keys_.front());
      keys_.pop_front();
    }
    if (!typed_input_.empty()) {
      const std::size_t count = std::min(size, typed_input_.size());
      std::copy_n(typed_input_.begin(), count, buffer);
      typed_input_.erase(0, count);
      return IoResult{count, Reason::ok};
    }
    pollfd wake{g_wake_pipe[0], POLLIN, 0};
    if (g_wake_pipe[0] >= 0 && ::poll(&wake, 1, 0) > 0) return IoResult{0, Reason::interrupted};
    key_came_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

namespace {

// One read, made again when a signal or a handle without data cut it short.
bool read_once(int handle, char* buffer, std::size_t size, IoResult& result) {
  const ssize_t got = ::read(handle, buffer, size);
  if (got >= 0) {
    result = IoResult{static_cast<std::size_t>(got), Reason::ok};
    return true;
  }
  if (errno == EINTR || errno == EAGAIN) return false;
  result = IoResult{0, reason_from_errno(errno)};
  return true;
}

}  // namespace

IoResult PosixPlatform::read(int handle, char* buffer, std::size_t size) {
  if (handle == console_handle_ && watcher_.joinable()) return read_typed_keys(buffer, size);
  // A regular file never keeps a read waiting, so only other handles are
  // watched for a wake-up.
  const bool may_wait = !is_regular(handle);
  IoResult result;
  for (;;) {
    if (may_wait && !wait_readable(handle, -1)) return IoResult{0, Reason::interrupted};
    if (read_once(handle, buffer, size, result)) return result;
  }
}

void PosixPlatform::start_read(int handle, char* buffer, std::size_t size) {
  if (!reader_.joinable()) {
    // The thread takes the signal mask it is started with.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    reader_ = std::thread([this] { read_ahead(); });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(ahead_mutex_);
    ahead_.handle = handle;
    ahead_.buffer = buffer;
    ahead_.size = size;
    ahead_.asked = true;
    ahead_.done = false;
  }
  ahead_changed_.notify_all();
}

IoResult PosixPlatform::finish_read() {
  std::unique_lock<std::mutex> lock(ahead_mutex_);
  ahead_changed_.wait(lock, [this] { return ahead_.done; });
  ahead_.done = false;
  return ahead_.result;
}

void PosixPlatform::read_ahead() {
  std::unique_lock<std::mutex> lock(ahead_mutex_);
  for (;;) {
    ahead_changed_.wait(lock, [this] { return ahead_.quit || ahead_.asked; });
    if (ahead_.quit) return;
    ahead_.asked = false;
    const ReadAhead asked = ahead_;
    lock.unlock();
    IoResult result;
    while (!read_once(asked.handle, asked.buffer, asked.size, result)) {
    }
    lock.lock();
    ahead_.result = result;
    ahead_.done = true;
    ahead_changed_.notify_all();
  }
}

bool PosixPlatform::ready_to_read(int handle) {
  if (handle == console_handle_ && watcher_.joinable()) {
    std::lock_guard<std::mutex> lock(keys_mutex_);
    return !typed_input_.empty() || !keys_.empty();
  }
  pollfd fds{handle, POLLIN, 0};
  return ::poll(&fds, 1, 0) > 0;
}

IoResult PosixPlatform::write(int handle, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(handle, data + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return IoResult{done, put == 0 ? Reason::no_space : reason_from_errno(errno)};
    }
  }
  return IoResult{done, Reason::ok};
}

Reason PosixPlatform::truncate(int handle) {
  return ::ftruncate(handle, 0) == 0 ? Reason::ok : reason_from_errno(errno);
}

Reason PosixPlatform::close(int handle) {
  if (is_regular(handle)) regular_handles_[static_cast<std::size_t>(handle)] = false;
  if (handle == console_handle_) console_handle_ = -1;
  return ::close(handle) == 0 ? Reason::ok : reason_from_errno(errno);
}

FileIdentity PosixPlatform::identify(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileIdentity{};
  return identity_of(st);
}

FileIdentity PosixPlatform::identify_handle(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return FileIdentity{};
  return identity_of(st);
}

bool PosixPlatform::list_directory(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  names.clear();
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}

std::string PosixPlatform::current_directory() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

bool PosixPlatform::stdin_is_console() { return is_console(STDIN_FILENO); }

bool PosixPlatform::stdout_is_console() { return is_console(STDOUT_FILENO); }

bool PosixPlatform::stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Opens the console's terminal and saves its settings, once, when the run is
// in its foreground.
bool PosixPlatform::take_terminal() {
  if (settings_saved_) return true;
  if (tty_ < 0) tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0 || ::tcgetpgrp(tty_) != ::getpgrp()) return false;
  if (::tcgetattr(tty_, &saved_) != 0) return false;
  settings_saved_ = true;
  return true;
}

TerminalState PosixPlatform::open_terminal(TerminalInfo& info) {
  if (!take_terminal()) return TerminalState::none;
  termios run;
  ::tcgetattr(tty_, &run);
  run.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  run.c_cc[VMIN] = 1;
  run.c_cc[VTIME] = 0;
  ::tcsetattr(tty_, TCSANOW, &run);
  if (!terminal_size(info.rows, info.columns)) return TerminalState::no_answer;
  return ask_cursor(info) ? TerminalState::ready : TerminalState::no_answer;
}

// Asks for the cursor position, and for the device attributes behind it:
// every terminal answers those, so their reply ends the wait early.
bool PosixPlatform::ask_cursor(TerminalInfo& info) {
  static constexpr char QUERY[] = "\033[6n\033[c";
  if (::write(tty_, QUERY, sizeof QUERY - 1) != static_cast<ssize_t>(sizeof QUERY - 1)) return false;
  std::string reply;
  CursorReplies replies;
  const std::uint64_t give_up = milliseconds() + 500;
  for (;;) {
    const std::uint64_t now = milliseconds();
    if (now >= give_up) break;
    pollfd fds{tty_, POLLIN, 0};
    if (::poll(&fds, 1, static_cast<int>(give_up - now)) <= 0) continue;
    char chunk[64];
    const ssize_t got = ::read(tty_, chunk, sizeof chunk);
    if (got <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(got));
    // Take the replies out; what is left was typed ahead.
    take_cursor_replies(reply, replies);
    if (replies.fenced) break;
  }
  if (!replies.fenced) {
    // A terminal that answers late: its answer is not a key, and neither is
    // the start of one that came in time.
    awaiting_reply_ = true;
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

bool PosixPlatform::terminal_size(int& rows, int& columns) {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool PosixPlatform::terminal_resized() { return g_resized.exchange(false); }

bool PosixPlatform::watch_keyboard(KeyListener& listener) {
  if (watcher_.joinable() || !take_terminal()) return false;
  if (::pipe2(stop_watch_, O_CLOEXEC) != 0) return false;
  termios keys;
  ::tcgetattr(tty_, &keys);
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  ::tcsetattr(tty_, TCSANOW, &keys);
  listener_ = &listener;
  start_watching();
  return true;
}

// Keys typed while the terminal was asked where its cursor is come first.
void PosixPlatform::start_watching() {
  std::string early;
  early.swap(typed_ahead_);
  while (const std::size_t length = first_key_length(early)) {
    hand_over(std::string_view(early).substr(0, length));
    early.erase(0, length);
  }
  if (!early.empty()) hand_over(early);
  watcher_ = std::thread([this] { watch_keys(); });
}

// The watcher would take the replies for keys: it stops while the terminal
// is asked, and what came meanwhile is handed over before it goes on.
bool PosixPlatform::find_cursor(TerminalInfo& info) {
  if (!settings_saved_ || !in_foreground() || !terminal_size(info.rows, info.columns)) return false;
  const bool watching = watcher_.joinable();
  int next_stop[2] = {-1, -1};
  if (watching && ::pipe2(next_stop, O_CLOEXEC) != 0) return false;
  stop_watching();
  const bool answered = ask_cursor(info);
  if (watching) {
    stop_watch_[0] = next_stop[0];
    stop_watch_[1] = next_stop[1];
    start_watching();
  }
  return answered;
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
  // as bytes: they mean what their signals mean.
  if (key.size() == 1 && g_listener && (saved_.c_lflag & ISIG)) {
    const auto byte = static_cast<cc_t>(key[0]);
    const int signal = byte == saved_.c_cc[VSUSP] ? SIGTSTP : byte == saved_.c_cc[VQUIT] ? SIGQUIT : 0;
    if (signal != 0 && byte != _POSIX_VDISABLE) {
      g_listener->signal_caught(signal);
      if (g_wake_pipe[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &wake, 1);
      }
      key_came_.notify_all();
      return;
    }
  }
  if (awaiting_reply_ && is_late_reply(key)) return;
  const KeyAction action = listener_->key_pressed(key);
  if (action == KeyAction::keep) {
    {
      std::lock_guard<std::mutex> lock(keys_mutex_);
      keys_.emplace_back(key);
    }
    key_came_.notify_all();
  } else if (action == KeyAction::take_out_and_wake) {
    if (g_wake_pipe[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
    }
    // A call that waits in the system and not in poll (an open of a named
    // pipe) ends only when a signal comes: send the one the key stands for.
    if (g_main_thread_known) ::pthread_kill(g_main_thread, SIGINT);
    key_came_.notify_all();
  }
}

// The watcher's thread: reads the terminal until told to stop, cuts what
// comes into keys; an escape sequence left incomplete for 30 ms is a key as
// it stands.
void PosixPlatform::watch_keys() {
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{tty_, POLLIN, 0}, {stop_watch_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, pending.empty() ? -1 : 30);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (ready == 0) {
      hand_over(pending);
      pending.clear();
      continue;
    }
    char chunk[256];
    const ssize_t got = ::read(tty_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(got));
    while (const std::size_t length = first_key_length(pending)) {
      hand_over(std::string_view(pending).substr(0, length));
      pending.erase(0, length);
    }
  }
}

// Keys nobody took go back to the terminal's input, for the shell: under the
// settings found but without echo, so that they are taken in as the shell
// would have had them and not shown twice. A kernel that refuses this loses
// them.
void PosixPlatform::give_back_keys() {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(keys_mutex_);
    for (const std::string& key : keys_) bytes += key;
    keys_.clear();
  }
  bytes += typed_ahead_;
  typed_ahead_.clear();
  if (bytes.empty()) return;
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
  ::tcsetattr(tty_, TCSANOW, &quiet);
  for (char c : bytes) {
    // A key that makes a signal was meant for this run, not for the shell.
    const auto key = static_cast<cc_t>(c);
    if ((saved_.c_lflag & ISIG) && (key == saved_.c_cc[VINTR] || key == saved_.c_cc[VQUIT] || key == saved_.c_cc[VSUSP])) {
      continue;
    }
    if (::ioctl(tty_, TIOCSTI, &c) != 0) break;
  }
}

void PosixPlatform::stop_watching() {
  if (!watcher_.joinable()) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(stop_watch_[1], &byte, 1);
  watcher_.join();
  ::close(stop_watch_[0]);
  ::close(stop_watch_[1]);
  stop_watch_[0] = stop_watch_[1] = -1;
}

bool PosixPlatform::in_foreground() const { return tty_ >= 0 && ::tcgetpgrp(tty_) == ::getpgrp(); }

void PosixPlatform::restore_terminal() {
  stop_watching();
  // From the background the settings cannot be set (the system would stop
  // the process); they were left as found when it went there.
  if (!settings_saved_ || !in_foreground()) return;
  give_back_keys();
  ::tcsetattr(tty_, TCSANOW, &saved_);
}

void PosixPlatform::suspend_process() {
  stop_watching();
  if (settings_saved_ && in_foreground()) ::tcsetattr(tty_, TCSANOW, &saved_);
  // Taken again as they are when the run goes on.
  settings_saved_ = false;
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction caught {};
  ::sigaction(SIGTSTP, &stop, &caught);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  // Here again after SIGCONT.
  ::sigaction(SIGTSTP, &caught, nullptr);
}

std::uint64_t PosixPlatform::milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::string PosixPlatform::environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string PosixPlatform::character_set() {
  // Only asked: the program itself keeps the C locale.
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = found ? found : "C";
  std::setlocale(LC_CTYPE, "");
  std::string set = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return set;
}

void PosixPlatform::write_stdout(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void PosixPlatform::pause_briefly() {
  timespec wait{0, 250 * 1000 * 1000};
  ::nanosleep(&wait, nullptr);
}

void PosixPlatform::wait_a_moment() {
  timespec wait{0, 10 * 1000 * 1000};
  ::nanosleep(&wait, nullptr);
}

void PosixPlatform::discard_typed_keys() {
  typed_ahead_.clear();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  std::lock_guard<std::mutex> lock(keys_mutex_);
  keys_.clear();
}

void PosixPlatform::wait_for_key() {
  if (watcher_.joinable()) {
    // The watcher reads the keyboard: take its next key, or stop waiting
    // when a signal or a break wakes the wait.
    std::unique_lock<std::mutex> lock(keys_mutex_);
    for (;;) {
      if (!keys_.empty()) {
        keys_.pop_front();
        return;
      }
      pollfd wake{g_wake_pipe[0], POLLIN, 0};
      if (g_wake_pipe[0] >= 0 && ::poll(&wake, 1, 0) > 0) return;
      key_came_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  termios saved;
  const bool have_settings = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (have_settings) {
    termios raw = saved;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key[64];
  if (wait_readable(STDIN_FILENO, -1) && ::read(STDIN_FILENO, key, sizeof key) > 0) {
    // A key that sends a sequence (an arrow, a function key) is one key:
    // take the rest of it too, so none of it reaches the shell.
    while (wait_readable(STDIN_FILENO, 30) && ::read(STDIN_FILENO, key, sizeof key) > 0) {
    }
  }
  if (have_settings) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void PosixPlatform::catch_signals(SignalListener& listener) {
  g_listener = &listener;
  g_main_thread = ::pthread_self();
  g_main_thread_known = true;
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting call must see the signal
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::sigaction(signal, &action, nullptr);
  struct sigaction going_on {};
  going_on.sa_handler = on_continue;
  sigemptyset(&going_on.sa_mask);
  going_on.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &going_on, nullptr);
  struct sigaction resize {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void PosixPlatform::clear_wakeup() {
  char drain[64];
  if (g_wake_pipe[0] >= 0) {
    while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void PosixPlatform::exit_process(int code) { ::_exit(code); }

void PosixPlatform::end_by_signal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace klav
