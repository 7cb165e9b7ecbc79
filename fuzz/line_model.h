// A small model of the line rules, byte by byte, for the fuzz targets to
// hold the program against.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace klav_model {

// The rules byte by byte: CR ends a line and takes an LF after it; LF, and
// LF or CR right after an LF, stay in the text; NUL is dropped, and a CR
// after LF NUL ends the line; 0x1A ends the data.
inline std::vector<std::string> lines_of(const std::string& data) {
  const std::size_t end = std::min(data.find('\x1A'), data.size());
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < end) {
    std::string text;
    bool after_lf = false;
    while (i < end) {
      const char c = data[i++];
      if (c == '\0') {
        after_lf = false;
        continue;
      }
      if (after_lf && (c == '\n' || c == '\r')) {
        text += c;
        after_lf = c == '\n';
        continue;
      }
      after_lf = false;
      if (c == '\r') {
        if (i < end && data[i] == '\n') ++i;
        break;
      }
      if (c == '\n') after_lf = true;
      text += c;
    }
    lines.push_back(text);
  }
  return lines;
}

}  // namespace klav_model
