// The read side of the file table: the line reader with its line rules, the
// end-of-file test, and the fast lane's view of the buffer, over the blocks
// that refill reads and the read ahead brings in.
#include <algorithm>
#include <cstring>

#include "files/file_errors.h"
#include "files/file_record.h"
#include "files/line_scan.h"
#include "files/text_file.h"
#include "termination/error.h"

namespace klav {

FileTable::Record& FileTable::input_record(int file_number, int code_for_output) const {
  Record& file = record(file_number);
  if (file.mode != 'I') raise_error(code_for_output);
  return file;
}

void FileTable::start_read_ahead(Record& file, std::size_t count) {
  InputState& in = file.in;
  // A read that left less than a block has met the end of the data for
  // now: there is nothing to read ahead of.
  if (in.ahead.empty() || count < in.block) return;
  platform_.start_read(file.handle, in.ahead.data() + TRANSFER_SLACK + CARRIED, in.block);
  in.reading_ahead = true;
  in.ahead_finished = false;
}

// Waits for the read made ahead, once; its result is kept, so that the
// caller that swaps the buffers and the close can both ask.
IoResult FileTable::finish_read_ahead(Record& file) {
  InputState& in = file.in;
  if (in.reading_ahead && !in.ahead_finished) {
    in.ahead_result = platform_.finish_read();
    in.ahead_finished = true;
  }
  return in.ahead_result;
}

// The bytes read ahead become the buffer's, behind the carried bytes that
// wait at its end, which are copied in front of them.
void FileTable::take_read_ahead(Record& file, std::size_t carried, std::size_t count) {
  InputState& in = file.in;
  char* front = in.ahead.data() + TRANSFER_SLACK + CARRIED;
  std::memcpy(front - carried, in.bytes() + in.fill - carried, carried);
  in.buffer.swap(in.ahead);
  in.start = TRANSFER_SLACK + CARRIED - carried;
  in.base += in.fill - carried;
  in.fill = carried + count;
  in.position = 0;
  in.reading_ahead = false;
}

// The next block, after every byte of the buffer was taken; false at the
// end of the data.
bool FileTable::refill(Record& file) {
  InputState& in = file.in;
  in.base += in.fill;
  in.position = in.fill = 0;
  // The user sees everything printed so far before a read that has to wait.
  if (file.kind != FileKind::regular && hooks_.before_wait && !platform_.ready_to_read(file.handle)) {
    hooks_.before_wait();
  }
  if (file.kind == FileKind::regular && hooks_.between_blocks) hooks_.between_blocks();
  IoResult got;
  if (in.reading_ahead) {
    got = finish_read_ahead(file);
    take_read_ahead(file, 0, 0);
  } else {
    got = platform_.read(file.handle, in.bytes(), in.block);
  }
  // A read woken by a request from outside is made again, by the run
  // itself, once the request was acted on.
  while (got.reason == Reason::interrupted) {
    woken();
    got = platform_.read(file.handle, in.bytes(), in.block);
  }
  if (got.reason != Reason::ok) raise_error(file_error_code(FileOperation::read, got.reason, file.char_device));
  if (got.count == 0) {
    in.data_left = false;
    return false;
  }
  in.fill = got.count;
  start_read_ahead(file, got.count);
  return true;
}

// Whether a byte is there to take; on a disk file 0x1A ends the data and
// stays untaken.
bool FileTable::has_byte(Record& file) {
  InputState& in = file.in;
  if (!in.data_left) return false;
  if (in.position == in.fill && !refill(file)) return false;
  if (!file.char_device && in.bytes()[in.position] == 0x1A) {
    in.data_left = false;
    return false;
  }
  return true;
}

bool FileTable::at_end_of_file(int file_number) {
  Record& file = input_record(file_number, BAD_FILE_MODE);
  // The keyboard has no end of its data to test.
  if (file.device == Device::keyboard) raise_error(ILLEGAL_FUNCTION_CALL);
  return !has_byte(file);
}

std::uint64_t FileTable::consumed(int file_number) const {
  const Record& file = record(file_number);
  // An output file has taken no input.
  if (file.mode != 'I') return 0;
  return file.in.base + file.in.position;
}

// Most lines lie whole in the buffer, CR and all: one scan and one move,
// with no join made one by one. A line that would fail a join takes the
// general way, which fails at the right join.
bool FileTable::read_whole_line(Record& file, std::string& line) {
  // A device of the name table treats an LF after the CR as the next
  // line's: the general way knows that rule.
  if (file.device != Device::none) return false;
  InputState& in = file.in;
  const char* at = in.bytes() + in.position;
  const char* end = in.bytes() + in.fill;
  const char* stop = find_line_byte(at, end, !file.char_device);
  const auto length = static_cast<std::size_t>(stop - at);
  if (!ends_whole_line(stop, end) || !whole_line_fits(length, space_.free())) return false;
  in.position = static_cast<std::size_t>(after_line_end(stop) - in.bytes());
  account_line(space_, line.size(), length);
  line.assign(at, length);
  return true;
}

// The general way: the line is gathered byte run by byte run across the
// gather chunks, each GATHER_CHUNK bytes checked as a join against the
// limits, so that a failure comes at the join where it would have come.
void FileTable::read_line(int file_number, std::string& line) {
  Record& file = input_record(file_number, INPUT_PAST_END);
  if (!has_byte(file)) raise_error(INPUT_PAST_END);
  if (read_whole_line(file, line)) return;

  InputState& in = file.in;
  std::string& text = gathered_;
  text.clear();
  std::size_t next_join = GATHER_CHUNK;
  // Each join forms the longer text beside the shorter one, while the line
  // buffer still holds the previous line.
  auto join = [&](std::size_t before, std::size_t after) {
    if (after > MAX_LINE) raise_error(ILLEGAL_FUNCTION_CALL);
    if (before + after > space_.free()) raise_error(OUT_OF_STRING_SPACE);
  };
  // Takes count bytes into the text, a join at each gather chunk's end: the
  // bytes count as taken as they go, so that after a failed join they stay
  // consumed.
  auto keep = [&](const char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t part = std::min(count, next_join - text.size());
      text.append(bytes, part);
      file.in.position += part;
      bytes += part;
      count -= part;
      if (text.size() == next_join) {
        join(next_join - GATHER_CHUNK, next_join);
        next_join += GATHER_CHUNK;
      }
    }
  };

  const bool eof_byte = !file.char_device;
  bool after_lf = false;
  while (in.position < in.fill || refill(file)) {
    // Taken again on each pass: a refill may have swapped the buffers.
    const char* at = in.bytes() + in.position;
    const char* end = in.bytes() + in.fill;
    if (after_lf) {
      // Further LFs, and one CR, right after an LF stay in the text; a NUL
      // between is a byte of its own, dropped below.
      const char c = *at;
      if (c == '\n' || c == '\r') {
        keep(at, 1);
        after_lf = c == '\n';
        continue;
      }
      after_lf = false;
    }
    const char* stop = find_line_byte(at, end, eof_byte);
    keep(at, static_cast<std::size_t>(stop - at));
    if (stop == end) continue;
    const char c = *stop;
    if (c == '\n') {
      keep(stop, 1);
      after_lf = true;
    } else if (c == '\0') {
      in.position = static_cast<std::size_t>(skip_nul_run(stop, end) - in.bytes());
    } else if (c == '\r') {
      ++in.position;
      // On a device of the name table an LF after the CR begins the next
      // line. On the console's terminal Enter ends the line at once: an LF
      // is looked for only where one is typed already.
      const auto next_byte = [&] {
        return in.position < in.fill ||
               ((!in.console_terminal || platform_.ready_to_read(file.handle)) && refill(file));
      };
      if (file.device == Device::none && next_byte() && in.bytes()[in.position] == '\n') {
        ++in.position;
      }
      break;
    } else {  // 0x1A
      in.data_left = false;
      break;
    }
  }
  // The last join adds what the last chunk holds at the line end, even
  // nothing.
  join(next_join - GATHER_CHUNK, text.size());

  account_line(space_, line.size(), text.size());
  line.swap(text);
}

std::string_view FileTable::buffered_input(int file_number) const {
  const Record& file = record(file_number);
  // A device goes the general way, with its own rules and waits.
  if (file.mode != 'I' || file.device != Device::none || file.char_device || !file.in.data_left) return {};
  return std::string_view(file.in.bytes() + file.in.position, file.in.fill - file.in.position);
}

void FileTable::take_input(int file_number, std::size_t count) { record(file_number).in.position += count; }

bool FileTable::carry_and_refill(int file_number) {
  Record& file = record(file_number);
  if (buffered_input(file_number).empty()) return false;
  InputState& in = file.in;
  const std::size_t waiting = in.fill - in.position;
  // A buffer that a read left short has met the end of the data for now,
  // and more than a line's bytes do not fit the carry area in front of a
  // block.
  if (waiting > CARRIED || in.fill < in.block) return false;
  if (in.reading_ahead) {
    // A failed read or the end of the data is left for the general way.
    const IoResult got = finish_read_ahead(file);
    if (got.reason != Reason::ok || got.count == 0) return false;
    take_read_ahead(file, waiting, got.count);
    start_read_ahead(file, got.count);
    return true;
  }
  // Without a read ahead the waiting bytes move to the block's front and
  // the rest of the block is read behind them.
  std::memmove(in.bytes(), in.bytes() + in.position, waiting);
  in.base += in.position;
  in.fill = waiting;
  in.position = 0;
  const IoResult got = platform_.read(file.handle, in.bytes() + waiting, in.block - waiting);
  if (got.reason != Reason::ok || got.count == 0) return false;
  in.fill += got.count;
  start_read_ahead(file, waiting + got.count);
  return true;
}

}  // namespace klav
