// The manual page says what the program does, in the program's own words:
// every message, the marker, the fixed texts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "control/driver.h"
#include "filter/recovery.h"
#include "termination/error.h"

namespace klav {
namespace {

// The page's text with its escapes turned into what they show, in UTF-8,
// and the program's code page 437 texts the same way.
std::string shown(std::string text) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\-", "-"}, {"\\(+-", "\u00B1"}, {"\\(Fo", "\u00AB"}, {"\\(Fc", "\u00BB"}, {"\\(dq", "\""},
      {"\\e", "\\"}, {"\\&", ""}, {"\xF1", "\u00B1"}, {"\xAE", "\u00AB"}, {"\xAF", "\u00BB"},
  };
  for (const auto& [from, to] : escapes) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

std::string manual() {
  std::ifstream in(std::string(KLAV_SOURCE_DIR) + "/doc/klav.1");
  return shown(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST(Manual, HoldsEveryMessageWithItsCode) {
  const std::string page = manual();
  ASSERT_FALSE(page.empty());
  for (int code = 1; code <= 255; ++code) {
    const std::string message(error_message(code));
    if (message == "Unprintable error") continue;
    EXPECT_NE(page.find(std::to_string(code) + " " + message + "\n"), std::string::npos) << code << " " << message;
  }
  EXPECT_NE(page.find("Unprintable error"), std::string::npos);
}

TEST(Manual, HoldsTheProgramsOwnTexts) {
  const std::string page = manual();
  std::string marker = shown(std::string(LOST_PART_MARKER));
  // The page shows the marker without its closing blank.
  marker.pop_back();
  for (const std::string& text : {marker, shown(SYNTAX_MESSAGE), std::string("End of program"),
                                  std::string("Hit any key to return to system"), std::string("*Break*"),
                                  std::string(" in line 0 of module KLAV     at address ")}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  for (const char* device : {"KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT3:", "PIPE:"}) {
    EXPECT_NE(page.find(device), std::string::npos) << device;
  }
}

// roff takes a double quote in a macro line as the grouping of words, and
// drops it: a quote the user is to type must be written \(dq.
TEST(Manual, ExamplesShowTheirQuotes) {
  std::ifstream in(std::string(KLAV_SOURCE_DIR) + "/doc/klav.1");
  const std::string page(std::istreambuf_iterator<char>(in), {});
  const std::size_t examples = page.find(".SH EXAMPLES");
  ASSERT_NE(examples, std::string::npos);
  const std::string section = page.substr(examples, page.find(".SH", examples + 1) - examples);
  EXPECT_NE(section.find("\\(dq"), std::string::npos);
  std::size_t at = 0;
  for (std::size_t end; (end = section.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = section.substr(at, end - at);
    if (line.starts_with(".B ")) {
      EXPECT_EQ(line.find('"'), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace klav
