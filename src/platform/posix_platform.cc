#include "platform/posix_platform.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/posix_internal.h"

namespace klav {

// The signals are caught from here on, before anything of the terminal is
// touched; those that come before the run listens wait for catch_signals.
PosixPlatform::PosixPlatform(int argc, char** argv)
    : words_(argv + std::min(argc, 1), argv + argc),
      reads_(read_transfer),
      writes_(write_transfer),
      stdout_writes_(stdout_transfer) {
  open_closed_streams();
  catch_signals_from_start();
}

PosixPlatform::~PosixPlatform() = default;

std::vector<std::string> PosixPlatform::command_words() { return words_; }

std::uint64_t PosixPlatform::milliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::string PosixPlatform::environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string PosixPlatform::character_set() {
  // Only asked: the program itself keeps the C locale.
  const char* found = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = found ? found : "C";
  std::setlocale(LC_CTYPE, "");
  std::string set = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, saved.c_str());
  return set;
}

}  // namespace klav
