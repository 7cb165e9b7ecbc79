// The manual page says what the program does, in the program's own words:
// every message, the marker, the fixed texts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/command_tail.h"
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

// The names klav takes from the words the shell hands over.
std::vector<std::string> names_of(const std::vector<std::string>& words) {
  ArgumentTable table;
  const int count = split_arguments(table, MAX_ARGUMENTS, rebuild_command_tail(words));
  return std::vector<std::string>(table.slots.begin() + 1, table.slots.begin() + 1 + count);
}

// The words a shell makes of a command line of the page: blanks separate
// them, apostrophes and double quotes group them.
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '"' || c == '\'') {
        quote = c;
      } else {
        word += c;
      }
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// What the page says one word of the shell becomes is what the splitter
// makes of it: the characters it names as separators inside one word, and
// its examples that name one file or two.
TEST(Manual, SaysWhatOneWordOfTheCommandLineBecomes) {
  std::string page = manual();
  for (char& c : page) {
    if (c == '\n') c = ' ';
  }
  const std::string before = "Within one word, klav takes ";
  const std::size_t from = page.find(before);
  ASSERT_NE(from, std::string::npos);
  const std::size_t start = from + before.size();
  std::string listed = page.substr(start, page.find(" as separators", start) - start);
  for (const auto& [word, separator] : {std::pair<std::string, char>{"blanks", ' '}, {"tabs", '\t'}, {"commas", ','}}) {
    const std::size_t at = listed.find(word);
    const bool named = at != std::string::npos;
    if (named) listed.erase(at, word.size());
    const bool splits = names_of({"in.txt" + std::string(1, separator) + "out.txt"}).size() == 2;
    EXPECT_EQ(named, splits) << word;
  }
  EXPECT_EQ(listed.find_first_not_of(" ,and"), std::string::npos) << "not a separator the test knows: " << listed;

  std::ifstream in(std::string(KLAV_SOURCE_DIR) + "/doc/klav.1");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(shown(line));
  int examples = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].starts_with(".B klav ")) continue;
    const std::vector<std::string> words = shell_words(lines[i].substr(8));
    const std::vector<std::string> names = names_of(words);
    if (lines[i + 1].starts_with("names two files")) {
      ++examples;
      EXPECT_EQ(names.size(), 2u) << lines[i];
    } else if (lines[i + 1].starts_with("names one file, ")) {
      ++examples;
      ASSERT_EQ(names.size(), 1u) << lines[i];
      EXPECT_TRUE(lines[i + 1].starts_with("names one file, " + names[0] + ",")) << lines[i] << " " << names[0];
    }
  }
  // One of each, a blank inside a word among them.
  EXPECT_GE(examples, 2);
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
