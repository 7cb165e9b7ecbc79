// Sequential text files under small file numbers (1 to 255): opening for
// reading ("I") and writing ("O"), the end-of-file test, the line reader
// with its line-end rules and limits, the buffered output, and the close.
// Every failure leaves through raise_error with the code of the operation
// and the system's reason.
//
// The line rules: CR ends a line and an LF right after it belongs to the
// line end; LF, and a CR right after an LF, stay in the text; NUL is
// dropped (a CR after LF NUL ends the line); on a disk file 0x1A ends the
// data; the last line needs no line end. A line is gathered in chunks of
// GATHER_CHUNK bytes; a line of more than MAX_LINE bytes raises 5 "Illegal
// function call", and a join that the working space has no bytes for raises
// 14 "Out of string space". After either, the bytes taken stay consumed and
// the line buffer keeps its contents.
//
// One class in three sources: the table itself (text_file.cc: open, close,
// the same-file check), the read side (text_input.cc) and the write side
// (text_output.cc). The record of an open file is in file_record.h, its
// read state in text_input.h and its write state in text_output.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"
#include "files/line_rules.h"
#include "files/transfer_buffer.h"
#include "platform/platform.h"
#include "files/working_space.h"

namespace klav {

inline constexpr int MAX_FILE_NUMBER = 255;

// What a file record costs in the working space besides its name.
inline constexpr std::size_t FILE_RECORD_SPACE = 512;
// What the record of a file of that normalised name holds of the space.
inline std::size_t file_record_space(std::string_view normalised_name) {
  return FILE_RECORD_SPACE + normalised_name.size();
}

// Block sizes of disk transfers: large, since each call into the system
// costs about as much as copying a few pages. Writes of more than 256 KiB
// made the system markedly slower (several times the time in the kernel)
// once the file grew past a few hundred MiB. A terminal, serial port or
// printer moves one byte a call, and so does the read of any other
// character device; those are written in blocks.
inline constexpr std::size_t DISK_READ_BLOCK = 1024 * 1024;
inline constexpr std::size_t DISK_WRITE_BLOCK = 256 * 1024;

// What the file table asks of the rest of the run.
struct FileTableHooks {
  // Before a read that has to wait for its data (a pipe, a device), and
  // before the open of a named pipe, which waits for its other end, so
  // that the user sees everything printed before it.
  std::function<void()> before_wait;
  // Takes what is written to the console devices SCRN: and CONS:.
  std::function<void(std::string_view)> show;
  // A read or an open that waited was woken by a request from outside (a
  // key, a signal): acts on it, or returns and the call is made again.
  // Without it, the call is made again.
  std::function<void()> woken;
  // The console's own terminal was opened as a file: its keys are to be
  // watched, so that the break keys keep their meaning and the rest reach
  // the read.
  std::function<void()> console_terminal_opened;
  // Before each block of a disk file is read: a line that takes many blocks
  // (a run of NUL bytes, a line without CR) is read without anything
  // printed, so the console is kept up to date here and the requests from
  // outside are acted on as between lines.
  std::function<void()> between_blocks;
  // Before a write-out of a regular file is left to go on beside the run:
  // whether the console marks where it stands now and shows nothing from
  // here on until the write is settled (settle_writes), so that a failure
  // found then can be shown as at the write-out itself, the console first
  // put back to its mark (back_to_mark). Without it every write-out is made
  // at once.
  std::function<bool()> mark_console;
  std::function<void()> back_to_mark;
};

class FileTable {
 public:
  FileTable(Platform& platform, WorkingSpace& space, FileTableHooks hooks = {});
  void set_hooks(FileTableHooks hooks) { hooks_ = std::move(hooks); }
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The table (text_file.cc).
  // typed_name is the name as the user typed it, letters' case included,
  // used to find the file on the host; empty means the same as name.
  void open_file(std::string_view mode, int file_number, std::string_view name,
                 std::string_view typed_name = {});
  void close_all_files();
  // Whether any disk file of that normalised name, or that file by its
  // identity, is open, or standard output that is no terminal is that file
  // (a regular file or a pipe): 55 "File already open".
  void same_file_open(const std::string& normalised_name, const FileIdentity& identity) const;

  // The read side (text_input.cc).
  bool at_end_of_file(int file_number);
  // Replaces line with the next line; the working space holds line's
  // contents, and the read accounts for them.
  void read_line(int file_number, std::string& line);
  // Bytes of input taken so far, for telling whether a failed read made
  // progress.
  std::uint64_t consumed(int file_number) const;
  // The fast way through a run of lines, bypassing read_line and
  // append_line (the caller keeps every line rule and the working space's
  // accounting itself): the bytes of a disk input file that wait in its
  // buffer, with TRANSFER_SLACK readable bytes on either side (empty for a
  // device or at the end of the data), and take_input to mark some as read.
  std::string_view buffered_input(int file_number) const;
  void take_input(int file_number, std::size_t count);
  // For a line cut by the end of the buffer: the bytes not yet taken move
  // to the buffer's front and the next block of the file is read behind
  // them. False, with nothing read, where that cannot be (a device, more
  // than a line's bytes waiting, the end of the data, a failing read: the
  // general way meets those itself).
  bool carry_and_refill(int file_number);

  // The write side (text_output.cc).
  // The fast way's output: the free bytes in the buffer of an output file
  // written in blocks, with TRANSFER_SLACK writable bytes behind it (empty
  // for a device that takes a byte a call), and commit_output for what was
  // put there. The caller puts no 0x1A there: the lines of a disk file's
  // buffer hold none.
  std::span<char> free_output(int file_number);
  void commit_output(int file_number, std::size_t count);
  // Appends to an output file; raises 52 for a number not open, 54 for an
  // input file.
  void append(int file_number, std::string_view bytes);
  // The text and a line end, CR LF.
  void append_line(int file_number, std::string_view text);
  // The run is ending (a break, a stop signal): from here on a write-out
  // that a pipe or a device keeps waiting for its reader is given up, its
  // bytes lost, so that the close never waits for a reader.
  void stop_waiting() { ending_ = true; }
  // Waits for the write-outs left to go on beside the run. One that failed
  // fails here as it would have at its write-out: the console put back,
  // the file's later bytes dropped, and the error raised (never trapped).
  // Whatever shows the run to the user calls it first.
  void settle_writes();

 private:
  struct Record;

  // The table (text_file.cc, the lookup in file_record.h).
  inline Record& record(int file_number) const;  // 52 when not open
  void drop(int file_number);
  void woken() {
    if (hooks_.woken) hooks_.woken();
  }
  void open_disk_file(Record& file, char mode, const ResolvedName& resolved);
  void open_device(Record& file, char mode, const ResolvedName& resolved);
  // created: the file was made by this open.
  void take_handle(Record& file, char mode, const OpenResult& opened, bool created);

  // The read side (text_input.cc).
  Record& input_record(int file_number, int code_for_output) const;
  bool refill(Record& file);
  // The next block of a regular file that is read, read ahead into the
  // record's second buffer after a read that filled a whole block (count:
  // the bytes that read left in the buffer).
  void start_read_ahead(Record& file, std::size_t count);
  IoResult finish_read_ahead(Record& file);
  void take_read_ahead(Record& file, std::size_t carried, std::size_t count);
  bool read_whole_line(Record& file, std::string& line);
  bool has_byte(Record& file);

  // The write side (text_output.cc).
  void write_out(Record& file, int file_number);
  void settle_write(Record& file, int file_number);
  [[noreturn]] void fail_write(Record& file, int file_number, Reason reason);
  // Into the output buffer, written out whenever it is full.
  void put(Record& file, int file_number, std::string_view bytes);

  Platform& platform_;
  WorkingSpace& space_;
  FileTableHooks hooks_;
  std::array<std::unique_ptr<Record>, MAX_FILE_NUMBER + 1> records_;
  std::string gathered_;  // read side: the line being read, reused from line to line
  int writing_beside_ = 0;  // write side: the file whose write-out goes on beside the run (0: none)
  bool ending_ = false;     // write side: stop_waiting was called
};

}  // namespace klav
