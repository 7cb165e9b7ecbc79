// The write side of the file table: the output buffer, its write-out (at
// once, or beside the run into the second buffer), the waits for a reader
// that takes no more for now, and the failures of a write-out.
#include <algorithm>
#include <cstring>

#include "files/file_errors.h"
#include "files/file_record.h"
#include "files/text_file.h"
#include "termination/error.h"

namespace klav {

std::span<char> FileTable::free_output(int file_number) {
  Record& file = record(file_number);
  OutputState& out = file.out;
  if (file.mode != 'O' || out.block == 1 || file.handle < 0) return {};
  return std::span<char>(out.bytes() + out.waiting, out.block - out.waiting);
}

void FileTable::commit_output(int file_number, std::size_t count) { record(file_number).out.waiting += count; }

void FileTable::append_line(int file_number, std::string_view text) {
  Record& file = record(file_number);
  OutputState& out = file.out;
  // A line that fits goes in with one move and the line end behind it; a
  // device goes the general way, which keeps 0x1A from it.
  if (file.mode == 'O' && !file.char_device && text.size() + 2 <= out.block - out.waiting) {
    char* to = out.bytes() + out.waiting;
    std::memcpy(to, text.data(), text.size());
    out.waiting = static_cast<std::size_t>(put_line_end(to + text.size()) - out.bytes());
    return;
  }
  append(file_number, text);
  append(file_number, "\r\n");
}

void FileTable::append(int file_number, std::string_view bytes) {
  Record& file = record(file_number);
  if (file.mode != 'O') raise_error(BAD_FILE_MODE);
  if (!file.char_device) {
    put(file, file_number, bytes);
    return;
  }
  // A device, the console among them, never gets the end-of-data byte.
  while (!bytes.empty()) {
    const std::size_t stop = std::min(bytes.find('\x1A'), bytes.size());
    if (stop > 0) {
      if (file.handle < 0) {
        if (hooks_.show) hooks_.show(bytes.substr(0, stop));
      } else {
        put(file, file_number, bytes.substr(0, stop));
      }
    }
    bytes.remove_prefix(std::min(stop + 1, bytes.size()));
  }
}

void FileTable::put(Record& file, int file_number, std::string_view bytes) {
  OutputState& out = file.out;
  // What fits into the buffer goes in with one move.
  if (bytes.size() <= out.block - out.waiting) {
    std::memcpy(out.bytes() + out.waiting, bytes.data(), bytes.size());
    out.waiting += bytes.size();
    return;
  }
  // A full buffer is written out only when more is to go in: the last
  // bytes wait for the close.
  while (!bytes.empty()) {
    if (out.waiting == out.block) write_out(file, file_number);
    const std::size_t part = std::min(bytes.size(), out.block - out.waiting);
    std::memcpy(out.bytes() + out.waiting, bytes.data(), part);
    out.waiting += part;
    bytes.remove_prefix(part);
  }
}

void FileTable::write_out(Record& file, int file_number) {
  OutputState& out = file.out;
  // The write beside the run, if any, first: the platform has one at a
  // time, and the file's bytes go out in their order.
  settle_write(file, file_number);
  if (out.write_failed) return;
  if (out.truncate_pending) {
    out.truncate_pending = false;
    const Reason reason = platform_.truncate(file.handle);
    if (reason != Reason::ok) {
      out.write_failed = true;
      raise_write_error(file_error_code(FileOperation::write, reason, file.char_device));
    }
  }
  if (out.waiting == 0) return;
  // Beside the run where nothing it shows meanwhile can be seen before the
  // write is settled: the block goes to the platform, the other buffer
  // takes the next.
  if (!out.beside_buffer.empty() && hooks_.mark_console && hooks_.mark_console()) {
    platform_.start_write(file.handle, out.bytes(), out.waiting);
    out.writing_beside = true;
    writing_beside_ = file_number;
    out.beside_size = out.waiting;
    out.buffer.swap(out.beside_buffer);
    out.waiting = 0;
    return;
  }
  IoResult put = platform_.write(file.handle, out.bytes(), out.waiting);
  // A pipe or a device whose reader takes no more for now: what went out
  // leaves the buffer first, since a request acted on during the wait may
  // end the run, whose close writes the rest. Once the run is ending
  // nothing more is waited for. (The console is not drawn here: a write-out
  // can come in the middle of the lines whose progress it has not yet
  // been handed.)
  while (put.reason == Reason::would_wait && !ending_) {
    out.waiting -= put.count;
    std::memmove(out.bytes(), out.bytes() + put.count, out.waiting);
    Reason waited;
    while ((waited = platform_.wait_writable(file.handle)) == Reason::interrupted && !ending_) woken();
    if (waited != Reason::ok) break;
    put = platform_.write(file.handle, out.bytes(), out.waiting);
  }
  if (put.reason == Reason::ok && put.count == out.waiting) {
    out.waiting = 0;
    return;
  }
  fail_write(file, file_number, put.reason);
}

void FileTable::settle_write(Record& file, int file_number) {
  OutputState& out = file.out;
  if (!out.writing_beside) return;
  out.writing_beside = false;
  writing_beside_ = 0;
  const IoResult put = platform_.finish_write();
  if (put.reason == Reason::ok && put.count == out.beside_size) return;
  // The console showed the run on meanwhile: it goes back to where it
  // stood at that write-out, so that the failure reads as that write-out's.
  if (hooks_.back_to_mark) hooks_.back_to_mark();
  fail_write(file, file_number, put.reason);
}

void FileTable::settle_writes() {
  if (writing_beside_ != 0) settle_write(*records_[writing_beside_], writing_beside_);
}

void FileTable::fail_write(Record& file, int file_number, Reason reason) {
  // Nothing written after a failed write-out reaches the file.
  file.out.write_failed = true;
  file.out.waiting = 0;
  const int code = file_error_code(FileOperation::write, reason, file.char_device);
  // A full disk closes the file before the error is raised.
  if (code == DISK_FULL) drop(file_number);
  raise_write_error(code);
}

}  // namespace klav
