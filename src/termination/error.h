// Run-time errors: the numbered error codes, their message texts, and
// raise_error, the one way a failing operation leaves. raise_error throws a
// KlavError carrying the code and the place it was raised at; the read trap
// of the line loop and the fatal report at the top are the only catchers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klav {

// The codes the program raises.
enum ErrorCode : int {
  ILLEGAL_FUNCTION_CALL = 5,
  OVERFLOW_ERROR = 6,
  OUT_OF_MEMORY = 7,
  OUT_OF_STRING_SPACE = 14,
  DEVICE_TIMEOUT = 24,
  DEVICE_FAULT = 25,
  OUT_OF_PAPER = 27,
  BAD_FILE_NAME_OR_NUMBER = 52,
  FILE_NOT_FOUND = 53,
  BAD_FILE_MODE = 54,
  FILE_ALREADY_OPEN = 55,
  DEVICE_IO_ERROR = 57,
  DISK_FULL = 61,
  INPUT_PAST_END = 62,
  BAD_FILE_NAME = 64,
  TOO_MANY_FILES = 67,
  DEVICE_UNAVAILABLE = 68,
  PERMISSION_DENIED = 70,
  DISK_NOT_READY = 71,
  DISK_MEDIA_ERROR = 72,
  PATH_FILE_ACCESS_ERROR = 75,
  PATH_NOT_FOUND = 76,
};

// Identifies where an error was raised: stable from run to run, shown in
// the report as "SSSS:OOOO".
struct ErrorSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // From a source file's name and a line of it.
  static ErrorSite from(const char* file, int line);
  std::string text() const;  // four upper-case hex digits, ':', four more
};

struct KlavError {
  int code;
  ErrorSite site;
  bool trappable = true;  // the read trap may take it
};

// The message of a code, or "Unprintable error" for one without text.
std::string_view error_message(int code);

// The place of the call is taken where raise_error is called.
[[noreturn]] void raise_error(int code, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// The failure of a write-out, which the read trap never takes: one made
// beside the run may be found to have failed during a later read, but it
// belongs to the print that made it.
[[noreturn]] void raise_write_error(int code, const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace klav
