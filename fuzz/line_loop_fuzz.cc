// A whole run against a model of what it must leave: the output file (each
// line without its trailing blanks, with CR LF) and the console stream (the
// progress items of every line under the fit rule). The input is the
// fuzzer's bytes repeated, delivered in blocks of a chosen size, so that
// lines meet the ends of the input and output buffers in every way. Each
// input runs on every scan path the processor has: their lanes differ.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/program.h"
#include "files/line_scan.h"
#include "line_model.h"
#include "fake_platform.h"

namespace {

struct ModelConsole {
  std::string out;
  int column = 1;
  void print(const std::string& item) {
    if (item.size() > static_cast<std::size_t>(81 - column) && column != 1) {
      out += "\r\n";
      column = 1;
    }
    out += item;
    column += static_cast<int>(item.size());
  }
};

std::string form(std::size_t value) { return " " + std::to_string(value) + " "; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t block = bytes[0] < 64 ? 0 : 1 + bytes[0] * 3;
  const std::size_t repeats = 1 + bytes[1] % 48;
  const std::string piece(reinterpret_cast<const char*>(bytes) + 2, size - 2);
  std::string data;
  for (std::size_t i = 0; i < repeats; ++i) data += piece;
  const std::vector<std::string> lines = klav_model::lines_of(data);
  // Lines beyond the reader's limit go to the recovery, which this model
  // leaves to the tests.
  for (const std::string& line : lines) {
    if (line.size() > 30000) return 0;
  }

  std::string expected_file;
  ModelConsole console;
  console.out = "KLAV - Endblankfeger\r\nCuts trailing blanks from every line of a text file\r\n"
                "\r\nProcessing IN.TXT into OUT.TXT......\r\n";
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::size_t written = line.find_last_not_of(' ') == std::string::npos ? 0 : line.find_last_not_of(' ') + 1;
    expected_file += line.substr(0, written) + "\r\n";
    for (const std::string& item : {std::string("Processing line"), form(n + 1), std::string("with length"),
                                    form(line.size()), std::string("into length"), form(written),
                                    std::string(10, ' ')}) {
      console.print(item);
    }
  }
  console.out += "\r\nEnd of program\r\n";

  for (const klav::ScanPath path :
       {klav::ScanPath::plain, klav::ScanPath::sse2, klav::ScanPath::avx2, klav::ScanPath::avx512}) {
    if (!klav::scan_path_available(path)) continue;
    klav::choose_scan_path(path);
    klav::FakePlatform platform;
    platform.words = {"IN.TXT", "OUT.TXT"};
    platform.add_file("/work/IN.TXT", data).max_read = block;
    int code = -1;
    try {
      klav::run_program(platform);
    } catch (const klav::FakeExit& exit) {
      code = exit.code;
    }
    if (code != 0) std::abort();
    if (platform.file("/work/OUT.TXT").data != expected_file) std::abort();
    if (platform.standard_output != console.out) std::abort();
  }
  return 0;
}
