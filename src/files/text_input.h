// The read side of a text file: what the record of a file opened for input
// ("I") keeps between reads. The open makes it (text_file.cc); only
// FileTable's read operations (text_input.cc) change it: at_end_of_file,
// read_line, consumed, and the fast lane's buffered_input, take_input and
// carry_and_refill, with the refill and the read ahead under them.
//
// The buffer holds `fill` bytes from bytes(); those before `position` are
// taken, and `base` counts the bytes of the file before bytes(), so that
// base + position is what the run has consumed of the file. A character
// device is read a byte a call, anything else a block of DISK_READ_BLOCK. A
// regular file has a carry area of CARRIED bytes in front of its block, and
// its next block is read ahead into a second buffer of the same layout
// while the run works on this one. When the run reaches the end of the
// block the two swap: the bytes of a line that the block's end cut are
// copied in front of the new block, which is what the carry area is for,
// and bytes() moves back by them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/line_rules.h"
#include "files/transfer_buffer.h"
#include "platform/platform.h"

namespace klav {

// The carry area in front of a block read ahead: the most of a line, with
// its CR and LF, that the end of a block can cut. Also the most bytes the
// fast lane may leave untaken when it asks for the next block.
inline constexpr std::size_t CARRIED = MAX_LINE + 2;

struct InputState {
  // False once the data has ended: a read gave no bytes, or a disk file
  // came to 0x1A, which stays untaken.
  bool data_left = true;
  // The console's own terminal: Enter ends a line at once, without waiting
  // for a byte that may follow the CR.
  bool console_terminal = false;
  TransferBuffer buffer;
  std::size_t block = 1;            // bytes one read asks for
  std::size_t start = TRANSFER_SLACK;  // where bytes() begins in the buffer
  // The block read ahead (a regular file only: empty otherwise).
  TransferBuffer ahead;
  bool reading_ahead = false;   // a read into ahead was started, its block not yet taken
  bool ahead_finished = false;  // and the platform's result is in ahead_result
  IoResult ahead_result;
  std::size_t fill = 0;       // the valid bytes from bytes()
  std::size_t position = 0;   // the next byte to take
  std::uint64_t base = 0;     // the file's bytes before bytes()

  char* bytes() { return buffer.data() + start; }
  const char* bytes() const { return buffer.data() + start; }
  // A block of size bytes; read_ahead: with the carry area and the second
  // buffer.
  void allocate(std::size_t size, bool read_ahead) {
    block = size;
    start = TRANSFER_SLACK + (read_ahead ? CARRIED : 0);
    buffer.allocate(start, size);
    if (read_ahead) ahead.allocate(start, size);
  }
};

}  // namespace klav
