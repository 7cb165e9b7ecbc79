// Reads and writes of files on Windows: a call that a break cut short made
// again where the file never keeps it waiting, the end of a pipe read as
// the end of the data, and the transfers the threads beside the run make.
#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

namespace {

// The most one call moves: the system counts in 32 bits.
constexpr std::size_t MOST_A_CALL = 1u << 30;

// One read. A pipe whose writer has gone has reached the end of its data;
// a read cut short (by a break, so that a call that waits ends) is made
// again where may_wait is false.
IoResult read_once(HANDLE handle, char* buffer, std::size_t size, bool may_wait) {
  for (;;) {
    DWORD got = 0;
    if (::ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, MOST_A_CALL)), &got, nullptr)) {
      return IoResult{got, Reason::ok};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return IoResult{0, Reason::ok};
    if (error == ERROR_OPERATION_ABORTED && !may_wait) continue;
    return IoResult{0, reason_from_error(error)};
  }
}

}  // namespace

// A write that stops short with no error has found the disk full.
IoResult write_all(HANDLE handle, const char* data, std::size_t size, bool may_wait) {
  std::size_t done = 0;
  while (done < size) {
    DWORD put = 0;
    const BOOL wrote =
        ::WriteFile(handle, data + done, static_cast<DWORD>(std::min(size - done, MOST_A_CALL)), &put, nullptr);
    done += put;
    if (wrote && put > 0) continue;
    const DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED) {
      if (!may_wait) continue;
      return IoResult{done, Reason::would_wait};
    }
    return IoResult{done, reason_from_error(error)};
  }
  return IoResult{done, Reason::ok};
}

bool start_quiet_thread(std::thread& thread, std::function<void()> body) {
  // Windows sends no signals to threads: the control events come on a
  // thread of their own.
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

IoResult read_transfer(int handle, char* buffer, std::size_t size) {
  return read_once(to_handle(handle), buffer, size, false);
}

IoResult write_transfer(int handle, char* data, std::size_t size) {
  return write_all(to_handle(handle), data, size, false);
}

IoResult WindowsPlatform::read(int handle, char* buffer, std::size_t size) {
  if (handle == console_handle_ && watcher_.joinable()) return kept_.read(buffer, size, woken_up);
  const bool may_wait = !is_regular(handle);
  if (may_wait && woken_up()) return IoResult{0, Reason::interrupted};
  return read_once(to_handle(handle), buffer, size, may_wait);
}

void WindowsPlatform::start_read(int handle, char* buffer, std::size_t size) { reads_.start(handle, buffer, size); }

IoResult WindowsPlatform::finish_read() { return reads_.finish(); }

// A pipe says what it holds; a pipe the system cannot ask (one that Wine
// takes from the host) and every other handle are taken to be ready.
bool WindowsPlatform::ready_to_read(int handle) {
  if (handle == console_handle_ && watcher_.joinable()) return kept_.readable();
  const HANDLE file = to_handle(handle);
  if (::GetFileType(file) != FILE_TYPE_PIPE) return true;
  DWORD available = 0;
  if (!::PeekNamedPipe(file, nullptr, 0, nullptr, &available, nullptr)) return true;
  return available > 0;
}

// A write to a pipe or a device waits in the system, where a break or a
// stop cuts it short (see break_by_key): it then ends with would_wait, and
// wait_writable finds the run ending.
IoResult WindowsPlatform::write(int handle, const char* data, std::size_t size) {
  return write_all(to_handle(handle), data, size, !is_regular(handle));
}

Reason WindowsPlatform::wait_writable(int) { return run_ending() ? Reason::interrupted : Reason::ok; }

void WindowsPlatform::start_write(int handle, const char* data, std::size_t size) {
  writes_.start(handle, const_cast<char*>(data), size);
}

IoResult WindowsPlatform::finish_write() { return writes_.finish(); }

}  // namespace klav
