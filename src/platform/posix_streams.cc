// The standard streams on POSIX: what they are, the console among them,
// the pipe of standard output widened, writes of standard output that wait
// for a slow reader but not for one that takes nothing once the run ends,
// and a stream closed at the start taken by the null device.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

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
      const int wake = wake_handle();
      pollfd out[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      ::poll(out, wake >= 0 ? 2 : 1, -1);
    } else if ((put == 0 || errno != EINTR) && ++other_failures > 2) {
      return false;
    }
  }
  return true;
}

// As write_stdout writes it.
IoResult stdout_transfer(int handle, char* data, std::size_t size) {
  write_whole(handle, data, size);
  return IoResult{};
}

void open_closed_streams() {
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
}

namespace {

bool is_console(int fd) { return ::isatty(fd) == 1 && in_foreground(fd); }

}  // namespace

bool PosixPlatform::stdin_is_console() { return is_console(STDIN_FILENO); }

bool PosixPlatform::stdout_is_console() { return is_console(STDOUT_FILENO); }

bool PosixPlatform::stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// As its type says: one that is named, and not the dumb terminal.
bool PosixPlatform::smart_terminal() {
  const std::string type = environment("TERM");
  return !type.empty() && type != "dumb";
}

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

void PosixPlatform::write_stdout(const char* data, std::size_t size) { write_whole(STDOUT_FILENO, data, size); }

void PosixPlatform::start_stdout_write(const char* data, std::size_t size) {
  stdout_writes_.start(STDOUT_FILENO, const_cast<char*>(data), size);
}

void PosixPlatform::finish_stdout_write() { stdout_writes_.finish(); }

}  // namespace klav
