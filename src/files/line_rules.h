// The line rules of a line that lies whole in a buffer, in one place for
// the line reader and for the fast lane of the line loop: where its line
// end is and what it takes, whether the working space lets it be read, the
// line end written behind it, and the working space as the line buffer
// takes it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/working_space.h"

namespace klav {

inline constexpr std::size_t MAX_LINE = 32766;
inline constexpr std::size_t GATHER_BLOCK = 255;

// Whether a line of length bytes that lies whole in the buffer is read
// without a fault when the working space has free bytes beside the line
// buffer's contents: the join at the line end asks the most of all the
// read's joins, so when it passes, every join before it passes too.
inline bool whole_line_fits(std::size_t length, std::size_t free) {
  // A line shorter than a block makes one join, of its own length.
  if (length < GATHER_BLOCK) return length <= free;
  return length <= MAX_LINE && length / GATHER_BLOCK * GATHER_BLOCK + length <= free;
}

// Whether every line that lies whole in a buffer passes whole_line_fits,
// whatever the line buffer holds: space has room for the longest line
// buffer beside the longest line's joins. A fast path may then leave the
// question out line by line.
inline bool every_whole_line_fits(std::size_t space) {
  return space >= MAX_LINE && whole_line_fits(MAX_LINE, space - MAX_LINE);
}

// Whether the line ends whole at stop, the first line byte found in a disk
// file's buffer [.., end): a CR with the byte after it in the buffer too.
inline bool ends_whole_line(const char* stop, const char* end) { return end - stop >= 2 && *stop == '\r'; }

// Where the next line starts behind the CR at stop of such a line: an LF
// right after the CR belongs to the line end.
inline const char* after_line_end(const char* stop) { return stop + (stop[1] == '\n' ? 2 : 1); }

// Writes CR LF at to; the next byte goes where it returns.
inline char* put_line_end(char* to) {
  // One store of a constant, as the bytes lie in memory.
  constexpr auto CR_LF = std::bit_cast<std::uint16_t>(std::array<char, 2>{'\r', '\n'});
  std::memcpy(to, &CR_LF, 2);
  return to + 2;
}

// The line buffer goes from held bytes to a line of length bytes: the
// working space releases the one and holds the other.
inline void account_line(WorkingSpace& space, std::size_t held, std::size_t length) {
  space.release(held);
  space.hold(length);
}

}  // namespace klav
