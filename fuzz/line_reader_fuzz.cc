// The line reader against a small model of the line rules, on any bytes
// delivered in blocks of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_model.h"
#include "termination/error.h"
#include "fake_platform.h"
#include "files/text_file.h"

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
  if (lines != klav_model::lines_of(data)) std::abort();
  return 0;
}
