// Small checks shared by the tests: the code an operation raised, whether
// a console stream ends in the fatal error report of a message, and the
// console texts of the start of a run and of the key prompt.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "console/console.h"
#include "termination/error.h"

namespace klav::testing {

// Progress lines of random items for the consoles' tests: seven items of
// random bytes from 0x20 to 0x7E, each 0 to 11 bytes long as taken, so that
// a line of them never passes column 77; four of them are the fixed texts.
class RandomProgress {
 public:
  template <class Random>
  explicit RandomProgress(Random& random) {
    for (auto& item : storage_) {
      for (char& c : item) c = static_cast<char>(0x20 + random() % 95);
    }
    texts = ProgressTexts{item(0, random), item(1, random), item(2, random), item(3, random)};
  }
  template <class Random>
  ProgressLine line(Random& random) {
    const ShortItem number = item(4, random);
    const ShortItem read = item(5, random);
    return ProgressLine{number, read, item(6, random)};
  }
  ProgressTexts texts;

 private:
  template <class Random>
  ShortItem item(int which, Random& random) {
    return ShortItem(storage_[which], static_cast<std::size_t>(random() % 12));
  }
  char storage_[7][2 * SHORT_ITEM];
};

// Prints a progress line item by item, as the print rules do, on console or
// on a screen.
template <class Target>
void print_item_by_item(Target& target, const ProgressTexts& texts, const ProgressLine& line) {
  for_each_progress_item(texts, line, [&target](const ShortItem& item) { target.print_item(item.text()); });
}

// The code the operation raised, 0 when it raised none.
inline int code_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const KlavError& error) {
    return error.code;
  }
  return 0;
}

// The report line of message at the very end of out, whatever the address.
inline ::testing::AssertionResult ends_with_report(const std::string& out, const std::string& message) {
  const std::regex report("\r\n" + message +
                          " in line 0 of module KLAV     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  if (std::regex_search(out, report)) return ::testing::AssertionSuccess();
  const std::string tail = out.size() > 300 ? "..." + out.substr(out.size() - 300) : out;
  return ::testing::AssertionFailure() << "no report of \"" << message << "\" at the end of "
                                       << ::testing::PrintToString(tail);
}

// What a terminal of unbounded width keeps of bytes sent to it: each line
// as it stands after CR, erase to its end (CSI K, or CSI J for all below)
// and overwriting, the lines joined by CR LF.
inline std::string terminal_text(const std::string& bytes) {
  std::string text;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      text += line + "\r\n";
      line.clear();
      column = 0;
    } else if (c == '\x1B' && (bytes.compare(i, 3, "\x1B[K") == 0 || bytes.compare(i, 3, "\x1B[J") == 0)) {
      // Nothing stands below the line in progress: both erase the rest of it.
      line.resize(column);
      i += 2;
    } else if (c == '\x1B' && (bytes.compare(i, 5, "\x1B[?7l") == 0 || bytes.compare(i, 5, "\x1B[?7h") == 0)) {
      i += 4;  // no wrap, wrap again: a line here never wraps
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  return text + line;
}

// The character of the UTF-8 sequence of 1 to 3 bytes at i, i moved past it.
inline char32_t next_utf8(const std::string& bytes, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(bytes[i]);
  char32_t code = c;
  int extra = 0;
  if (c >= 0xE0) {
    code = c & 0x0F;
    extra = 2;
  } else if (c >= 0xC0) {
    code = c & 0x1F;
    extra = 1;
  }
  for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
  i += 1 + extra;
  return code;
}

inline const std::string KEY_PROMPT = "\r\nHit any key to return to system\r\n";

inline const std::string BANNER =
    "KLAV - Endblankfeger\r\nCuts trailing blanks from every line of a text file\r\n";

// The banner, an empty line and the announcement of the two names.
inline std::string announcement(const std::string& in, const std::string& out) {
  return BANNER + "\r\nProcessing " + in + " into " + out + "......\r\n";
}

}  // namespace klav::testing
