#include "platform/windows_platform.h"

#include <shellapi.h>

#include <string>

#include "platform/windows_internal.h"

namespace klav {

// The control events are caught from here on, before anything of the
// console is touched; the words come from the command line as the system
// keeps it, in UTF-16, and not from the C run-time's ANSI copy.
WindowsPlatform::WindowsPlatform()
    : reads_(read_transfer), writes_(write_transfer), stdout_writes_(stdout_transfer) {
  open_missing_streams();
  out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  in_ = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  out_is_console_ = ::GetConsoleMode(out_, &mode) != 0;
  canvas_ = ConsoleCanvas(out_);
  catch_events_from_start();
  int count = 0;
  if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) words_.push_back(narrow(arguments[i]));
    ::LocalFree(arguments);
  }
}

WindowsPlatform::~WindowsPlatform() = default;

std::vector<std::string> WindowsPlatform::command_words() { return words_; }

std::uint64_t WindowsPlatform::milliseconds() { return ::GetTickCount64(); }

std::string WindowsPlatform::environment(const char* name) {
  const std::wstring key = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD size = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (size == 0) return std::string();
    if (size < value.size()) {
      value.resize(size);
      return narrow(value);
    }
    value.resize(size);
  }
}

// The consoles' UTF-8 reaches the console as the UTF-16 of its API, in
// every code page.
std::string WindowsPlatform::character_set() { return "UTF-8"; }

}  // namespace klav
