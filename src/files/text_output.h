// The write side of a text file: what the record of a file opened for
// output ("O") keeps between writes. The open makes it (text_file.cc); only
// FileTable's write operations (text_output.cc) change it: append,
// append_line, the fast lane's free_output and commit_output, the
// write-out of a full buffer, settle_writes, and the close's last
// write-out.
//
// The buffer holds `waiting` bytes from bytes(), not yet handed to the
// system. A device that takes a byte a call has a block of one byte, so
// that every byte is written out at once; every other file is written in
// blocks of DISK_WRITE_BLOCK. A regular file has a second buffer of the
// same layout, `beside_buffer`: a full block may be handed to the platform
// to be written beside the run, the two buffers swap, and the run fills the
// other while the write goes on (the platform has one such write at a time;
// the table knows whose).
#pragma once

#include <cstddef>

#include "files/transfer_buffer.h"

namespace klav {

// The order of the fields is chosen for the hot paths (file_record.h).
struct OutputState {
  // A failed write-out is not tried again, and what follows it never
  // reaches the file; a failing close is then not reported a second time.
  bool write_failed = false;
  // A regular file that was there before keeps its old contents until the
  // first write-out, which cuts them away first.
  bool truncate_pending = false;
  TransferBuffer buffer;
  std::size_t block = 1;  // bytes the buffer takes before it is written out
  // The block written beside the run (a regular file only: empty otherwise).
  TransferBuffer beside_buffer;
  bool writing_beside = false;  // a write of it is under way
  std::size_t beside_size = 0;  // the bytes of that write
  std::size_t waiting = 0;      // the bytes from bytes() not yet written out

  // The buffer's bytes begin after its slack: nothing is ever carried in
  // front of a block that is written.
  char* bytes() { return buffer.data() + TRANSFER_SLACK; }
  // A block of size bytes; beside: with the second buffer.
  void allocate(std::size_t size, bool beside) {
    block = size;
    buffer.allocate(TRANSFER_SLACK, size);
    if (beside) beside_buffer.allocate(TRANSFER_SLACK, size);
  }
};

}  // namespace klav
