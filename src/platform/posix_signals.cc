// Signals and job control on POSIX: the handlers and what they note, the
// wake-up of the calls that wait, the suspension and the end of the
// process. What the signals leave behind is kept here only; the other
// parts of the platform reach it through the functions of posix_internal.h.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

namespace {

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

// What a caught signal asks of the run: every caught signal that is none
// of the others is a stop signal.
SignalMeaning meaning_of(int signal) {
  if (signal == SIGINT) return SignalMeaning::break_run;
  if (signal == SIGCONT) return SignalMeaning::continued;
  if (signal == SIGTSTP) return SignalMeaning::suspend;
  if (signal == SIGWINCH) return SignalMeaning::resized;
  return SignalMeaning::stop;
}

sigset_t caught_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int caught : CAUGHT_SIGNALS) sigaddset(&set, caught);
  return set;
}

// The caught signals held back for as long as it lives: those that come
// meanwhile wait, and the system keeps only the later of a stop and a
// SIGCONT (each discards the other).
class CaughtSignalsDeferred : SignalsDeferred {
 public:
  CaughtSignalsDeferred() : SignalsDeferred(caught_set()) {}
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
// What the signals left behind is kept here, once. The listener is told
// as well, and the run keeps of that only notices that bring it to its
// next check point, cleared as it acts on them; each of the four below is
// read by someone the run's notices cannot serve.
// The first stop signal caught, whether or not the run has acted on it:
// the one record of the stop's cause, which the run reads too
// (stop_cause).
std::atomic<int> g_stop_signal{0};
// A break came (INT, or the break key): the run ends at its next check
// point, and a write that would wait for a reader is not waited for. The
// run's notice of a break is spent where the run acts on it, and set again
// by a break at the key prompt; this one stays, for the run is ending.
std::atomic<bool> g_break_asked{false};
// A suspend signal (or key) that no SIGCONT has followed: whether the stop
// is still owed, decided here with the signals held back (suspend_process)
// and at the end of the process, since a SIGCONT may call it off up to the
// moment it is made.
std::atomic<bool> g_stop_asked{false};
// A change of size that the console has not yet asked for
// (terminal_resized): the console asks when it draws, which is not where
// the run takes its notice.
std::atomic<bool> g_resized{false};
pthread_t g_main_thread;
bool g_main_thread_known = false;

// What a signal, or the key that stands for one, leaves behind: kept here
// for the ending, and handed to the listener. Async-signal-safe.
void note_signal(int signal) {
  if (signal == SIGTSTP) g_stop_asked.store(true);
  if (signal == SIGCONT) g_stop_asked.store(false);
  if (signal == SIGWINCH) g_resized.store(true);
  if (Platform::SignalListener* listener = g_listener.load()) {
    listener->signal_caught(meaning_of(signal));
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

}  // namespace

void wake_waits() {
  if (g_wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  }
}

// Whether the run is sure to end: then nothing waits for a reader.
bool run_ending() { return g_stop_signal.load() != 0 || g_break_asked.load(); }

bool woken_up() {
  pollfd wake{g_wake_pipe[0], POLLIN, 0};
  return g_wake_pipe[0] >= 0 && ::poll(&wake, 1, 0) > 0;
}

int wake_handle() { return g_wake_pipe[0]; }

bool ignored_at_start(int signal) { return (g_ignored & bit_of(signal)) != 0; }

void note_key_signal(int signal) {
  note_signal(signal);
  wake_waits();
}

void break_by_key() {
  g_break_asked.store(true);
  wake_waits();
  // A call that waits in the system and not in poll (an open of a named
  // pipe) ends only when a signal comes: send the one the key stands for.
  if (g_main_thread_known) ::pthread_kill(g_main_thread, SIGINT);
}

bool take_resized() { return g_resized.exchange(false); }

void catch_signals_from_start() {
g_main_thread = ::pthread_self();
  g_main_thread_known = true;
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  {
    // All handlers in place before any of them is told: a SIGTSTP caught
    // before SIGCONT has its handler would be followed by a SIGCONT that
    // nobody notes, and the run would stop later with nothing to go on.
    const CaughtSignalsDeferred held;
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

void PosixPlatform::catch_signals(SignalListener& listener) {
  // What came before is told first, in the order it came; what comes while
  // it is told waits for it.
  const CaughtSignalsDeferred held;
  g_listener.store(&listener);
  const int early = g_early_count.exchange(0);
  for (int i = 0; i < early; ++i) listener.signal_caught(meaning_of(g_early[i]));
}

StopCause PosixPlatform::stop_cause() { return static_cast<StopCause>(g_stop_signal.load()); }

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
  if (const StopCause cause = stop_cause(); cause != StopCause::none) end_by_stop(cause);
  if (g_stop_asked.load() && can_suspend()) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
  }
  ::_exit(code);
}

// A stop's cause is the number of its signal.
void PosixPlatform::end_by_stop(StopCause cause) {
  const int signal = static_cast<int>(cause);
  set_action(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace klav
