#include "files/text_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "termination/error.h"
#include "files/file_errors.h"
#include "files/line_scan.h"

namespace klav {

// A buffer for transfers of a block: the block's bytes are not filled, so
// that the system gives its pages only as they are first written; what
// lies before and behind the block, which moves and scans may read before
// anything is put there, starts as zeros.
class TransferBuffer {
 public:
  void allocate(std::size_t before, std::size_t block) {
    size_ = before + block + BLOCK_SLACK;
    bytes_ = std::make_unique_for_overwrite<char[]>(size_);
    std::memset(bytes_.get(), 0, before);
    std::memset(bytes_.get() + before + block, 0, BLOCK_SLACK);
  }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  bool empty() const { return size_ == 0; }
  void swap(TransferBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

struct FileTable::Record {
  char mode = 'I';
  Device device = Device::none;  // a device of the name table
  int handle = -1;
  FileKind kind = FileKind::regular;
  bool char_device = false;
  bool data_left = true;
  bool truncate_pending = false;
  bool write_failed = false;  // a failed write-out is not tried again
  bool console_terminal = false;  // the console's terminal, read as typed
  std::string normalised;
  FileIdentity identity;
  // BLOCK_SLACK bytes on either side of the block's, for moves and scans
  // that run over its ends. A regular file that is read has room before
  // its block for the bytes of a line that the block's end cut, and a
  // second buffer, which a read made ahead fills.
  TransferBuffer buffer;
  std::size_t block = 1;  // bytes one transfer moves
  std::size_t start = BLOCK_SLACK;  // where the bytes begin in the buffer
  char* bytes() { return buffer.data() + start; }
  const char* bytes() const { return buffer.data() + start; }
  void allocate(std::size_t size, std::size_t carried = 0) {
    block = size;
    start = BLOCK_SLACK + carried;
    buffer.allocate(start, size);
  }
  // The second buffer: of a file that is read, for the block read ahead;
  // of one that is written, for the block written out beside the run.
  TransferBuffer ahead;
  bool reading_ahead = false;  // a read into it is under way
  bool writing_behind = false;  // a write of it is under way
  std::size_t behind_size = 0;  // the bytes of that write
  bool ahead_taken = false;  // and its result is taken
  IoResult ahead_result;
  std::size_t fill = 0;      // reading: valid bytes in the buffer
  std::size_t position = 0;  // reading: next byte; writing: bytes waiting
  std::uint64_t base = 0;    // reading: bytes of the file before the buffer
  std::size_t space = 0;     // what the record holds of the working space
};

FileTable::FileTable(Platform& platform, WorkingSpace& space, FileTableHooks hooks)
    : platform_(platform), space_(space), hooks_(std::move(hooks)) {
  gathered_.reserve(MAX_LINE + GATHER_BLOCK);
}

// A buffer given to a read made ahead stays the platform's until the read
// is done.
FileTable::~FileTable() {
  for (auto& file : records_) {
    if (file) finish_read_ahead(*file);
    if (file && file->writing_behind) platform_.finish_write();
  }
}

// Bytes a read made ahead leaves room for before its block: the most of a
// line, with its CR and LF, that the end of a block can cut.
constexpr std::size_t CARRIED = MAX_LINE + 2;

void FileTable::start_read_ahead(Record& file, std::size_t count) {
  if (file.ahead.empty() || count < file.block) return;
  platform_.start_read(file.handle, file.ahead.data() + BLOCK_SLACK + CARRIED, file.block);
  file.reading_ahead = true;
  file.ahead_taken = false;
}

IoResult FileTable::finish_read_ahead(Record& file) {
  if (file.reading_ahead && !file.ahead_taken) {
    file.ahead_result = platform_.finish_read();
    file.ahead_taken = true;
  }
  return file.ahead_result;
}

// The bytes read ahead become the buffer's, behind the carried bytes that
// wait at its end.
void FileTable::take_read_ahead(Record& file, std::size_t carried, std::size_t count) {
  char* front = file.ahead.data() + BLOCK_SLACK + CARRIED;
  std::memcpy(front - carried, file.bytes() + file.fill - carried, carried);
  file.buffer.swap(file.ahead);
  file.start = BLOCK_SLACK + CARRIED - carried;
  file.base += file.fill - carried;
  file.fill = carried + count;
  file.position = 0;
  file.reading_ahead = false;
}

FileTable::Record& FileTable::record(int file_number) const {
  if (file_number < 1 || file_number > MAX_FILE_NUMBER || !records_[file_number]) {
    raise_error(BAD_FILE_NAME_OR_NUMBER);
  }
  return *records_[file_number];
}

FileTable::Record& FileTable::input_record(int file_number, int code_for_output) const {
  Record& file = record(file_number);
  if (file.mode != 'I') raise_error(code_for_output);
  return file;
}

void FileTable::open_file(std::string_view mode, int file_number, std::string_view name,
                          std::string_view typed_name) {
  const char letter = mode.empty() ? '\0' : static_cast<char>(mode[0] & ~0x20);
  const ResolvedName resolved = resolve_file_name(name, typed_name, letter, platform_);
  if (file_number < 1 || file_number > MAX_FILE_NUMBER) raise_error(BAD_FILE_NAME_OR_NUMBER);
  if (records_[file_number]) raise_error(FILE_ALREADY_OPEN);
  if (letter != 'I' && letter != 'O') raise_error(BAD_FILE_MODE);
  const std::size_t space = file_record_space(resolved.normalised);
  if (!space_.can_hold(space)) raise_error(OUT_OF_MEMORY);

  auto file = std::make_unique<Record>();
  file->mode = letter;
  file->normalised = resolved.normalised;
  if (resolved.device == Device::none) {
    open_disk_file(*file, letter, resolved);
  } else {
    open_device(*file, letter, resolved);
  }
  space_.hold(space);
  file->space = space;
  records_[file_number] = std::move(file);
}

void FileTable::woken() {
  if (hooks_.woken) hooks_.woken();
}

void FileTable::open_disk_file(Record& file, char mode, const ResolvedName& resolved) {
  const std::string& path = resolved.host_path;
  if (resolved.names_directory) {
    const FileIdentity target = platform_.identify(path);
    raise_error(target.exists && target.kind == FileKind::directory ? PATH_FILE_ACCESS_ERROR : PATH_NOT_FOUND);
  }
  // A named pipe's open waits for its other end: the user sees everything
  // printed so far before it.
  const FileIdentity target = platform_.identify(path);
  if (target.exists && target.kind == FileKind::other && hooks_.before_wait) hooks_.before_wait();
  OpenResult opened;
  if (mode == 'I') {
    while ((opened = platform_.open_for_reading(path)).reason == Reason::interrupted) woken();
    if (opened.reason != Reason::ok) raise_error(file_error_code(FileOperation::open_input, opened.reason));
  } else {
    same_file_open(resolved.normalised, target);
    while ((opened = platform_.open_for_writing(path)).reason == Reason::interrupted) woken();
    if (opened.reason == Reason::not_found) {
      // A file this run made and then could not open is not left behind.
      const auto create = [&] {
        opened = platform_.create_file(path);
        if (opened.reason != Reason::ok && opened.made) platform_.remove_file(path);
        return opened.reason;
      };
      while (create() == Reason::interrupted) woken();
      if (opened.reason != Reason::ok) raise_error(file_error_code(FileOperation::create_output, opened.reason));
      take_handle(file, mode, opened, true);
      return;
    }
    if (opened.reason != Reason::ok) raise_error(file_error_code(FileOperation::open_output, opened.reason));
  }
  take_handle(file, mode, opened, false);
}

void FileTable::open_device(Record& file, char mode, const ResolvedName& resolved) {
  file.device = resolved.device;
  file.char_device = true;
  file.kind = FileKind::char_device;
  file.allocate(1);
  // The console devices are shown through the console, not opened.
  if (resolved.host_path.empty()) return;
  const auto open_it = [&] {
    return mode == 'I' ? platform_.open_for_reading(resolved.host_path) : platform_.open_for_writing(resolved.host_path);
  };
  OpenResult opened;
  while ((opened = open_it()).reason == Reason::interrupted) woken();
  if (opened.reason == Reason::not_found || opened.reason == Reason::path_not_found ||
      opened.reason == Reason::no_device) {
    raise_error(DEVICE_UNAVAILABLE);
  }
  if (opened.reason != Reason::ok) {
    raise_error(file_error_code(mode == 'I' ? FileOperation::open_input : FileOperation::open_output, opened.reason));
  }
  file.handle = opened.handle;
}

void FileTable::take_handle(Record& file, char mode, const OpenResult& opened, bool created) {
  file.handle = opened.handle;
  file.kind = opened.kind;
  file.char_device = opened.kind == FileKind::char_device || opened.kind == FileKind::byte_device;
  // Read, the console's terminal takes what is typed; written, it is a
  // terminal like any other.
  file.console_terminal = mode == 'I' && opened.console_terminal;
  if (file.console_terminal && hooks_.console_terminal_opened) hooks_.console_terminal_opened();
  file.identity = platform_.identify_handle(opened.handle);
  // Only a regular file that was there before has old contents to cut
  // away. Cutting a new one is not free: some file systems then write the
  // file out to the disk at its close, as they do for a file replaced that
  // way.
  file.truncate_pending = mode == 'O' && opened.kind == FileKind::regular && !created;
  // Terminals, serial ports and printers move a byte a call; other
  // devices are read so too, and written in blocks like a disk file.
  const bool byte_at_a_time = opened.kind == FileKind::byte_device || (file.char_device && mode == 'I');
  const std::size_t block = byte_at_a_time ? 1 : (mode == 'I' ? DISK_READ_BLOCK : DISK_WRITE_BLOCK);
  const bool read_ahead = mode == 'I' && opened.kind == FileKind::regular;
  file.allocate(block, read_ahead ? CARRIED : 0);
  if (opened.kind == FileKind::regular) file.ahead.allocate(file.start, block);
}

namespace {

bool same_file(const FileIdentity& one, const FileIdentity& other) {
  return one.exists && other.exists && one.device == other.device && one.inode == other.inode;
}

}  // namespace

void FileTable::same_file_open(const std::string& normalised_name, const FileIdentity& identity) const {
  for (const auto& open : records_) {
    if (!open || open->char_device) continue;
    const bool same_name = open->normalised == normalised_name;
    if (same_name || (identity.kind == FileKind::regular && same_file(identity, open->identity))) {
      raise_error(FILE_ALREADY_OPEN);
    }
  }
  // Standard output that is no terminal takes the console's stream, which
  // the output lines would write over, and it them; a device such as the
  // null device takes both.
  const bool takes_a_stream = identity.kind == FileKind::regular || identity.kind == FileKind::other;
  if (takes_a_stream && !platform_.stdout_is_terminal() && same_file(identity, platform_.identify_stdout())) {
    raise_error(FILE_ALREADY_OPEN);
  }
}

bool FileTable::refill(Record& file) {
  file.base += file.fill;
  file.position = file.fill = 0;
  // The user sees everything printed so far before a read that has to wait.
  if (file.kind != FileKind::regular && hooks_.before_wait && !platform_.ready_to_read(file.handle)) {
    hooks_.before_wait();
  }
  if (file.kind == FileKind::regular && hooks_.between_blocks) hooks_.between_blocks();
  IoResult got;
  if (file.reading_ahead) {
    got = finish_read_ahead(file);
    take_read_ahead(file, 0, 0);
  } else {
    got = platform_.read(file.handle, file.bytes(), file.block);
  }
  while (got.reason == Reason::interrupted) {
    woken();
    got = platform_.read(file.handle, file.bytes(), file.block);
  }
  if (got.reason != Reason::ok) raise_error(file_error_code(FileOperation::read, got.reason, file.char_device));
  if (got.count == 0) {
    file.data_left = false;
    return false;
  }
  file.fill = got.count;
  start_read_ahead(file, got.count);
  return true;
}

// Whether a byte is there to take; on a disk file 0x1A ends the data and
// stays unread.
bool FileTable::has_byte(Record& file) {
  if (!file.data_left) return false;
  if (file.position == file.fill && !refill(file)) return false;
  if (!file.char_device && file.bytes()[file.position] == 0x1A) {
    file.data_left = false;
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
  return file.base + file.position;
}

// Most lines lie whole in the buffer, CR and all: one scan and one move,
// with no join made one by one. A line that would fail a join takes the
// general way, which fails at the right join.
bool FileTable::read_whole_line(Record& file, std::string& line) {
  if (file.device != Device::none) return false;
  const char* at = file.bytes() + file.position;
  const char* end = file.bytes() + file.fill;
  const char* stop = find_line_byte(at, end, !file.char_device);
  const auto length = static_cast<std::size_t>(stop - at);
  if (!ends_whole_line(stop, end) || !whole_line_fits(length, space_.free())) return false;
  file.position = static_cast<std::size_t>(after_line_end(stop) - file.bytes());
  account_line(space_, line.size(), length);
  line.assign(at, length);
  return true;
}

void FileTable::read_line(int file_number, std::string& line) {
  Record& file = input_record(file_number, INPUT_PAST_END);
  if (!has_byte(file)) raise_error(INPUT_PAST_END);
  if (read_whole_line(file, line)) return;

  std::string& text = gathered_;
  text.clear();
  std::size_t next_join = GATHER_BLOCK;
  // Each join forms the longer text beside the shorter one, while the line
  // buffer still holds the previous line.
  auto join = [&](std::size_t before, std::size_t after) {
    if (after > MAX_LINE) raise_error(ILLEGAL_FUNCTION_CALL);
    if (before + after > space_.free()) raise_error(OUT_OF_STRING_SPACE);
  };
  auto keep = [&](const char* bytes, std::size_t count) {
    while (count > 0) {
      const std::size_t part = std::min(count, next_join - text.size());
      text.append(bytes, part);
      file.position += part;
      bytes += part;
      count -= part;
      if (text.size() == next_join) {
        join(next_join - GATHER_BLOCK, next_join);
        next_join += GATHER_BLOCK;
      }
    }
  };

  const bool eof_byte = !file.char_device;
  bool after_lf = false;
  while (file.position < file.fill || refill(file)) {
    const char* at = file.bytes() + file.position;
    const char* end = file.bytes() + file.fill;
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
      file.position = static_cast<std::size_t>(skip_nul_run(stop, end) - file.bytes());
    } else if (c == '\r') {
      ++file.position;
      // On a device of the name table an LF after the CR begins the next
      // line. On the console's terminal Enter ends the line at once: an LF
      // is looked for only where one is typed already.
      const auto next_byte = [&] {
        return file.position < file.fill ||
               ((!file.console_terminal || platform_.ready_to_read(file.handle)) && refill(file));
      };
      if (file.device == Device::none && next_byte() && file.bytes()[file.position] == '\n') {
        ++file.position;
      }
      break;
    } else {  // 0x1A
      file.data_left = false;
      break;
    }
  }
  // The last join adds what the block holds at the line end, even nothing.
  join(next_join - GATHER_BLOCK, text.size());

  account_line(space_, line.size(), text.size());
  line.swap(text);
}

std::string_view FileTable::buffered_input(int file_number) const {
  const Record& file = record(file_number);
  if (file.mode != 'I' || file.device != Device::none || file.char_device || !file.data_left) return {};
  return std::string_view(file.bytes() + file.position, file.fill - file.position);
}

void FileTable::take_input(int file_number, std::size_t count) { record(file_number).position += count; }

bool FileTable::read_on_behind(int file_number) {
  Record& file = record(file_number);
  const std::size_t waiting = file.fill - file.position;
  if (buffered_input(file_number).empty() || waiting > MAX_LINE + 2 || file.fill < file.block) return false;
  if (file.reading_ahead) {
    // A failed read or the end of the data is left for the general way.
    const IoResult got = finish_read_ahead(file);
    if (got.reason != Reason::ok || got.count == 0) return false;
    take_read_ahead(file, waiting, got.count);
    start_read_ahead(file, got.count);
    return true;
  }
  std::memmove(file.bytes(), file.bytes() + file.position, waiting);
  file.base += file.position;
  file.fill = waiting;
  file.position = 0;
  const IoResult got = platform_.read(file.handle, file.bytes() + waiting, file.block - waiting);
  if (got.reason != Reason::ok || got.count == 0) return false;
  file.fill += got.count;
  start_read_ahead(file, waiting + got.count);
  return true;
}

std::span<char> FileTable::output_room(int file_number) {
  Record& file = record(file_number);
  if (file.mode != 'O' || file.block == 1 || file.handle < 0) return {};
  return std::span<char>(file.bytes() + file.position, file.block - file.position);
}

void FileTable::commit_output(int file_number, std::size_t count) { record(file_number).position += count; }

void FileTable::append_line(int file_number, std::string_view text) {
  Record& file = record(file_number);
  if (file.mode == 'O' && !file.char_device && text.size() + 2 <= file.block - file.position) {
    char* to = file.bytes() + file.position;
    std::memcpy(to, text.data(), text.size());
    file.position = static_cast<std::size_t>(put_line_end(to + text.size()) - file.bytes());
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
  // What fits into the buffer goes in with one move.
  if (bytes.size() <= file.block - file.position) {
    std::memcpy(file.bytes() + file.position, bytes.data(), bytes.size());
    file.position += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    if (file.position == file.block) write_out(file, file_number);
    const std::size_t part = std::min(bytes.size(), file.block - file.position);
    std::memcpy(file.bytes() + file.position, bytes.data(), part);
    file.position += part;
    bytes.remove_prefix(part);
  }
}

void FileTable::write_out(Record& file, int file_number) {
  settle_write(file, file_number);
  if (file.write_failed) return;
  if (file.truncate_pending) {
    file.truncate_pending = false;
    const Reason reason = platform_.truncate(file.handle);
    if (reason != Reason::ok) {
      file.write_failed = true;
      raise_write_error(file_error_code(FileOperation::write, reason, file.char_device));
    }
  }
  if (file.position == 0) return;
  // Beside the run where nothing it shows meanwhile can be seen before the
  // write is settled: the block goes to the platform, the other buffer
  // takes the next.
  if (!file.ahead.empty() && hooks_.hold_console && hooks_.hold_console()) {
    platform_.start_write(file.handle, file.bytes(), file.position);
    file.writing_behind = true;
    writing_behind_ = file_number;
    file.behind_size = file.position;
    file.buffer.swap(file.ahead);
    file.position = 0;
    return;
  }
  IoResult put = platform_.write(file.handle, file.bytes(), file.position);
  // A pipe or a device whose reader takes no more for now: what went out
  // leaves the buffer first, since a request acted on during the wait may
  // end the run, whose close writes the rest. Once the run is ending
  // nothing more is waited for. (The console is not drawn here: a write-out
  // can come in the middle of the lines whose progress it has not yet
  // been handed.)
  while (put.reason == Reason::would_wait && !ending_) {
    file.position -= put.count;
    std::memmove(file.bytes(), file.bytes() + put.count, file.position);
    Reason waited;
    while ((waited = platform_.wait_writable(file.handle)) == Reason::interrupted && !ending_) woken();
    if (waited != Reason::ok) break;
    put = platform_.write(file.handle, file.bytes(), file.position);
  }
  if (put.reason == Reason::ok && put.count == file.position) {
    file.position = 0;
    return;
  }
  fail_write(file, file_number, put.reason);
}

void FileTable::settle_write(Record& file, int file_number) {
  if (!file.writing_behind) return;
  file.writing_behind = false;
  writing_behind_ = 0;
  const IoResult put = platform_.finish_write();
  if (put.reason == Reason::ok && put.count == file.behind_size) return;
  if (hooks_.back_to_hold) hooks_.back_to_hold();
  fail_write(file, file_number, put.reason);
}

void FileTable::settle_writes() {
  if (writing_behind_ != 0) settle_write(*records_[writing_behind_], writing_behind_);
}

void FileTable::fail_write(Record& file, int file_number, Reason reason) {
  // Nothing written after a failed write-out reaches the file.
  file.write_failed = true;
  file.position = 0;
  const int code = file_error_code(FileOperation::write, reason, file.char_device);
  // A full disk closes the file before the error is raised.
  if (code == DISK_FULL) drop(file_number);
  raise_write_error(code);
}

void FileTable::drop(int file_number) {
  std::unique_ptr<Record> file = std::move(records_[file_number]);
  finish_read_ahead(*file);
  // Dropped in the middle of a failure: the write is waited for, and what
  // it says no longer counts.
  if (file->writing_behind) {
    platform_.finish_write();
    writing_behind_ = 0;
  }
  space_.release(file->space);
  if (file->handle < 0) return;
  const Reason reason = platform_.close(file->handle);
  if (reason != Reason::ok && !file->write_failed) {
    raise_error(file_error_code(FileOperation::close, reason, file->char_device));
  }
}

void FileTable::close_all_files() {
  for (int number = 1; number <= MAX_FILE_NUMBER; ++number) {
    if (!records_[number]) continue;
    if (records_[number]->mode == 'O') {
      write_out(*records_[number], number);
      settle_write(*records_[number], number);
    }
    drop(number);
  }
}

}  // namespace klav
