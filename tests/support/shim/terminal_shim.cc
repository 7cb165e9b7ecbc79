// A library preloaded into klav by the tests (never linked into it): it
// counts the calls that touch the terminal (tcgetattr, tcsetattr,
// tcgetpgrp, ioctl, poll, read and write on a terminal, sigaction,
// pthread_create) and, at the k-th of them, fails it or sends the process a
// signal just before it.
//   KLAV_SHIM_COUNT  a file that holds the number of calls so far
//   KLAV_SHIM_TRACE  a file that gets the name of each call, a line each
//   KLAV_SHIM_AT     k, counted from 1
//   KLAV_SHIM_DO     eintr, eio or eagain: the call fails so (pthread_create
//                    with EAGAIN); short: a write puts half its bytes;
//                    a signal number, or several joined by commas: sent
//                    to the process first, one after the other
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<long> g_calls{0};
long g_at = -1;
int g_errno = 0;     // the failure to make, 0 for none
bool g_short = false;
int g_signals[4] = {};
int g_count_fd = -1;
int g_trace_fd = -1;

__attribute__((constructor)) void set_up() {
  if (const char* at = getenv("KLAV_SHIM_AT")) g_at = atol(at);
  if (const char* what = getenv("KLAV_SHIM_DO")) {
    if (strcmp(what, "eintr") == 0) g_errno = EINTR;
    else if (strcmp(what, "eio") == 0) g_errno = EIO;
    else if (strcmp(what, "eagain") == 0) g_errno = EAGAIN;
    else if (strcmp(what, "short") == 0) g_short = true;
    else {
      int count = 0;
      for (const char* at = what; *at && count < 4; ++count) {
        g_signals[count] = atoi(at);
        at = strchr(at, ',');
        if (!at) break;
        ++at;
      }
    }
  }
  if (const char* count = getenv("KLAV_SHIM_COUNT")) {
    g_count_fd = open(count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (const char* trace = getenv("KLAV_SHIM_TRACE")) {
    g_trace_fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One more call: true when this one is to fail (errno is then set).
bool counted(const char* name) {
  const long call = ++g_calls;
  char text[64];
  if (g_count_fd >= 0) {
    const int length = snprintf(text, sizeof text, "%ld\n", call);
    if (pwrite(g_count_fd, text, static_cast<size_t>(length), 0) < 0) {
    }
  }
  if (g_trace_fd >= 0) {
    const int length = snprintf(text, sizeof text, "%ld %s\n", call, name);
    static auto real_write = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    if (real_write(g_trace_fd, text, static_cast<size_t>(length)) < 0) {
    }
  }
  if (call != g_at) return false;
  if (g_signals[0] != 0) {
    for (const int signal : g_signals) {
      if (signal != 0) kill(getpid(), signal);
    }
    return false;
  }
  if (g_errno == 0) return false;
  errno = g_errno;
  return true;
}

bool shortened() { return g_calls.load() == g_at && g_short; }

bool any_terminal(const pollfd* fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd >= 0 && isatty(fds[i].fd)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int tcgetattr(int fd, termios* settings) {
  static auto real = next<int (*)(int, termios*)>("tcgetattr");
  return counted("tcgetattr") ? -1 : real(fd, settings);
}

int tcsetattr(int fd, int when, const termios* settings) {
  static auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
  return counted("tcsetattr") ? -1 : real(fd, when, settings);
}

pid_t tcgetpgrp(int fd) {
  static auto real = next<pid_t (*)(int)>("tcgetpgrp");
  return counted("tcgetpgrp") ? -1 : real(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  static auto real = next<int (*)(int, unsigned long, void*)>("ioctl");
  va_list list;
  va_start(list, request);
  void* argument = va_arg(list, void*);
  va_end(list);
  if (isatty(fd) && counted("ioctl")) return -1;
  return real(fd, request, argument);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  static auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
  if (any_terminal(fds, count) && counted("poll")) return -1;
  return real(fds, count, timeout);
}

int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t) { return poll(fds, count, timeout); }

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (isatty(fd) && counted("read")) return -1;
  return real(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) { return read(fd, buffer, size); }

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (isatty(fd)) {
    if (counted("write")) return -1;
    if (shortened() && size > 1) size /= 2;
  }
  return real(fd, data, size);
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  static auto real = next<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
  return counted("sigaction") ? -1 : real(signal, action, old);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
  static auto real = next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (counted("pthread_create")) return EAGAIN;
  return real(thread, attributes, body, argument);
}

}  // extern "C"
