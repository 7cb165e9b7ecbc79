// Where a POSIX host keeps the devices the program knows by their
// four-letter names: the process's terminal, the first two serial ports,
// the parallel printer ports. The in-memory platform of the tests plays
// such a host and takes them too.
#pragma once

#include <string>
#include <string_view>

namespace klav {

inline std::string posix_device_path(std::string_view device) {
  static constexpr std::string_view PATHS[][2] = {{"KYBD", "/dev/tty"},  {"COM1", "/dev/ttyS0"},
                                                  {"COM2", "/dev/ttyS1"}, {"LPT1", "/dev/lp0"},
                                                  {"LPT2", "/dev/lp1"},   {"LPT3", "/dev/lp2"}};
  for (const auto& entry : PATHS) {
    if (entry[0] == device) return std::string(entry[1]);
  }
  return std::string();
}

}  // namespace klav
