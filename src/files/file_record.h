// The record of an open file, private to the file table's three sources
// (text_file.cc, text_input.cc, text_output.cc): what the table itself
// keeps of every file (its mode, handle and kind, its name and identity for
// the same-file check, its part of the working space), and the state of the
// one side the file was opened for, which its mode tells: the read state of
// a file opened for input, the write state of one opened for output. Only
// that side's state exists; whatever serves both sides asks the mode first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "files/text_file.h"
#include "files/text_input.h"
#include "files/text_output.h"
#include "termination/error.h"

namespace klav {

struct FileTable::Record {
  explicit Record(char opened_for) : mode(opened_for) {
    if (mode == 'I') {
      std::construct_at(&in);
    } else {
      std::construct_at(&out);
    }
  }
  ~Record() {
    if (mode == 'I') {
      std::destroy_at(&in);
    } else {
      std::destroy_at(&out);
    }
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const char mode;               // 'I' or 'O'
  Device device = Device::none;  // a device of the name table
  int handle = -1;               // -1: a console device, shown through the console
  FileKind kind = FileKind::regular;
  // A character device: no 0x1A ends its data, none is written to it, and
  // it never counts as the same file as another.
  bool char_device = false;
  std::string normalised;
  FileIdentity identity;
  // The two sides' states share one place: a record is read or written,
  // never both. Where they lie, and the order of their fields, decides the
  // hot paths' code: a field in the record's first 128 bytes is reached
  // with a shorter instruction. Each side's buffer and block lie there, the
  // counts of its bytes behind.
  union {
    InputState in;    // mode 'I'
    OutputState out;  // mode 'O'
  };
  std::size_t space = 0;  // what the record holds of the working space
};

// Inline, since every operation of both sides starts here, the fast lane's
// among them.
inline FileTable::Record& FileTable::record(int file_number) const {
  if (file_number < 1 || file_number > MAX_FILE_NUMBER || !records_[file_number]) {
    raise_error(BAD_FILE_NAME_OR_NUMBER);
  }
  return *records_[file_number];
}

}  // namespace klav
