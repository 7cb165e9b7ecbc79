// The console on Windows. The consoles write the sequences of a terminal;
// the Windows console is drawn on through its own API instead (VtScreen
// carries them out on a ConsoleCanvas), which every console takes alike,
// also one that takes no sequences, or takes them and shows them as text.
// Its size and where its cursor stands the console says itself: no query
// is sent. The run changes no mode of the console's output, so there is
// none to put back.
#include <mutex>

#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

namespace {

// The window onto the console's buffer is the screen.
int rows_of(const CONSOLE_SCREEN_BUFFER_INFO& info) { return info.srWindow.Bottom - info.srWindow.Top + 1; }
int columns_of(const CONSOLE_SCREEN_BUFFER_INFO& info) { return info.srWindow.Right - info.srWindow.Left + 1; }

}  // namespace

void ConsoleCanvas::take_window(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  window_ = info.srWindow;
  buffer_ = info.dwSize;
  attributes_ = info.wAttributes;
}

COORD ConsoleCanvas::cell(int row, int column) const {
  return COORD{static_cast<SHORT>(window_.Left + column), static_cast<SHORT>(window_.Top + row)};
}

void ConsoleCanvas::draw(int row, int column, std::u32string_view text) {
  std::wstring cells;
  cells.reserve(text.size());
  // One cell a character: one beyond the 16 bits of a cell shows as the
  // replacement character.
  for (char32_t c : text) cells += c < 0x10000 && (c < 0xD800 || c >= 0xE000) ? static_cast<wchar_t>(c) : L'\xFFFD';
  DWORD written = 0;
  ::WriteConsoleOutputCharacterW(out_, cells.data(), static_cast<DWORD>(cells.size()), cell(row, column), &written);
}

void ConsoleCanvas::blank(int row, int column, int count) {
  DWORD written = 0;
  ::FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(count), cell(row, column), &written);
  ::FillConsoleOutputAttribute(out_, attributes_, static_cast<DWORD>(count), cell(row, column), &written);
}

// The whole window scrolls as the console scrolls it when a line is
// written at its foot: the window moves down the buffer while the buffer
// has rows below it, else the buffer moves up. A region scrolls alone.
void ConsoleCanvas::scroll_up(int top, int bottom) {
  const int rows = window_.Bottom - window_.Top + 1;
  const CHAR_INFO fill{{L' '}, attributes_};
  if (top == 0 && bottom == rows - 1) {
    if (window_.Bottom < buffer_.Y - 1) {
      const SMALL_RECT down{0, 1, 0, 1};
      if (::SetConsoleWindowInfo(out_, FALSE, &down)) {
        ++window_.Top;
        ++window_.Bottom;
        blank(bottom, 0, window_.Right - window_.Left + 1);
        return;
      }
    }
    const SMALL_RECT all{0, 1, static_cast<SHORT>(buffer_.X - 1), static_cast<SHORT>(buffer_.Y - 1)};
    ::ScrollConsoleScreenBufferW(out_, &all, nullptr, COORD{0, 0}, &fill);
    return;
  }
  const SMALL_RECT region{window_.Left, static_cast<SHORT>(window_.Top + top + 1), window_.Right,
                          static_cast<SHORT>(window_.Top + bottom)};
  const SMALL_RECT clip{window_.Left, static_cast<SHORT>(window_.Top + top), window_.Right,
                        static_cast<SHORT>(window_.Top + bottom)};
  ::ScrollConsoleScreenBufferW(out_, &region, &clip, cell(top, 0), &fill);
}

void ConsoleCanvas::place_cursor(int row, int column) { ::SetConsoleCursorPosition(out_, cell(row, column)); }

bool WindowsPlatform::console_info(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return out_is_console_ && ::GetConsoleScreenBufferInfo(out_, &info) != 0 &&
         info.srWindow.Right >= info.srWindow.Left && info.srWindow.Bottom >= info.srWindow.Top;
}

void WindowsPlatform::draw_on_console(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(screen_mutex_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console_info(info)) {
    write_whole(out_, data, size);
    return;
  }
  canvas_.take_window(info);
  screen_.take_screen(rows_of(info), columns_of(info), info.dwCursorPosition.Y - info.srWindow.Top,
                      info.dwCursorPosition.X - info.srWindow.Left);
  screen_.write(std::string_view(data, size));
}

// Every console takes the cursor's moves, through its API.
bool WindowsPlatform::smart_terminal() { return out_is_console_; }

bool WindowsPlatform::terminal_size(int& rows, int& columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console_info(info)) return false;
  rows = rows_of(info);
  columns = columns_of(info);
  return true;
}

bool WindowsPlatform::find_cursor(TerminalInfo& terminal) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console_info(info)) return false;
  terminal.rows = rows_of(info);
  terminal.columns = columns_of(info);
  const int row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  const int column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  terminal.cursor_row = row < 1 ? 1 : row > terminal.rows ? terminal.rows : row;
  terminal.cursor_column = column < 1 ? 1 : column > terminal.columns ? terminal.columns : column;
  return true;
}

TerminalState WindowsPlatform::open_terminal(TerminalInfo& info) {
  if (!out_is_console_) return TerminalState::none;
  return find_cursor(info) ? TerminalState::ready : TerminalState::no_answer;
}

bool WindowsPlatform::terminal_resized() { return take_resized(); }

// Everything the run changed put back: the watcher stopped, the keys
// nobody took given back, the input's mode as found.
void WindowsPlatform::restore_terminal() {
  stop_watching();
  give_back_keys();
  if (input_mode_changed_) {
    ::SetConsoleMode(in_, saved_input_mode_);
    input_mode_changed_ = false;
  }
}

}  // namespace klav
