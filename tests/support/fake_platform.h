// An in-memory platform for tests: a small file system of absolute paths
// (a relative one is taken from cwd), captured standard output, scripted
// console kinds and keys, and faults to inject at open, read, write and
// close. exit_process and end_by_stop throw FakeExit instead of ending
// the test process.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace klav {

// The signals a test delivers, under the fake's own names: each means to
// the run what the real system's signal of its kind means. The three stops
// are told apart by the stop's cause, which is the fake signal itself.
enum class FakeSignal : int {
  none,
  interrupt,  // the break
  terminate,  // a stop
  hang_up,    // a stop
  quit,       // a stop
  suspend,
  resume,  // the process goes on after a stop
  resize,
};

// What a fake signal means to the run.
SignalMeaning meaning_of(FakeSignal signal);
// Its name, in the messages of a test that fails.
void PrintTo(FakeSignal signal, std::ostream* out);

struct FakeExit {
  int code = 0;
  FakeSignal signal = FakeSignal::none;  // the stop the run ended by, if it did
  // At an exit: a stop that came and that the run left to the end of the
  // process (the real platform ends it by that stop).
  FakeSignal stop_at_exit = FakeSignal::none;
};

struct FakeFile {
  std::string data;
  FileKind kind = FileKind::regular;
  std::uint64_t inode = 0;
  Reason open_fault = Reason::ok;         // every open is refused so
  int opens = 0;                          // opens tried, refused ones too
  Reason read_fault = Reason::ok;         // reads fail once they reach read_fault_at
  std::size_t read_fault_at = 0;
  std::size_t max_read = 0;               // a read delivers at most this much (0: no limit)
  bool waits = false;                     // its data is never there before a read asks
  std::map<int, std::string> keys_after_read;  // pressed once read number n has delivered
  std::map<int, FakeSignal> signals_after_read;  // delivered so
  FakeSignal signal_when_drained = FakeSignal::none;  // a read at the end of the data gets this signal
  FakeSignal then_signal = FakeSignal::none;          // and then this one
  std::size_t capacity = static_cast<std::size_t>(-1);  // writes past it are cut short
  // A pipe or device whose reader takes this many bytes, then nothing: a
  // write past it would wait, and the wait gets signal_when_waiting (once),
  // after which the reader takes takes_after_signal more. A wait that no
  // request ends and no signal comes to is a fault of the test.
  std::size_t reader_takes = static_cast<std::size_t>(-1);
  FakeSignal signal_when_waiting = FakeSignal::none;
  std::size_t takes_after_signal = static_cast<std::size_t>(-1);
  int waits_for_reader = 0;               // writes that waited
  Reason write_fault = Reason::ok;        // writes fail so once they reach write_fault_at
  std::size_t write_fault_at = 0;
  Reason close_fault = Reason::ok;
  int writes = 0;                         // system writes that reached the file
  bool truncated = false;                 // the old contents were cut away
  bool is_device() const { return kind == FileKind::char_device || kind == FileKind::byte_device; }
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // Setting up the world.
  std::vector<std::string> words;
  std::string cwd = "/work";
  bool stdin_console = false;
  bool stdout_console = false;
  bool stdout_terminal = false;
  bool stdout_null = false;  // standard output is the null device; it is captured all the same
  // Standard output is a regular file (where not a terminal or the null
  // device); a write of it beside the run is captured when it is finished,
  // from the buffer as it then is.
  bool stdout_file = true;
  // The file of the fake's that standard output is, for its identity; none
  // where empty.
  std::string stdout_path;
  TerminalState terminal_state = TerminalState::none;
  TerminalInfo terminal;
  bool resized = false;
  std::uint64_t clock_ms = 0;  // advanced by each call of milliseconds()
  std::uint64_t clock_step_ms = 0;
  int terminal_restores = 0;
  Reason create_fault = Reason::ok;       // creation refused, nothing made
  std::vector<Reason> made_then_refused;  // the next creations make the file, then fail so
  FakeFile& add_file(const std::string& path, std::string data = {});
  // A terminal, serial port or printer unless kind says otherwise.
  FakeFile& add_device(const std::string& path, std::string input = {}, FileKind kind = FileKind::byte_device);
  void add_directory(const std::string& path);
  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  FakeFile& file(const std::string& path) { return files_.at(path); }
  int open_handles() const { return static_cast<int>(handles_.size()); }
  // Delivers a signal as the system would: to the listener, waking waits.
  void deliver_signal(FakeSignal signal);

  // Keys pressed when the command line is fetched, and one each time the
  // run waits a moment in a pause ("" for none that moment).
  std::vector<std::string> keys_at_start;
  std::vector<std::string> keys_while_paused;
  int moments_waited = 0;

  // What the run did.
  std::vector<std::string> kept_keys;
  std::vector<std::string> given_back;  // kept keys handed back at the end
  std::string standard_output;
  std::string events;  // "P" pause, "D" discard, "K" key waited for

  std::vector<std::string> command_words() override;
  OpenResult open_for_reading(const std::string& path) override;
  OpenResult open_for_writing(const std::string& path) override;
  OpenResult create_file(const std::string& path) override;
  Reason remove_file(const std::string& path) override;
  IoResult read(int handle, char* buffer, std::size_t size) override;
  // The read started is made when it is finished: every fault and event of
  // a read comes where the run takes its result.
  void start_read(int handle, char* buffer, std::size_t size) override { started_ = {handle, buffer, size}; }
  IoResult finish_read() override { return read(started_.handle, started_.buffer, started_.size); }
  bool ready_to_read(int handle) override;
  IoResult write(int handle, const char* data, std::size_t size) override;
  Reason wait_writable(int handle) override;
  // The write started is made when it is finished, from the bytes the
  // buffer then holds: every fault of a write comes where the run takes
  // its result, and a buffer changed meanwhile shows in the file.
  void start_write(int handle, const char* data, std::size_t size) override;
  IoResult finish_write() override;
  int writes_beside = 0;  // writes started
  Reason truncate(int handle) override;
  Reason close(int handle) override;
  FileIdentity identify(const std::string& path) override;
  FileIdentity identify_handle(int handle) override;
  FileIdentity identify_stdout() override { return stdout_path.empty() ? FileIdentity{} : identify(stdout_path); }
  bool list_directory(const std::string& path, std::vector<std::string>& names) override;
  std::string current_directory() override { return cwd; }
  // Drives other than the working directory's, by letter.
  std::map<char, std::string> drive_directories;
  std::string drive_directory(char drive) override {
    const auto found = drive_directories.find(drive);
    return found == drive_directories.end() ? std::string() : found->second;
  }
  std::string device_path(std::string_view device) override;
  bool stdin_is_console() override { return stdin_console; }
  bool stdout_is_console() override { return stdout_console && !in_background; }
  bool stdout_is_terminal() override { return stdout_terminal || stdout_console; }
  bool smart_terminal() override {
    const std::string type = environment("TERM");
    return !type.empty() && type != "dumb";
  }
  StreamKind stdout_kind() override {
    if (stdout_null) return StreamKind::null_device;
    return stdout_file ? StreamKind::regular_file : StreamKind::other;
  }
  void widen_stdout_pipe() override {}
  int terminals_opened = 0;  // each open asks where the cursor is
  TerminalState open_terminal(TerminalInfo& info) override {
    ++terminals_opened;
    info = terminal;
    return terminal_state;
  }
  int cursors_found = 0;  // each call asks where the cursor is; terminal says it
  bool cursor_answers = true;
  // Where set, says where the cursor is in place of terminal, as a terminal
  // that follows what was written to it would.
  std::function<void(TerminalInfo&)> cursor_reply;
  bool find_cursor(TerminalInfo& info) override {
    ++cursors_found;
    info = terminal;
    if (cursor_reply) cursor_reply(info);
    return cursor_answers && stdout_is_console();
  }
  bool terminal_size(int& rows, int& columns) override {
    rows = terminal.rows;
    columns = terminal.columns;
    return stdout_is_terminal() && rows > 0 && columns > 0;
  }
  bool terminal_resized() override { return std::exchange(resized, false); }
  void restore_terminal() override {
    ++terminal_restores;
    given_back.insert(given_back.end(), kept_keys.begin(), kept_keys.end());
    kept_keys.clear();
  }
  int clock_reads = 0;
  std::uint64_t milliseconds() override {
    ++clock_reads;
    return clock_ms += clock_step_ms;
  }
  std::map<std::string, std::string> environment_variables = {{"TERM", "xterm"}};
  std::string locale_character_set = "UTF-8";
  bool in_background = false;  // the run lost the terminal's foreground
  std::string environment(const char* name) override {
    const auto found = environment_variables.find(name);
    return found == environment_variables.end() ? std::string() : found->second;
  }
  std::string character_set() override { return locale_character_set; }
  // As with a file, a write started is captured when it is finished; one
  // at a time, and nothing else written meanwhile.
  void write_stdout(const char* data, std::size_t size) override;
  void start_stdout_write(const char* data, std::size_t size) override;
  void finish_stdout_write() override;
  int stdout_writes_beside = 0;  // writes of standard output started
  bool watch_keyboard(KeyListener& listener) override {
    key_listener_ = &listener;
    return true;
  }
  void pause_briefly() override { events += 'P'; }
  void wait_a_moment() override;
  void discard_typed_keys() override {
    events += 'D';
    kept_keys.clear();
  }
  // A wake-up that comes while the key is waited for (at_key_wait may
  // deliver a signal) ends the wait without the key.
  bool wait_for_key() override {
    events += 'K';
    if (at_key_wait) at_key_wait();
    if (wakeup_) return false;
    if (!kept_keys.empty()) kept_keys.erase(kept_keys.begin());
    return true;
  }
  // A key press as the watcher hands it over.
  void press(const std::string& key);
  void catch_signals(SignalListener& listener) override { listener_ = &listener; }
  void clear_wakeup() override { wakeup_ = false; }
  StopCause stop_cause() override { return stop_cause_; }
  int suspensions = 0;
  void suspend_process() override {
    ++suspensions;
    events += 'S';
    deliver_signal(FakeSignal::resume);
  }
  bool suspendable = true;  // false: no shell could let the run go on
  bool can_suspend() override { return suspendable; }
  // Called at each moment a pause waits, before its key is pressed; and at
  // each wait for a key, before the key is taken.
  std::function<void()> while_paused;
  std::function<void()> at_key_wait;
  // The keyboard's input ends, as the watcher tells it.
  void lose_keyboard() {
    if (key_listener_) key_listener_->keyboard_gone();
  }
  // A stop that no end of the run acted on is the one the real platform
  // ends the process by here: it is told apart from an end by the stop.
  [[noreturn]] void exit_process(int code) override {
    throw FakeExit{code, FakeSignal::none, static_cast<FakeSignal>(stop_cause_)};
  }
  [[noreturn]] void end_by_stop(StopCause cause) override { throw FakeExit{0, static_cast<FakeSignal>(cause)}; }

 private:
  struct Handle {
    std::string path;
    std::size_t position = 0;
    int reads = 0;
  };
  std::string absolute(const std::string& path) const;
  OpenResult open_existing(const std::string& path);
  Reason missing_reason(const std::string& path) const;

  std::map<std::string, FakeFile> files_;
  std::set<std::string> directories_;
  std::map<int, Handle> handles_;
  struct StartedRead {
    int handle = -1;
    char* buffer = nullptr;
    std::size_t size = 0;
  } started_;
  struct StartedWrite {
    int handle = -1;
    const char* data = nullptr;
    std::size_t size = 0;
  } started_write_, started_stdout_write_;
  int next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
  SignalListener* listener_ = nullptr;
  KeyListener* key_listener_ = nullptr;
  bool wakeup_ = false;
  bool ending_ = false;  // a break or a stop signal came: no write waits
  StopCause stop_cause_ = StopCause::none;  // the first stop signal delivered
};

}  // namespace klav
