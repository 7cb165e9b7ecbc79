// What the parts of the Windows platform share, and nothing outside it
// uses: names between UTF-8 and the system's UTF-16, handles as the
// interface passes them, the wake-up of the calls that wait and what the
// console's control events left behind (kept in windows_events.cc only),
// and whole writes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/vt_screen.h"

namespace klav {

// windows_files.cc
Reason reason_from_error(DWORD error);
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A path as the system takes it: "/" as "\", and a full path with a drive
// in its long form, so that a file may be named as a device is (NUL, CON).
std::wstring system_path(const std::string& path);
inline HANDLE to_handle(int handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }
inline int from_handle(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// windows_file_io.cc

// All of data, or why not with the count that did reach the file. A write
// that stops short with no error has found the disk full. A write cut
// short by a break is made again where may_wait is false; else it ends
// with would_wait, for the caller to act on the request.
IoResult write_all(HANDLE handle, const char* data, std::size_t size, bool may_wait);

// The transfers of the reads and writes of regular files made beside the run.
IoResult read_transfer(int handle, char* buffer, std::size_t size);
IoResult write_transfer(int handle, char* data, std::size_t size);

// windows_streams.cc

// Writes all of data, made again where a call is cut short, and twice
// more after any other failure; false where it could not.
bool write_whole(HANDLE handle, const char* data, std::size_t size);
IoResult stdout_transfer(int handle, char* data, std::size_t size);
// A standard handle that is missing at the start is the null device.
void open_missing_streams();

// windows_console.cc

// The console's cells as VtScreen draws on them, within the window that
// shows them: the console's API in place of the sequences.
class ConsoleCanvas final : public VtCanvas {
 public:
  explicit ConsoleCanvas(HANDLE out) : out_(out) {}
  // Where the window stands in the console's buffer, before each write.
  void take_window(const CONSOLE_SCREEN_BUFFER_INFO& info);
  void draw(int row, int column, std::u32string_view text) override;
  void blank(int row, int column, int count) override;
  void scroll_up(int top, int bottom) override;
  void place_cursor(int row, int column) override;

 private:
  COORD cell(int row, int column) const;

  HANDLE out_;
  SMALL_RECT window_{};
  COORD buffer_{};
  WORD attributes_ = 0;
};

// windows_events.cc: the console's control events, caught from the
// platform's making on, and what they left behind.

void catch_events_from_start();
// The event that a break or a stop sets, so that a call that waits wakes up.
HANDLE wake_event();
// Whether a wake-up came that no clear_wakeup has spent.
bool woken_up();
// Whether the run is sure to end (a stop or a break came).
bool run_ending();
// The break key, read by the watcher: the run is to end, the waits are
// woken, and a call that waits in the system is cut short.
void break_by_key();
// A change of the console's size, seen by the watcher: told as one.
void note_resized();
bool take_resized();

}  // namespace klav
