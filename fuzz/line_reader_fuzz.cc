// The line reader against a small model of the line rules, on any bytes
// delivered in blocks of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "termination/error.h"
#include "textio/fake_platform.h"
#include "textio/text_file.h"

namespace {

// The rules byte by byte: CR ends a line and takes an LF after it; LF, and
// LF or CR right after an LF, stay in the text; NUL is dropped; 0x1A ends
// the data.
std::vector<std::string> model(const std::string& data) {
  const std::size_t end = std::min(data.find('\x1A'), data.size());
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < end) {
    std::string text;
    bool after_lf = false;
    while (i < end) {
      const char c = data[i++];
      if (c == '\0') continue;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 30000) return 0;
  const std::size_t block = 1 + bytes[0] % 9;
  const std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  klav::FakePlatform platform;
  platform.add_file("/work/IN.TXT", data).max_read = bytes[0] >= 128 ? 0 : block;
  klav::WorkingSpace space;
  klav::FileTable files(platform, space);
  files.open_file("I", 1, "IN.TXT");
  std::vector<std::string> lines;
  std::string line;
  while (!files.at_end_of_file(1)) {
    files.read_line(1, line);
    lines.push_back(line);
  }
  if (lines != model(data)) std::abort();
  return 0;
}
