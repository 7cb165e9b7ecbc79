// The operating system as the program sees it: files, the standard streams,
// the keyboard, signals and the end of the process. Every call reports a
// small result (a Reason in place of errno, or of Windows' error codes);
// deciding what a result means for the run is the caller's business.
// PosixPlatform and WindowsPlatform are the real ones, FakePlatform an
// in-memory stand-in that tests use to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klav {

// Why the system refused a call.
enum class Reason : std::uint8_t {
  ok,
  not_found,       // no such file
  path_not_found,  // a directory of the path is missing or is not one
  access_denied,
  is_directory,
  lock_violation,  // a lock held elsewhere, or a busy executable
  too_many_open,
  no_space,        // disk or quota full, or the file grew past its limit
  io_error,
  no_device,       // a device without hardware behind it
  interrupted,     // a stop was requested while the call waited
  would_wait,      // a pipe or a device takes no more for now
  other,
};

// char_device: a character device that takes data in blocks (the null
// device); byte_device: one that takes a byte a call (a terminal, a serial
// port, a printer).
enum class FileKind : std::uint8_t { regular, directory, char_device, byte_device, other };

struct OpenResult {
  int handle = -1;
  Reason reason = Reason::ok;
  FileKind kind = FileKind::regular;
  bool made = false;  // create_file made the file, also when it then failed
  // The console's own terminal: opened for reading, once the keyboard is
  // watched, its reads take the keys the watcher keeps.
  bool console_terminal = false;
};

struct IoResult {
  std::size_t count = 0;  // bytes moved, also when reason is not ok
  Reason reason = Reason::ok;
};

// What a path names, for name lookups and the same-file check.
// The terminal of the console, as found at the start.
struct TerminalInfo {
  int rows = 0;
  int columns = 0;
  int cursor_row = 1;  // counted from 1
  int cursor_column = 1;
};

enum class TerminalState : std::uint8_t {
  none,       // standard output is not the console's terminal
  no_answer,  // taken for the run, but it did not say where the cursor is
  ready,
};

// What the keyboard watcher is to do with a key.
enum class KeyAction : std::uint8_t {
  keep,              // queued for whoever reads the keyboard later
  take_out,          // gone
  take_out_and_wake, // gone, and a call that waits is woken (a break)
};

// What a signal, or a key that stands for one, asks of the run, in the
// program's own words: each platform maps its own signals onto these.
enum class SignalMeaning : std::uint8_t {
  break_run,  // as the break key
  stop,       // the run stops, its output written, and the process ends by the stop
  suspend,    // the process stops until a shell lets it go on
  continued,  // the process goes on after a stop
  resized,    // the terminal changed its size
};

// Which stop came, in the platform's own terms: the run only hands it back
// to end_by_stop. none until a stop came.
enum class StopCause : int { none = 0 };

struct FileIdentity {
  bool exists = false;
  FileKind kind = FileKind::regular;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The words of the command line after the program name.
  virtual std::vector<std::string> command_words() = 0;

  // Files. Paths are host paths. Opening for reading takes a shared lock,
  // for writing an exclusive one, both without waiting. open_for_writing
  // opens an existing file without cutting it; create_file makes a new one,
  // where a symbolic link that leads nowhere yet leads; remove_file removes
  // what create_file made of that path (through its links, which stay).
  virtual OpenResult open_for_reading(const std::string& path) = 0;
  virtual OpenResult open_for_writing(const std::string& path) = 0;
  virtual OpenResult create_file(const std::string& path) = 0;
  virtual Reason remove_file(const std::string& path) = 0;
  // A short count with Reason::ok and count 0 means the end of the data.
  // May wait (pipes, devices); then it returns Reason::interrupted when a
  // stop is requested meanwhile.
  virtual IoResult read(int handle, char* buffer, std::size_t size) = 0;
  // A read of a regular file made ahead, beside the run: start_read begins
  // reading up to size bytes into buffer, which stays the platform's until
  // finish_read gives the result, as read() would have given it. One at a
  // time; a platform may also make the whole read in finish_read (the real
  // one does where it cannot make a thread for it).
  virtual void start_read(int handle, char* buffer, std::size_t size) = 0;
  virtual IoResult finish_read() = 0;
  // Whether a read would find data (or the end) at once, without waiting.
  virtual bool ready_to_read(int handle) = 0;
  // Writes all or reports why not, with the count that did reach the file.
  // A pipe or a device that takes no more for now (a reader that is slow,
  // or reads nothing) ends the write early with Reason::would_wait, and
  // wait_writable then waits until it takes more: Reason::ok, or
  // Reason::interrupted when a request from outside comes meanwhile, and
  // at once, when it takes nothing now, once a stop signal or a break has
  // come (the run is ending).
  virtual IoResult write(int handle, const char* data, std::size_t size) = 0;
  virtual Reason wait_writable(int handle) = 0;
  // A write of a regular file made beside the run: start_write begins
  // writing size bytes from data, which stay the platform's until
  // finish_write gives the result, as write() would have given it. One at a
  // time; a platform may also make the whole write in finish_write.
  virtual void start_write(int handle, const char* data, std::size_t size) = 0;
  virtual IoResult finish_write() = 0;
  virtual Reason truncate(int handle) = 0;
  virtual Reason close(int handle) = 0;
  virtual FileIdentity identify(const std::string& path) = 0;
  virtual FileIdentity identify_handle(int handle) = 0;
  // What standard output is, for telling whether a path names it.
  virtual FileIdentity identify_stdout() = 0;
  // The names in a directory, or false when it cannot be read.
  virtual bool list_directory(const std::string& path, std::vector<std::string>& names) = 0;
  // The process's working directory, as the host writes a full path: from
  // the root ("/home/user") on a host without drive letters, from a drive
  // ("D:\\work") on one with them.
  virtual std::string current_directory() = 0;
  // The working directory of another drive, as current_directory() writes
  // it, where the host has drive letters and that drive; empty otherwise.
  virtual std::string drive_directory(char drive) = 0;
  // The host's path of a device the program knows by its four-letter name
  // (KYBD, COM1, COM2, LPT1 to LPT3); empty where the host has none.
  virtual std::string device_path(std::string_view device) = 0;

  // Standard streams. A stream is the console when it is the controlling
  // terminal and the run is in its foreground.
  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  virtual bool stdout_is_terminal() = 0;  // any terminal, foreground or not
  // Whether the terminal on standard output takes the cursor's control
  // sequences: a smart terminal, as its type says, or a console that takes
  // them once asked to (asking turns them on until restore_terminal).
  virtual bool smart_terminal() = 0;
  // What standard output is where it is not a terminal: the null device
  // (what is written there is read by no one), a file on a disk (whose
  // writes never wait for a reader), a pipe, or anything else.
  enum class StreamKind : std::uint8_t { null_device, regular_file, pipe, other };
  virtual StreamKind stdout_kind() = 0;
  // Makes the pipe of standard output hold more than the system gives a
  // pipe at first, where the system lets it: a stream of many bytes then
  // passes it in fewer turns of writer and reader. Nothing where standard
  // output is no pipe, and nothing is reported.
  virtual void widen_stdout_pipe() = 0;

  // The console's terminal for the run: its line settings made the run's
  // (no canonical mode, no echo), its size, and where its cursor stands,
  // asked only once those settings took. Settings that cannot be read are
  // never changed: the terminal is then left alone (none). restore_terminal
  // puts back whatever the run changed, in the foreground or not, with the
  // keys nobody took given back and a late answer to the query read first;
  // it is safe to call more than once.
  virtual TerminalState open_terminal(TerminalInfo& info) = 0;
  // Asks the terminal taken by open_terminal again, during the run, for
  // its size and where its cursor stands (after a change of size). A
  // watched keyboard stays watched, its keys in their order. False where
  // it cannot be asked or does not answer.
  virtual bool find_cursor(TerminalInfo& info) = 0;
  // The size of the terminal on standard output; false where it does not
  // say (no terminal, or a size of 0).
  virtual bool terminal_size(int& rows, int& columns) = 0;
  virtual bool terminal_resized() = 0;  // since the last call
  virtual void restore_terminal() = 0;
  virtual std::uint64_t milliseconds() = 0;  // a clock that only goes forward
  // A variable of the environment, empty where it is not set.
  virtual std::string environment(const char* name) = 0;
  // The character set of the locale's LC_CTYPE ("UTF-8", "ISO-8859-1",
  // "ANSI_X3.4-1968" for the C locale).
  virtual std::string character_set() = 0;
  virtual void write_stdout(const char* data, std::size_t size) = 0;  // failures ignored
  // A write of standard output made beside the run, as write_stdout makes
  // it: start_stdout_write begins writing size bytes from data, which stay
  // the platform's until finish_stdout_write returns with the write made.
  // One at a time.
  virtual void start_stdout_write(const char* data, std::size_t size) = 0;
  virtual void finish_stdout_write() = 0;

  // Keyboard of the console. watch_keyboard takes the keys from the
  // system's own handling (no canonical mode, no echo, no signals from keys,
  // no flow control) until restore_terminal, and hands every key to the
  // listener as it comes, from a thread of its own; the listener must only
  // set flags. False, with the keys not watched, where that thread cannot be
  // made. Kept keys wait in a queue: wait_for_key takes one,
  // discard_typed_keys empties it, and restore_terminal gives what is left
  // back to the terminal's input.
  class KeyListener {
   public:
    virtual KeyAction key_pressed(std::string_view key) = 0;
    // The terminal's input has ended or failed for good: no key comes any
    // more. wait_for_key then returns at once.
    virtual void keyboard_gone() = 0;

   protected:
    ~KeyListener() = default;
  };
  virtual bool watch_keyboard(KeyListener& listener) = 0;
  virtual void pause_briefly() = 0;  // the short wait of the key prompt
  virtual void wait_a_moment() = 0;  // a few milliseconds, while a pause holds
  virtual void discard_typed_keys() = 0;
  // One key, not echoed: true once it came, or when the keyboard is gone;
  // false when a wake-up ended the wait first.
  virtual bool wait_for_key() = 0;

  // Signals. The stop signals (those whose default action ends the
  // process), the break signal, the suspend signal, a change of the
  // terminal's size and the process going on after a stop are caught and
  // handed to the listener as what they mean; the listener must be
  // async-signal-safe. So are the terminal's suspend and quit keys while
  // the keyboard is watched, as a suspension and a stop. A closed pipe on
  // standard output is an ordinary write failure, and so is a write past a
  // file size limit. A signal the program was started with ignored stays
  // ignored. The real platform catches them from its making on, before the
  // terminal is touched, and hands those that came before catch_signals to
  // the listener there, in the order they came; a stop, or a suspension,
  // that no end of the run acted on still ends or stops the process at
  // exit_process.
  class SignalListener {
   public:
    virtual void signal_caught(SignalMeaning meaning) = 0;

   protected:
    ~SignalListener() = default;
  };
  virtual void catch_signals(SignalListener& listener) = 0;
  // A signal that has been acted on no longer wakes waiting calls.
  virtual void clear_wakeup() = 0;
  // The first stop that came, whether or not the run has acted on it: the
  // one record of it, which the run and the end of the process both read.
  virtual StopCause stop_cause() = 0;
  // Stops the process as the suspend key does: the keyboard no longer
  // watched, the typed keys given back and the terminal's settings as found
  // while it is stopped. Returns when the process goes on (at once when the
  // signal to go on came after the suspend signal); the terminal is then taken
  // again by open_terminal and watch_keyboard, as at the start.
  virtual void suspend_process() = 0;
  // Whether a stop would hold: the suspend signal was not ignored at the
  // start, and a job-control shell can let the process go on (its process
  // group is not orphaned).
  virtual bool can_suspend() = 0;

  [[noreturn]] virtual void exit_process(int code) = 0;
  // Ends the process as the stop that came ends it by itself (on POSIX, by
  // its signal's default action).
  [[noreturn]] virtual void end_by_stop(StopCause cause) = 0;
};

}  // namespace klav
