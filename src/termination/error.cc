/*
 * Maps error codes to message texts and throws errors that carry the place in the source where
 * they were raised. Both raise functions pass file and line through ErrorSite::from, which reduces
 * them to two 16-bit numbers; text() prints these in hex.
 */
#include "termination/error.h"

#include <cstring>

namespace klav {

namespace {

struct MessageEntry {
  int code;
  std::string_view text;
};

constexpr MessageEntry kMessages[] = {
    {ILLEGAL_FUNCTION_CALL, "Illegal function call"},
    {OVERFLOW_ERROR, "Overflow"},
    {OUT_OF_MEMORY, "Out of memory"},
    {OUT_OF_STRING_SPACE, "Out of string space"},
    {DEVICE_TIMEOUT, "Device timeout"},
    {DEVICE_FAULT, "Device fault"},
    {OUT_OF_PAPER, "Out of paper"},
    {BAD_FILE_NAME_OR_NUMBER, "Bad file name or number"},
    {FILE_NOT_FOUND, "File not found"},
    {BAD_FILE_MODE, "Bad file mode"},
    {FILE_ALREADY_OPEN, "File already open"},
    {DEVICE_IO_ERROR, "Device I/O error"},
    {DISK_FULL, "Disk full"},
    {INPUT_PAST_END, "Input past end of file"},
    {BAD_FILE_NAME, "Bad file name"},
    {TOO_MANY_FILES, "Too many files"},
    {DEVICE_UNAVAILABLE, "Device unavailable"},
    {PERMISSION_DENIED, "Permission denied"},
    {DISK_NOT_READY, "Disk not ready"},
    {DISK_MEDIA_ERROR, "Disk-media error"},
    {PATH_FILE_ACCESS_ERROR, "Path/File access error"},
    {PATH_NOT_FOUND, "Path not found"},
};

}  // namespace

// Scans the table in order; a code without an entry gets the fallback text. The texts are
// literals, so the view stays valid.
std::string_view error_message(int code) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.code == code) return entry.text;
  }
  return "Unprintable error";
}

ErrorSite ErrorSite::from(const char* file, int line) {
  // The segment names the source file (by its base name, so the build
  // directory does not matter), the offset its line.
  const char* path = file;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  // 32-bit FNV-1a over the base name.
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p; ++p) {
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  // Folds the hash's upper half into the lower, so all 32 bits count. The line keeps its low 16
  // bits: 65537 becomes 1.
  return ErrorSite{static_cast<std::uint16_t>(hash ^ (hash >> 16)),
                   static_cast<std::uint16_t>(line)};
}

std::string ErrorSite::text() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The loop overwrites all but the middle colon; an offset of 300 (0x012C) ends the text with
  // "012C".
  std::string out(9, ':');
  for (int i = 0; i < 4; ++i) {
    out[i] = kHex[(segment >> (12 - 4 * i)) & 0xF];
    out[5 + i] = kHex[(offset >> (12 - 4 * i)) & 0xF];
  }
  return out;
}

void raise_error(int code, const char* file, int line) { throw KlavError{code, ErrorSite::from(file, line)}; }

// Differs from raise_error only in the false it passes as a third value.
void raise_write_error(int code, const char* file, int line) {
  throw KlavError{code, ErrorSite::from(file, line), false};
}

}  // namespace klav
