#include "files/text_file.h"

#include <memory>

#include "files/file_errors.h"
#include "files/file_record.h"
#include "termination/error.h"

namespace klav {

FileTable::FileTable(Platform& platform, WorkingSpace& space, FileTableHooks hooks)
    : platform_(platform), space_(space), hooks_(std::move(hooks)) {
  // The longest text a read gathers: MAX_LINE and the gather chunk that
  // passes it.
  gathered_.reserve(MAX_LINE + GATHER_CHUNK);
}

// A buffer given to a read made ahead, or to a write beside the run, stays
// the platform's until that transfer is done: each is waited for before the
// record and its buffers go.
FileTable::~FileTable() {
  for (auto& file : records_) {
    if (!file) continue;
    if (file->mode == 'I') {
      finish_read_ahead(*file);
    } else if (file->out.writing_beside) {
      platform_.finish_write();
    }
  }
}

void FileTable::open_file(std::string_view mode, int file_number, std::string_view name,
                          std::string_view typed_name) {
  const char letter = mode.empty() ? '\0' : static_cast<char>(mode[0] & ~0x20);
  // The name is checked first: a bad name is reported before a bad number
  // or mode.
  const ResolvedName resolved = resolve_file_name(name, typed_name, letter, platform_);
  if (file_number < 1 || file_number > MAX_FILE_NUMBER) raise_error(BAD_FILE_NAME_OR_NUMBER);
  if (records_[file_number]) raise_error(FILE_ALREADY_OPEN);
  if (letter != 'I' && letter != 'O') raise_error(BAD_FILE_MODE);
  const std::size_t space = file_record_space(resolved.normalised);
  if (!space_.can_claim(space)) raise_error(OUT_OF_MEMORY);

  auto file = std::make_unique<Record>(letter);
  file->normalised = resolved.normalised;
  if (resolved.device == Device::none) {
    open_disk_file(*file, letter, resolved);
  } else {
    open_device(*file, letter, resolved);
  }
  // Claimed only once the open has succeeded: a failed open takes nothing.
  space_.claim(space);
  file->space = space;
  records_[file_number] = std::move(file);
}

void FileTable::open_disk_file(Record& file, char mode, const ResolvedName& resolved) {
  const std::string& path = resolved.host_path;
  const FileIdentity target = platform_.identify(path);
  if (resolved.names_directory) {
    raise_error(target.exists && target.kind == FileKind::directory ? PATH_FILE_ACCESS_ERROR : PATH_NOT_FOUND);
  }
  // A named pipe's open waits for its other end: the user sees everything
  // printed so far before it.
  if (target.exists && target.kind == FileKind::other && hooks_.before_wait) hooks_.before_wait();
  OpenResult opened;
  if (mode == 'I') {
    while ((opened = platform_.open_for_reading(path)).reason == Reason::interrupted) woken();
    if (opened.reason != Reason::ok) raise_error(file_error_code(FileOperation::open_input, opened.reason));
  } else {
    // Before the open, which would cut the file: a refused output leaves
    // the file it names as it was.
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
  // A device of the name table moves a byte a call either way.
  if (mode == 'I') {
    file.in.allocate(1, false);
  } else {
    file.out.allocate(1, false);
  }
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
  if (mode == 'I') {
    file.in.console_terminal = opened.console_terminal;
    if (file.in.console_terminal && hooks_.console_terminal_opened) hooks_.console_terminal_opened();
  }
  file.identity = platform_.identify_handle(opened.handle);
  const bool regular = opened.kind == FileKind::regular;
  // Only a regular file that was there before has old contents to cut
  // away. Cutting a new one is not free: some file systems then write the
  // file out to the disk at its close, as they do for a file replaced that
  // way.
  if (mode == 'O') file.out.truncate_pending = regular && !created;
  // Terminals, serial ports and printers move a byte a call; other
  // devices are read so too, and written in blocks like a disk file. Only
  // a regular file is read ahead or written beside the run: a pipe or a
  // device can keep a transfer waiting for its other end, and only one the
  // run makes itself is broken off by a key or a signal.
  const bool byte_at_a_time = opened.kind == FileKind::byte_device || (file.char_device && mode == 'I');
  if (mode == 'I') {
    file.in.allocate(byte_at_a_time ? 1 : DISK_READ_BLOCK, regular);
  } else {
    file.out.allocate(byte_at_a_time ? 1 : DISK_WRITE_BLOCK, regular);
  }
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

void FileTable::drop(int file_number) {
  // Out of the table first: whatever the close raises, the number is free.
  std::unique_ptr<Record> file = std::move(records_[file_number]);
  // Dropped in the middle of a failure: the write is waited for, and what
  // it says no longer counts.
  if (file->mode == 'I') {
    finish_read_ahead(*file);
  } else if (file->out.writing_beside) {
    platform_.finish_write();
    writing_beside_ = 0;
  }
  space_.release(file->space);
  if (file->handle < 0) return;
  const Reason reason = platform_.close(file->handle);
  const bool failed_before = file->mode == 'O' && file->out.write_failed;
  if (reason != Reason::ok && !failed_before) {
    raise_error(file_error_code(FileOperation::close, reason, file->char_device));
  }
}

void FileTable::close_all_files() {
  for (int number = 1; number <= MAX_FILE_NUMBER; ++number) {
    if (!records_[number]) continue;
    // What waits in an output buffer goes out, and a write beside the run
    // is settled, before the close: a failure of either is reported as a
    // write's.
    if (records_[number]->mode == 'O') {
      write_out(*records_[number], number);
      settle_write(*records_[number], number);
    }
    drop(number);
  }
}

}  // namespace klav
