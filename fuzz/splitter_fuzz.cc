// The command-tail splitter against its rules, written out step by step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/command_tail.h"

namespace {

struct Split {
  std::string slots[klav::ARGUMENT_SLOTS + 1];
  int count = 0;
};

// Blanks in front dropped, the tail ends at CR or NUL, a to z upper-cased;
// then the scan with its four cases.
Split rules(const std::string& raw, int max_arguments) {
  std::size_t start = raw.find_first_not_of(' ');
  std::string tail;
  for (std::size_t i = start == std::string::npos ? raw.size() : start; i < raw.size(); ++i) {
    if (raw[i] == '\r' || raw[i] == '\0') break;
    tail += raw[i] >= 'a' && raw[i] <= 'z' ? static_cast<char>(raw[i] - 32) : raw[i];
  }
  Split split;
  bool in_argument = false;
  char open_quote = 0;
  const std::size_t n = tail.size();
  for (std::size_t p = 0; p < n; ++p) {
    const char c = tail[p];
    const bool separator = c == ' ' || c == '\t' || c == ',';
    if (open_quote && c == open_quote) {
      if (p + 1 < n && tail[p + 1] == open_quote) {
        split.slots[split.count] += c;
        ++p;
      } else {
        open_quote = 0;
      }
    } else if (open_quote) {
      split.slots[split.count] += c;
    } else if (!separator) {
      if (!in_argument) {
        if (split.count == max_arguments) break;
        ++split.count;
        in_argument = true;
      }
      if (c == '\'' || c == '"') {
        open_quote = c;
      } else {
        split.slots[split.count] += c;
      }
    } else {
      in_argument = false;
    }
  }
  return split;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const int max_arguments = bytes[0] % (klav::ARGUMENT_SLOTS + 1);
  const std::string raw(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  klav::ArgumentTable table;
  std::size_t examined = 0;
  const std::int16_t count =
      klav::split_arguments(table, static_cast<std::int16_t>(max_arguments), raw, [&] { ++examined; });
  const Split expected = rules(raw, max_arguments);
  if (count != expected.count || examined > raw.size()) std::abort();
  for (int slot = 1; slot <= klav::ARGUMENT_SLOTS; ++slot) {
    if (table.slots[slot] != expected.slots[slot]) std::abort();
    // The spelling as typed differs from the slot in the case of a to z only.
    if (table.typed[slot].size() != table.slots[slot].size()) std::abort();
  }
  return 0;
}
