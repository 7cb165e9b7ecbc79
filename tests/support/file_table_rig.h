// A file table of its own for the tests of its three parts (the table,
// the read side, the write side): a fresh in-memory file system, a working
// space and the table over them, with the input IN.TXT as file 1 and the
// output OUT.TXT as file 2.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "files/text_file.h"
#include "files/working_space.h"

namespace klav::testing {

struct FileTableRig {
  explicit FileTableRig(std::size_t space_size = DEFAULT_WORKING_SPACE) : space(space_size) {}
  FakePlatform platform;
  WorkingSpace space;
  FileTable files{platform, space};

  FakeFile& input(const std::string& data) { return platform.add_file("/work/IN.TXT", data); }
  void open_input() { files.open_file("I", 1, "IN.TXT"); }
  void open_output() { files.open_file("O", 2, "OUT.TXT"); }
  std::vector<std::string> read_all() {
    std::vector<std::string> lines;
    std::string line;
    while (!files.at_end_of_file(1)) {
      files.read_line(1, line);
      lines.push_back(line);
    }
    return lines;
  }
  std::string output() { return platform.file("/work/OUT.TXT").data; }
};

}  // namespace klav::testing
