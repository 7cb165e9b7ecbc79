// The keyboard of the console on Windows: the watcher's thread, which reads
// the console's input records, turns each key into the bytes a terminal
// sends for it and hands them to the listener, the queue of kept keys and
// their reads, the keys given back to the console at the end, and the
// waits of the key prompt and the pause.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

namespace {

// The key prompt's first moment, whose keys are thrown away.
constexpr DWORD PROMPT_PAUSE_MS = 250;
// One moment of a pause.
constexpr DWORD PAUSE_MOMENT_MS = 10;

// The bytes a terminal sends for a key: its character in UTF-8; the Break
// key as Ctrl+C and the Pause key as Ctrl+S, which mean the same to the
// run; nothing for a key with no character (a shift, an arrow).
std::string key_bytes(const KEY_EVENT_RECORD& event, wchar_t& high_surrogate) {
  if (event.wVirtualKeyCode == VK_CANCEL) return "\x03";
  if (event.wVirtualKeyCode == VK_PAUSE) return "\x13";
  const wchar_t c = event.uChar.UnicodeChar;
  if (c == 0) return std::string();
  if (c >= 0xD800 && c < 0xDC00) {
    high_surrogate = c;
    return std::string();
  }
  std::wstring text;
  if (c >= 0xDC00 && c < 0xE000 && high_surrogate != 0) text += high_surrogate;
  high_surrogate = 0;
  text += c;
  return narrow(text);
}

// A shift, Ctrl, Alt or a lock key pressed alone: no key of its own.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Processed input off: Ctrl+C and the editing keys come as keys, and a
// change of the console's size as an event of its own.
bool WindowsPlatform::watch_keyboard(KeyListener& listener) {
  if (watcher_.joinable()) return false;
  DWORD mode = 0;
  if (!::GetConsoleMode(in_, &mode)) return false;
  if (!input_mode_changed_) saved_input_mode_ = mode;
  stop_watch_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_watch_ == nullptr) return false;
  listener_ = &listener;
  kept_.start_again();
  input_mode_changed_ = true;
  const DWORD keys = ENABLE_WINDOW_INPUT | (saved_input_mode_ & ENABLE_EXTENDED_FLAGS);
  if (::SetConsoleMode(in_, keys) && start_quiet_thread(watcher_, [this] { watch_keys(); })) return true;
  ::SetConsoleMode(in_, saved_input_mode_);
  input_mode_changed_ = false;
  ::CloseHandle(stop_watch_);
  stop_watch_ = nullptr;
  return false;
}

void WindowsPlatform::hand_over(const KEY_EVENT_RECORD& event, const INPUT_RECORD& record) {
  static thread_local wchar_t high_surrogate = 0;
  std::string bytes = key_bytes(event, high_surrogate);
  const KeyAction action = bytes.empty() ? KeyAction::keep : listener_->key_pressed(bytes);
  if (action == KeyAction::keep) {
    kept_.keep(KeptKeys::Key{std::move(bytes), std::string(reinterpret_cast<const char*>(&record), sizeof record)});
  } else if (action == KeyAction::take_out_and_wake) {
    break_by_key();
    kept_.wake();
  }
}

// The watcher's thread: reads the console's input until told to stop. A
// read that fails for good ends the keyboard.
void WindowsPlatform::watch_keys() {
  const HANDLE waits[] = {stop_watch_, in_};
  for (;;) {
    const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // Records the console already holds were made before the stop was
    // asked: they are the run's, as those read before.
    const bool stopping = woke == WAIT_OBJECT_0;
    if (!stopping && woke != WAIT_OBJECT_0 + 1) break;
    DWORD waiting = 0;
    if (stopping && (!::GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0)) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!::ReadConsoleInputW(in_, records, 64, &got)) break;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
        for (WORD n = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); n > 0; --n) {
          hand_over(record.Event.KeyEvent, record);
        }
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        note_resized();
      }
    }
  }
  kept_.gone();
  listener_->keyboard_gone();
}

void WindowsPlatform::stop_watching() {
  if (!watcher_.joinable()) return;
  ::SetEvent(stop_watch_);
  watcher_.join();
  ::CloseHandle(stop_watch_);
  stop_watch_ = nullptr;
}

// Keys nobody took go back to the console's input, each pressed and let
// go, for the program that reads it next.
void WindowsPlatform::give_back_keys() {
  std::vector<INPUT_RECORD> records;
  for (const KeptKeys::Key& key : kept_.take_all()) {
    INPUT_RECORD press;
    std::memcpy(&press, key.native.data(), sizeof press);
    press.Event.KeyEvent.wRepeatCount = 1;
    records.push_back(press);
    press.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(press);
  }
  if (records.empty()) return;
  DWORD written = 0;
  ::WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written);
}

void WindowsPlatform::pause_briefly() { ::Sleep(PROMPT_PAUSE_MS); }

void WindowsPlatform::wait_a_moment() { ::Sleep(PAUSE_MOMENT_MS); }

void WindowsPlatform::discard_typed_keys() {
  if (::GetFileType(in_) == FILE_TYPE_CHAR) ::FlushConsoleInputBuffer(in_);
  kept_.clear();
}

bool WindowsPlatform::wait_for_key() {
  // The watcher reads the keyboard: take its next key that has a
  // character, or stop waiting when a break or a stop wakes the wait or the
  // keyboard is gone.
  if (watcher_.joinable()) return kept_.wait_for_key(woken_up);
  DWORD saved = 0;
  if (!::GetConsoleMode(in_, &saved)) {
    // Input that is no console: a byte of it, or its end.
    char byte;
    DWORD got = 0;
    ::ReadFile(in_, &byte, 1, &got, nullptr);
    return true;
  }
  // Unwatched, Ctrl+C reaches the control handler, which ends the wait.
  ::SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | (saved & ENABLE_EXTENDED_FLAGS));
  const HANDLE waits[] = {wake_event(), in_};
  bool came = false;
  wchar_t high_surrogate = 0;
  while (!came) {
    const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0 + 1) break;
    INPUT_RECORD record;
    DWORD got = 0;
    if (!::ReadConsoleInputW(in_, &record, 1, &got)) {
      came = true;
      break;
    }
    came = got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
           !key_bytes(record.Event.KeyEvent, high_surrogate).empty();
  }
  ::SetConsoleMode(in_, saved);
  return came;
}

}  // namespace klav
