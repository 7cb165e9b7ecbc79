// The standard streams on Windows: what they are, the console among them,
// whole writes of standard output, and a stream missing at the start taken
// by the null device.
#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

// The writes of write_all, a failure made again twice more. A write that
// waited for a reader and was cut short by a break or a stop (see
// break_by_key) is given up: the run is ending, and nothing waits for a
// reader then.
bool write_whole(HANDLE handle, const char* data, std::size_t size) {
  int other_failures = 0;
  while (size > 0) {
    const IoResult put = write_all(handle, data, size, true);
    data += put.count;
    size -= put.count;
    if (put.reason == Reason::ok) return true;
    if (put.reason == Reason::would_wait) {
      if (run_ending()) return false;
    } else if (++other_failures > 2) {
      return false;
    }
  }
  return true;
}

IoResult stdout_transfer(int handle, char* data, std::size_t size) {
  write_whole(to_handle(handle), data, size);
  return IoResult{};
}

// Otherwise the files the run opens could be taken for them.
void open_missing_streams() {
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : streams) {
    const HANDLE handle = ::GetStdHandle(stream);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = ::CreateFileW(L"NUL", stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(stream, null);
  }
}

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// A console has no background: a stream that is one is the run's.
bool WindowsPlatform::stdin_is_console() { return is_console(in_); }

bool WindowsPlatform::stdout_is_console() { return out_is_console_; }

bool WindowsPlatform::stdout_is_terminal() { return out_is_console_; }

// A character device that is no console is taken for the null device:
// what a run writes to standard output is rarely a serial port.
Platform::StreamKind WindowsPlatform::stdout_kind() {
  switch (::GetFileType(out_)) {
    case FILE_TYPE_DISK:
      return StreamKind::regular_file;
    case FILE_TYPE_PIPE:
      return StreamKind::pipe;
    case FILE_TYPE_CHAR:
      return out_is_console_ ? StreamKind::other : StreamKind::null_device;
    default:
      return StreamKind::other;
  }
}

// A pipe's size is set by whoever made it.
void WindowsPlatform::widen_stdout_pipe() {}

void WindowsPlatform::write_stdout(const char* data, std::size_t size) {
  if (out_is_console_) {
    draw_on_console(data, size);
  } else {
    write_whole(out_, data, size);
  }
}

void WindowsPlatform::start_stdout_write(const char* data, std::size_t size) {
  stdout_writes_.start(from_handle(out_), const_cast<char*>(data), size);
}

void WindowsPlatform::finish_stdout_write() { stdout_writes_.finish(); }

}  // namespace klav
