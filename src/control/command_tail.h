// The command tail and its split into arguments. The host hands over the
// command line as words; rebuild_command_tail joins them into the raw tail
// the splitter is defined on. read_command_tail normalises it (blanks in
// front dropped, the text ends before a CR or NUL, a to z upper-cased).
// split_arguments cuts it at blanks, tabs and commas outside quotes;
// apostrophes and double quotes open sections in which a doubled quote
// character stands for one. It never fails: a missing argument is an empty
// slot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klav {

inline constexpr int ARGUMENT_SLOTS = 15;
inline constexpr int MAX_ARGUMENTS = 2;

// Slots 1 to ARGUMENT_SLOTS (index 0 unused), each upper-cased, and beside
// each the same argument as the user typed it.
struct ArgumentTable {
  std::array<std::string, ARGUMENT_SLOTS + 1> slots;
  std::array<std::string, ARGUMENT_SLOTS + 1> typed;
};

// Words joined with single blanks; a word holding a blank or a tab, or an
// empty one, goes in double quotes with its double quotes doubled.
std::string rebuild_command_tail(const std::vector<std::string>& words);

std::string read_command_tail(std::string_view raw_tail, bool upper_case = true);

// max_arguments: 0 to ARGUMENT_SLOTS; the slots it may write must be empty.
// at_each_character runs once for every character the scan examines.
// Returns the number of arguments found.
std::int16_t split_arguments(ArgumentTable& table, std::int16_t max_arguments, std::string_view raw_tail,
                             const std::function<void()>& at_each_character = {});

}  // namespace klav
