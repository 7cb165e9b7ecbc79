// Reads and writes of files on POSIX: made again where a signal cuts them
// short, a read that may wait woken by a request, a pipe or a device that
// takes no more for now waited for by the program, and the transfers the
// threads beside the run make.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <utility>

#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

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

// Waits until fd is readable; false when a signal woke the wait instead.
bool wait_readable(int fd, int timeout_ms) {
  const int wake = wake_handle();
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
    if (ready < 0 && errno == EINTR) {
      if (wake < 0) return false;
      continue;
    }
    if (ready <= 0) return false;
    if (wake >= 0 && (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

bool start_quiet_thread(std::thread& thread, std::function<void()> body) { return start_thread(thread, std::move(body)); }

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

IoResult PosixPlatform::read(int handle, char* buffer, std::size_t size) {
  if (handle == console_handle_ && watcher_.joinable()) return kept_.read(buffer, size, woken_up);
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

bool PosixPlatform::ready_to_read(int handle) {
  if (handle == console_handle_ && watcher_.joinable()) return kept_.readable();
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
  const int wake = wake_handle();
  for (;;) {
    const bool ending = run_ending();
    pollfd fds[2] = {{handle, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, wake >= 0 ? 2 : 1, ending ? 0 : -1);
    if (ready < 0 && errno == EINTR) {
      if (woken_up()) return Reason::interrupted;
      continue;
    }
    // A handle that cannot be waited for, or that failed: the write says why.
    if (ready < 0 || fds[0].revents != 0) return Reason::ok;
    if (ending || (wake >= 0 && (fds[1].revents & POLLIN))) return Reason::interrupted;
  }
}

// The buffer of a write stays the platform's, unchanged, until the write
// is finished.
void PosixPlatform::start_write(int handle, const char* data, std::size_t size) {
  writes_.start(handle, const_cast<char*>(data), size);
}

IoResult PosixPlatform::finish_write() { return writes_.finish(); }

}  // namespace klav
