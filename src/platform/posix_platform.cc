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
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

namespace klav {

namespace {

// How long the terminal has to answer the cursor query.
constexpr int CURSOR_REPLY_WAIT_MS = 500;
// The rest of a key's escape sequence comes within this; a lone ESC is a key.
constexpr int ESCAPE_WAIT_MS = 30;
// A wait for a kept key looks at the wake-up this often.
constexpr int KEY_WAIT_MS = 50;
// The key prompt's first moment, whose keys are thrown away.
constexpr long PROMPT_PAUSE_MS = 250;
// One moment of a pause.
constexpr long PAUSE_MOMENT_MS = 10;
// The longest wait for a stop that the system may throw away (a group that
// no job-control shell leads).
constexpr long STOP_WAIT_MS = 100;

// The signals whose default action ends the process: each stops the run
// with its output written and the terminal as found, and the process then
// ends by it. A file size limit (XFSZ) is no such signal: it is ignored, so
// that the write past the limit fails and is reported.
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
// The signals the run catches: the stop signals, the break (INT), the
// suspend signal (TSTP), the run going on after a stop (CONT) and a change
// of size (WINCH).
constexpr int CAUGHT_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGXCPU, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGCONT, SIGTSTP, SIGWINCH};
bool is_stop_signal(int signal) { return std::ranges::find(STOP_SIGNALS, signal) != std::end(STOP_SIGNALS); }
unsigned bit_of(int signal) { return 1u << static_cast<unsigned>(signal); }

sigset_t caught_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int caught : CAUGHT_SIGNALS) sigaddset(&set, caught);
  return set;
}

// The caught signals held back for as long as it lives: those that come
// meanwhile wait, and the system keeps only the later of a stop and a
// SIGCONT (each discards the other).
class CaughtSignalsHeld {
 public:
  CaughtSignalsHeld() {
    const sigset_t held = caught_set();
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~CaughtSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  CaughtSignalsHeld(const CaughtSignalsHeld&) = delete;
  CaughtSignalsHeld& operator=(const CaughtSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Written by the signal handler so that a call waiting in poll() wakes up.
int g_wake_pipe[2] = {-1, -1};
std::atomic<Platform::SignalListener*> g_listener{nullptr};
// Signals caught before there was a listener, in the order they came. A
// handler runs with every caught signal held back, and the watcher's
// thread, which also notes the signals of its keys, starts only after the
// listener is there, so no two notes meet here.
constexpr int EARLY_SIGNALS = 32;
int g_early[EARLY_SIGNALS];
std::atomic<int> g_early_count{0};
// Signals ignored when the program started, by bit; they stay ignored.
unsigned g_ignored = 0;
// The first stop signal caught, whether or not the run has acted on it.
std::atomic<int> g_stop_signal{0};
// A break came (INT, or the break key): the run ends at its next check
// point, and a write that would wait for a reader is not waited for.
std::atomic<bool> g_break_asked{false};
// A suspend signal (or key) that no SIGCONT has followed.
std::atomic<bool> g_stop_asked{false};
std::atomic<bool> g_resized{false};
pthread_t g_main_thread;
bool g_main_thread_known = false;

void wake_waits() {
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  }
}

// What a signal, or the key that stands for one, leaves behind: kept here
// for the ending, and handed to the listener. Async-signal-safe.
void note_signal(int signal) {
  if (signal == SIGTSTP) g_stop_asked.store(true);
  if (signal == SIGCONT) g_stop_asked.store(false);
  if (signal == SIGWINCH) g_resized.store(true);
  if (Platform::SignalListener* listener = g_listener.load()) {
    listener->signal_caught(signal);
  } else if (const int count = g_early_count.load(); count < EARLY_SIGNALS) {
    g_early[count] = signal;
    g_early_count.store(count + 1);
  }
  // Only once the run can see the request: a write that gives up for it
  // finds it at the check point that follows.
  if (is_stop_signal(signal)) {
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, signal);
  }
  if (signal == SIGINT) g_break_asked.store(true);
}

// Whether the run is sure to end: then nothing waits for a reader.
bool run_ending() { return g_stop_signal.load() != 0 || g_break_asked.load(); }

bool woken_up() {
  pollfd wake{g_wake_pipe[0], POLLIN, 0};
  return g_wake_pipe[0] >= 0 && ::poll(&wake, 1, 0) > 0;
}

// The run going on after a stop and a change of size are told, but nothing
// that waits is woken.
void on_signal(int signal) {
  const int saved_errno = errno;
  note_signal(signal);
  if (signal != SIGCONT && signal != SIGWINCH) wake_waits();
  errno = saved_errno;
}

void set_action(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A handler runs with the others held back, so that they are told in the
  // order they came: a SIGCONT right behind a SIGTSTP would else be told
  // first, from a frame on top of the SIGTSTP's, and the stop it calls off
  // would be made after it.
  if (handler != SIG_DFL && handler != SIG_IGN) action.sa_mask = caught_set();
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

// The signals made to stop the terminal's reader from the background
// (TTIN, TTOU) held back: a read then fails, a change of the settings is
// made, and the process is not stopped.
class BackgroundStopsHeld {
 public:
  BackgroundStopsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTTIN);
    sigaddset(&held, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~BackgroundStopsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  BackgroundStopsHeld(const BackgroundStopsHeld&) = delete;
  BackgroundStopsHeld& operator=(const BackgroundStopsHeld&) = delete;

 private:
  sigset_t before_;
};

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

// Writes all of data, waiting where the terminal takes no more for now;
// as with the settings, a write that fails otherwise is made twice more.
bool write_whole(int fd, const char* data, std::size_t size) {
  int other_failures = 0;
  while (size > 0) {
    // Once the run is to end, by a signal or a break, a stream that takes
    // nothing (a terminal held by its stop key, a pipe nobody reads) is not
    // waited for.
    if (run_ending()) {
      pollfd out{fd, POLLOUT, 0};
      if (::poll(&out, 1, 0) <= 0) return false;
    }
    const ssize_t put = ::write(fd, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EAGAIN) {
      pollfd out[2] = {{fd, POLLOUT, 0}, {g_wake_pipe[0], POLLIN, 0}};
      ::poll(out, g_wake_pipe[0] >= 0 ? 2 : 1, -1);
    } else if ((put == 0 || errno != EINTR) && ++other_failures > 2) {
      return false;
    }
  }
  return true;
}

// A thread that takes no signal: they keep coming to the run's main thread.
// False where the system cannot make one.
template <class Body>
bool start_thread(std::thread& thread, Body body) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  bool made = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    made = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return made;
}

// Whether a process of the run's group has a parent in another group of
// its session, a job-control shell that can let it go on after a stop: the
// parents from this process up, as far as they share its group. Where the
// system does not say, it is taken to have one.
bool group_has_shell() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  pid_t pid = ::getppid();
  for (int depth = 0; depth < 64 && pid > 0; ++depth) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return true;
    text[got] = '\0';
    // pid (name) state ppid pgrp session ...; the name may hold blanks.
    const char* after_name = std::strrchr(text, ')');
    long parent = 0;
    long parent_group = 0;
    long parent_session = 0;
    if (!after_name || std::sscanf(after_name + 1, " %*c %ld %ld %ld", &parent, &parent_group, &parent_session) != 3) {
      return true;
    }
    if (parent_group != group) return parent_session == session;
    pid = static_cast<pid_t>(parent);
  }
  return false;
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

// Whether the run is in the foreground of the terminal on fd, asked again
// when a signal cuts the question short.
bool in_foreground(int fd) {
  pid_t group;
  while ((group = ::tcgetpgrp(fd)) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  return group == ::getpgrp();
}

bool is_console(int fd) { return ::isatty(fd) == 1 && in_foreground(fd); }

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

IoResult read_transfer(int handle, char* buffer, std::size_t size) {
  IoResult result;
  while (!read_once(handle, buffer, size, result)) {
  }
  return result;
}

// All of it, or why not with the count that did reach the file.
IoResult write_transfer(int handle, char* data, std::size_t size) {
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

// As write_stdout writes it.
IoResult stdout_transfer(int handle, char* data, std::size_t size) {
  write_whole(handle, data, size);
  return IoResult{};
}

}  // namespace

// The signals are caught from here on, before anything of the terminal is
// touched; those that come before the run listens wait for catch_signals.
PosixPlatform::PosixPlatform(int argc, char** argv)
    : words_(argv + std::min(argc, 1), argv + argc),
      reads_(read_transfer),
      writes_(write_transfer),
      stdout_writes_(stdout_transfer) {
  // A standard stream closed at the start is the null device: otherwise
  // the next file opened would take its number, and what is meant for the
  // stream would go there.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != stream) {
        ::dup2(null, stream);
        ::close(null);
      }
    }
  }
  g_main_thread = ::pthread_self();
  g_main_thread_known = true;
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  {
    // All handlers in place before any of them is told: a SIGTSTP caught
    // before SIGCONT has its handler would be followed by a SIGCONT that
    // nobody notes, and the run would stop later with nothing to go on.
    const CaughtSignalsHeld held;
    for (int signal : CAUGHT_SIGNALS) {
      struct sigaction found {};
      ::sigaction(signal, nullptr, &found);
      // nohup, or a job that a shell without job control started in the
      // background: the signal is not for this run.
      if (found.sa_handler == SIG_IGN && signal != SIGCONT && signal != SIGWINCH) {
        g_ignored |= bit_of(signal);
        continue;
      }
      // No SA_RESTART where a waiting call must see the signal.
      set_action(signal, on_signal, signal == SIGCONT || signal == SIGWINCH ? SA_RESTART : 0);
    }
  }
  set_action(SIGPIPE, SIG_IGN, 0);
  // A write past a file size limit fails (and is reported) instead of
  // ending the process; every thread of the run takes it so.
  set_action(SIGXFSZ, SIG_IGN, 0);
}

PosixPlatform::~PosixPlatform() = default;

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
  const OpenResult opened = noted(finish_open(fd, LOCK_EX));
  // A pipe or a device may take nothing for a while: its writes never wait
  // in the system, so that the wait is the program's, shown on the console
  // and cut short by a request. The flag is this open's own, shared with no
  // other process.
  if (opened.reason == Reason::ok && opened.kind != FileKind::regular) {
    ::fcntl(opened.handle, F_SETFL, ::fcntl(opened.handle, F_GETFL) | O_NONBLOCK);
  }
  return opened;
}

namespace {

// Where a path's symbolic links lead: the first path of the chain that is
// no link, or that cannot be read as one. A link's relative target is taken
// from the link's own directory. The system's own limit of links in a row.
std::string end_of_links(std::string path) {
  constexpr int MAX_LINKS = 40;
  for (int link = 0; link < MAX_LINKS; ++link) {
    std::string target(256, '\0');
    ssize_t size;
    while ((size = ::readlink(path.c_str(), target.data(), target.size())) == static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (size < 0) return path;
    target.resize(static_cast<std::size_t>(size));
    const std::size_t slash = path.find_last_of('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return path;
}

}  // namespace

// Made without replacing anything that is there, so that made tells the
// truth; a link that leads nowhere yet is written through, as other
// programs do: the file is made where the link leads.
OpenResult PosixPlatform::create_file(const std::string& path) {
  const std::string target = end_of_links(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return OpenResult{-1, open_failure(target)};
  OpenResult opened = noted(finish_open(fd, LOCK_EX));
  opened.made = true;
  return opened;
}

// What create_file made of path: where its links lead, the links kept.
Reason PosixPlatform::remove_file(const std::string& path) {
  return ::unlink(end_of_links(path).c_str()) == 0 ? Reason::ok : reason_from_errno(errno);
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
    // A keyboard that is gone has no more to give: the end of the data.
    if (keyboard_gone_) return IoResult{0, Reason::ok};
    pollfd wake{g_wake_pipe[0], POLLIN, 0};
    if (g_wake_pipe[0] >= 0 && ::poll(&wake, 1, 0) > 0) return IoResult{0, Reason::interrupted};
    key_came_.wait_for(lock, std::chrono::milliseconds(KEY_WAIT_MS));
  }
}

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

void PosixPlatform::start_read(int handle, char* buffer, std::size_t size) { reads_.start(handle, buffer, size); }

IoResult PosixPlatform::finish_read() { return reads_.finish(); }

namespace {

// The state of state, once it is one that ready() takes: looked for a few
// microseconds, then waited for asleep.
template <class Ready>
int await_state(std::atomic<int>& state, Ready ready) {
  constexpr auto LOOK = std::chrono::microseconds(30);
  const auto give_up = std::chrono::steady_clock::now() + LOOK;
  for (unsigned looks = 0;; ++looks) {
    const int now = state.load(std::memory_order_acquire);
    if (ready(now)) return now;
    if (looks % 64 == 63 && std::chrono::steady_clock::now() > give_up) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  for (;;) {
    const int now = state.load(std::memory_order_acquire);
    if (ready(now)) return now;
    state.wait(now, std::memory_order_acquire);
  }
}

}  // namespace

BesideTransfer::~BesideTransfer() {
  if (!thread_.joinable()) return;
  // A transfer under way is let end first.
  await_state(state_, [](int now) { return now != asked; });
  state_.store(quit, std::memory_order_release);
  state_.notify_all();
  thread_.join();
}

void BesideTransfer::start(int handle, char* buffer, std::size_t size) {
  if (!thread_.joinable() && !here_) here_ = !start_thread(thread_, [this] { run(); });
  handle_ = handle;
  buffer_ = buffer;
  size_ = size;
  state_.store(asked, std::memory_order_release);
  state_.notify_all();
}

IoResult BesideTransfer::finish() {
  if (here_) return transfer_(handle_, buffer_, size_);
  await_state(state_, [](int now) { return now == done; });
  const IoResult result = result_;
  state_.store(idle, std::memory_order_release);
  return result;
}

void BesideTransfer::run() {
  for (;;) {
    if (await_state(state_, [](int now) { return now == asked || now == quit; }) == quit) return;
    result_ = transfer_(handle_, buffer_, size_);
    state_.store(done, std::memory_order_release);
    state_.notify_all();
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

// A pipe or a device opened for writing never waits in the system (see
// open_for_writing): EAGAIN says it takes no more for now.
IoResult PosixPlatform::write(int handle, const char* data, std::size_t size) {
  if (is_regular(handle)) return write_transfer(handle, const_cast<char*>(data), size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(handle, data + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0) {
      return IoResult{done, Reason::no_space};
    } else if (errno == EAGAIN) {
      return IoResult{done, Reason::would_wait};
    } else if (errno != EINTR) {
      return IoResult{done, reason_from_errno(errno)};
    }
  }
  return IoResult{done, Reason::ok};
}

Reason PosixPlatform::wait_writable(int handle) {
  for (;;) {
    const bool ending = run_ending();
    pollfd fds[2] = {{handle, POLLOUT, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, ending ? 0 : -1);
    if (ready < 0 && errno == EINTR) {
      if (woken_up()) return Reason::interrupted;
      continue;
    }
    // A handle that cannot be waited for, or that failed: the write says why.
    if (ready < 0 || fds[0].revents != 0) return Reason::ok;
    if (ending || (g_wake_pipe[0] >= 0 && (fds[1].revents & POLLIN))) return Reason::interrupted;
  }
}

// The buffer of a write stays the platform's, unchanged, until the write
// is finished.
void PosixPlatform::start_write(int handle, const char* data, std::size_t size) {
  writes_.start(handle, const_cast<char*>(data), size);
}

IoResult PosixPlatform::finish_write() { return writes_.finish(); }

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

FileIdentity PosixPlatform::identify_stdout() { return identify_handle(STDOUT_FILENO); }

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

Platform::StreamKind PosixPlatform::stdout_kind() {
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) != 0) return StreamKind::other;
  if (S_ISREG(out.st_mode)) return StreamKind::regular_file;
  if (S_ISFIFO(out.st_mode)) return StreamKind::pipe;
  struct stat null;
  if (S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
      out.st_rdev == null.st_rdev) {
    return StreamKind::null_device;
  }
  return StreamKind::other;
}

void PosixPlatform::widen_stdout_pipe() {
  // The most an unprivileged process may ask for, unless the system was
  // set otherwise; then a quarter of it. A handle that is no pipe has no
  // size to give.
  constexpr int WIDE_PIPE = 1024 * 1024;
  const int size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
  if (size < 0 || size >= WIDE_PIPE) return;
  if (::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, WIDE_PIPE) < 0 && size < WIDE_PIPE / 4) {
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, WIDE_PIPE / 4);
  }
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
  const BackgroundStopsHeld held;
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
  const BackgroundStopsHeld held;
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

bool PosixPlatform::terminal_resized() { return g_resized.exchange(false); }

bool PosixPlatform::watch_keyboard(KeyListener& listener) {
  if (watcher_.joinable() || !take_terminal()) return false;
  if (::pipe2(stop_watch_, O_CLOEXEC) != 0) return false;
  termios keys = saved_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  keys.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  listener_ = &listener;
  keyboard_gone_ = false;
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
      if (g_ignored & bit_of(signal)) return;
      note_signal(signal);
      wake_waits();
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
    g_break_asked.store(true);
    wake_waits();
    // A call that waits in the system and not in poll (an open of a named
    // pipe) ends only when a signal comes: send the one the key stands for.
    if (g_main_thread_known) ::pthread_kill(g_main_thread, SIGINT);
    key_came_.notify_all();
  }
}

// The watcher's thread: hands over the keys typed before it, then reads the
// terminal until told to stop, cutting what comes into keys; an escape
// sequence left incomplete for a moment is a key as it stands. A read that
// fails for good (a terminal hung up) ends the keyboard.
void PosixPlatform::watch_keys(std::string pending) {
  for (;;) {
    while (const std::size_t length = first_key_length(pending)) {
      hand_over(std::string_view(pending).substr(0, length));
      pending.erase(0, length);
    }
    pollfd fds[2] = {{tty_, POLLIN, 0}, {stop_watch_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, pending.empty() ? -1 : ESCAPE_WAIT_MS);
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (ready < 0) break;
    if (fds[1].revents != 0) return;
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
  {
    std::lock_guard<std::mutex> lock(keys_mutex_);
    keyboard_gone_ = true;
  }
  listener_->keyboard_gone();
  key_came_.notify_all();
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

void PosixPlatform::suspend_process() {
  restore_terminal();
  // Taken again as they are when the run goes on.
  settings_saved_ = false;
  settings_refused_ = false;
  // A SIGCONT after the suspend signal calls the stop off: one that came
  // before is seen pending here; one that comes while the stop is pending
  // discards it, as the system does. The stop is made pending with both
  // held back, then let in with SIGCONT and the signals that end the run,
  // whose handlers only take note; the others wait until the run goes on.
  // A stop the system throws away (a group no shell leads) ends the wait
  // after a moment, and nothing else can hang it.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  struct sigaction caught {};
  ::sigaction(SIGTSTP, nullptr, &caught);
  set_action(SIGTSTP, SIG_DFL, 0);
  sigset_t pending;
  if (g_stop_asked.exchange(false) && ::sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) {
    ::raise(SIGTSTP);
    sigset_t let_in;
    sigfillset(&let_in);
    for (int signal : {SIGTSTP, SIGCONT, SIGINT}) sigdelset(&let_in, signal);
    for (int signal : STOP_SIGNALS) sigdelset(&let_in, signal);
    const timespec moment{0, STOP_WAIT_MS * 1000000};
    ::ppoll(nullptr, 0, &moment, &let_in);
  }
  // A stop still pending was called off by a signal that came before it.
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP)) set_action(SIGTSTP, SIG_IGN, 0);
  // Here again after SIGCONT, which is told now.
  ::sigaction(SIGTSTP, &caught, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool PosixPlatform::can_suspend() { return (g_ignored & bit_of(SIGTSTP)) == 0 && group_has_shell(); }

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

void PosixPlatform::write_stdout(const char* data, std::size_t size) { write_whole(STDOUT_FILENO, data, size); }

void PosixPlatform::start_stdout_write(const char* data, std::size_t size) {
  stdout_writes_.start(STDOUT_FILENO, const_cast<char*>(data), size);
}

void PosixPlatform::finish_stdout_write() { stdout_writes_.finish(); }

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
  std::lock_guard<std::mutex> lock(keys_mutex_);
  keys_.clear();
}

bool PosixPlatform::wait_for_key() {
  if (watcher_.joinable()) {
    // The watcher reads the keyboard: take its next key, or stop waiting
    // when a signal or a break wakes the wait or the keyboard is gone.
    std::unique_lock<std::mutex> lock(keys_mutex_);
    for (;;) {
      if (!keys_.empty()) {
        keys_.pop_front();
        return true;
      }
      if (keyboard_gone_) return true;
      if (woken_up()) return false;
      key_came_.wait_for(lock, std::chrono::milliseconds(KEY_WAIT_MS));
    }
  }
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
    const BackgroundStopsHeld held;
    set_settings(STDIN_FILENO, saved);
  }
  return came;
}

void PosixPlatform::catch_signals(SignalListener& listener) {
  // What came before is told first, in the order it came; what comes while
  // it is told waits for it.
  const CaughtSignalsHeld held;
  g_listener.store(&listener);
  const int early = g_early_count.exchange(0);
  for (int i = 0; i < early; ++i) listener.signal_caught(g_early[i]);
}

void PosixPlatform::clear_wakeup() {
  char drain[64];
  if (g_wake_pipe[0] >= 0) {
    while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

// The terminal is as found here. A stop signal or a stop that came too late
// for the run to act on still has its way: from here on they take their
// default actions, and those caught before are made now.
void PosixPlatform::exit_process(int code) {
  for (int signal : STOP_SIGNALS) {
    if ((g_ignored & bit_of(signal)) == 0) set_action(signal, SIG_DFL, 0);
  }
  if ((g_ignored & bit_of(SIGTSTP)) == 0) set_action(SIGTSTP, SIG_DFL, 0);
  if (const int signal = g_stop_signal.load()) end_by_signal(signal);
  if (g_stop_asked.load() && can_suspend()) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
  }
  ::_exit(code);
}

void PosixPlatform::end_by_signal(int signal) {
  set_action(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace klav
