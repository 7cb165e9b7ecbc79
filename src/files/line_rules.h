// The line rules, in one place for the line reader, the scans and the fast
// lane of the line loop: the bytes with a meaning and what each does, the
// cut of a line's trailing blanks; and, for a line that lies whole in a
// buffer, where its line end is and what it takes, whether the working
// space lets it be read, the line end written behind it, and the working
// space as the line buffer takes it. Every scan variant takes its bytes
// from here; where a vector constant must equal one of them, a
// static_assert beside it says so.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/working_space.h"

namespace klav {

// The bytes with a meaning. A CR ends a line, and an LF right after it
// belongs to the line end; an LF anywhere else stays in the text; NUL is
// dropped; on a disk file END_OF_DATA ends the data. Of every byte only the
// blank is cut, and only at a line's end.
inline constexpr char BLANK = ' ';
inline constexpr char CR = '\r';
inline constexpr char LF = '\n';
inline constexpr char NUL = '\0';
inline constexpr char END_OF_DATA = 0x1A;

// Whether c is a byte the line rules must look at in a line: CR, LF, NUL
// and eof_byte (END_OF_DATA on a disk file; elsewhere CR stands in for it).
constexpr bool is_line_byte(unsigned char c, unsigned char eof_byte) {
  return c == CR || c == LF || c == NUL || c == eof_byte;
}

// Whether the cut at a line's end takes c: the blank, and no other byte
// (tabs and all others stay).
constexpr bool is_cut(char c) { return c == BLANK; }

// The bytes the cut takes off the end of text: every path that cuts a line
// calls this or is checked against it.
constexpr std::size_t trailing_blanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_cut(text[end - 1])) --end;
  return text.size() - end;
}

inline constexpr std::size_t MAX_LINE = 32766;
inline constexpr std::size_t GATHER_CHUNK = 255;

// Whether a line of length bytes that lies whole in the buffer is read
// without a fault when the working space has free bytes beside the line
// buffer's contents: the join at the line end asks the most of all the
// read's joins, so when it passes, every join before it passes too.
inline bool whole_line_fits(std::size_t length, std::size_t free) {
  // A line shorter than a gather chunk makes one join, of its own length.
  if (length < GATHER_CHUNK) return length <= free;
  return length <= MAX_LINE && length / GATHER_CHUNK * GATHER_CHUNK + length <= free;
}

// Whether every line that lies whole in a buffer passes whole_line_fits,
// whatever the line buffer holds: space is enough for the longest line
// buffer beside the longest line's joins. A fast path may then leave the
// question out line by line.
inline bool every_whole_line_fits(std::size_t space) {
  return space >= MAX_LINE && whole_line_fits(MAX_LINE, space - MAX_LINE);
}

// Whether the line ends whole at stop, the first line byte found in a disk
// file's buffer [.., end): a CR with the byte after it in the buffer too.
inline bool ends_whole_line(const char* stop, const char* end) { return end - stop >= 2 && *stop == CR; }

// Where the next line starts behind the CR at stop of such a line: an LF
// right after the CR belongs to the line end.
inline const char* after_line_end(const char* stop) { return stop + (stop[1] == LF ? 2 : 1); }

// Writes CR LF at to; the next byte goes where it returns.
inline char* put_line_end(char* to) {
  // One store of a constant, as the bytes lie in memory.
  constexpr auto CR_LF = std::bit_cast<std::uint16_t>(std::array<char, 2>{CR, LF});
  std::memcpy(to, &CR_LF, 2);
  return to + 2;
}

// The line buffer goes from buffered bytes to a line of length bytes: the
// working space releases the one and claims the other.
inline void account_line(WorkingSpace& space, std::size_t buffered, std::size_t length) {
  space.release(buffered);
  space.claim(length);
}

}  // namespace klav
