/*
 * Joins the host's argument words into one raw tail and cuts such a tail into arguments.
 * split_arguments normalises the tail twice, upper-cased and as typed, and runs one scanner over
 * both copies, so slot n of either array holds the same argument. The scanner appends to the
 * slots, so leftover text in them would end up in front of the new argument.
 */
#include "control/command_tail.h"

namespace klav {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

template <typename Slots, typename AtCharacter>
std::int16_t scan_arguments(std::string_view tail, std::int16_t max_arguments, Slots& slots,
                            AtCharacter&& at_character) {
  std::int16_t count = 0;
  bool in_argument = false;
  char open_quote = 0;
  const std::size_t n = tail.size();
  for (std::size_t p = 0; p < n; ++p) {
    at_character();
    const char c = tail[p];
    if (open_quote != 0) {
      if (c != open_quote) {
        // The pair is consumed in one pass of the loop, so at_character runs once for it.
        slots[count] += c;
      } else if (p + 1 < n && tail[p + 1] == open_quote) {
        slots[count] += c;
        ++p;
      } else {
        open_quote = 0;
      }
    } else if (!is_separator(c)) {
      if (!in_argument) {
        // Tested only where a further argument would begin, which keeps count, the slot index,
        // within max_arguments.
        if (count == max_arguments) break;
        // Counted before any character is stored, so '' is an argument with an empty slot.
        ++count;
        in_argument = true;
      }
      if (is_quote(c)) {
        open_quote = c;
      } else {
        slots[count] += c;
      }
    } else {
      in_argument = false;
    }
  }
  return count;
}

}  // namespace

std::string rebuild_command_tail(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& word : words) {
    if (!tail.empty() || &word != &words.front()) tail += ' ';
    // Commas and apostrophes do not cause quoting: the single word in.txt,out.txt still splits
    // into two arguments.
    if (!word.empty() && word.find_first_of(" \t") == std::string::npos) {
      tail += word;
      continue;
    }
    tail += '"';
    for (char c : word) {
      if (c == '"') tail += '"';
      tail += c;
    }
    tail += '"';
  }
  return tail;
}

std::string read_command_tail(std::string_view raw_tail, bool upper_case) {
  std::size_t start = 0;
  while (start < raw_tail.size() && raw_tail[start] == ' ') ++start;
  std::string tail;
  for (std::size_t p = start; p < raw_tail.size(); ++p) {
    char c = raw_tail[p];
    if (c == '\r' || c == '\0') break;
    if (upper_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    tail += c;
  }
  return tail;
}

std::int16_t split_arguments(ArgumentTable& table, std::int16_t max_arguments, std::string_view raw_tail,
                             const std::function<void()>& at_each_character) {
  const std::int16_t count = scan_arguments(read_command_tail(raw_tail), max_arguments, table.slots, [&] {
    if (at_each_character) at_each_character();
  });
  // Case plays no part in where arguments begin and end, so the same scan
  // over the tail as typed gives each argument's spelling.
  scan_arguments(read_command_tail(raw_tail, false), max_arguments, table.typed, [] {});
  return count;
}

}  // namespace klav
