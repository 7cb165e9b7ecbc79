// The platform on Linux: system calls behind the Platform interface, with
// errno translated into a Reason in one place (reason_from_errno, in
// posix_files.cc). One class; its members are made in one file a topic:
//   posix_platform.cc  its making, the command words, the clock, the
//                      environment and the locale's character set
//   posix_files.cc     opening, locks, closing, identities, directories
//   posix_file_io.cc   reads and writes, the waits of pipes and devices
//   posix_streams.cc   the standard streams
//   posix_terminal.cc  the terminal's settings, the cursor query, its size
//   posix_keyboard.cc  the keyboard watcher, the kept keys, the key waits
//   posix_signals.cc   signals, suspension and the end of the process
// What these share is in posix_internal.h; the threads that make reads and
// writes beside the run are beside_transfer.h's.
#pragma once

#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cursor_reply.h"
#include "platform/platform.h"
#include "platform/beside_transfer.h"
#include "platform/kept_keys.h"

namespace klav {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform(int argc, char** argv);
  ~PosixPlatform() override;

  // posix_platform.cc
  std::vector<std::string> command_words() override;
  std::uint64_t milliseconds() override;
  std::string environment(const char* name) override;
  std::string character_set() override;

  // posix_files.cc
  OpenResult open_for_reading(const std::string& path) override;
  OpenResult open_for_writing(const std::string& path) override;
  OpenResult create_file(const std::string& path) override;
  Reason remove_file(const std::string& path) override;
  Reason close(int handle) override;
  FileIdentity identify(const std::string& path) override;
  FileIdentity identify_handle(int handle) override;
  FileIdentity identify_stdout() override;
  bool list_directory(const std::string& path, std::vector<std::string>& names) override;
  std::string current_directory() override;
  std::string drive_directory(char drive) override;
  std::string device_path(std::string_view device) override;

  // posix_file_io.cc
  IoResult read(int handle, char* buffer, std::size_t size) override;
  void start_read(int handle, char* buffer, std::size_t size) override;
  IoResult finish_read() override;
  bool ready_to_read(int handle) override;
  IoResult write(int handle, const char* data, std::size_t size) override;
  Reason wait_writable(int handle) override;
  void start_write(int handle, const char* data, std::size_t size) override;
  IoResult finish_write() override;
  Reason truncate(int handle) override;

  // posix_streams.cc
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  bool stdout_is_terminal() override;
  bool smart_terminal() override;
  StreamKind stdout_kind() override;
  void widen_stdout_pipe() override;
  void write_stdout(const char* data, std::size_t size) override;
  void start_stdout_write(const char* data, std::size_t size) override;
  void finish_stdout_write() override;

  // posix_terminal.cc
  TerminalState open_terminal(TerminalInfo& info) override;
  bool find_cursor(TerminalInfo& info) override;
  bool terminal_size(int& rows, int& columns) override;
  bool terminal_resized() override;
  void restore_terminal() override;

  // posix_keyboard.cc
  bool watch_keyboard(KeyListener& listener) override;
  void pause_briefly() override;
  void wait_a_moment() override;
  void discard_typed_keys() override;
  bool wait_for_key() override;

  // posix_signals.cc
  void catch_signals(SignalListener& listener) override;
  void clear_wakeup() override;
  StopCause stop_cause() override;
  void suspend_process() override;
  bool can_suspend() override;
  [[noreturn]] void exit_process(int code) override;
  [[noreturn]] void end_by_stop(StopCause cause) override;

 private:
  // The terminal.
  bool take_terminal();
  // The terminal's line settings made these, asked again when a signal or
  // a busy terminal cuts the call short; true when they took.
  bool apply(const termios& settings);
  bool settings_still_the_runs();
  bool ask_cursor(TerminalInfo& info);
  void drain_late_reply();
  void read_replies(std::string& bytes, CursorReplies& replies);
  // The keyboard.
  void watch_keys(std::string pending);
  bool start_watcher();  // false where its thread cannot be made
  void leave_keys_unwatched();
  void stop_watching();
  bool is_late_reply(std::string_view key);
  void hand_over(std::string_view key);
  void give_back_keys();
  // The files. Remembers whether a handle that opened is a regular file.
  OpenResult noted(OpenResult opened);
  bool is_regular(int handle) const;

  std::vector<std::string> words_;
  std::vector<bool> regular_handles_;  // by handle

  int tty_ = -1;  // the console's terminal, while the run holds it
  termios saved_{};
  bool settings_saved_ = false;
  bool settings_refused_ = false;  // they could not be read: the terminal is left alone
  bool settings_changed_ = false;  // set by the run since they were saved
  termios run_settings_{};         // those of open_terminal, once they took
  bool run_settings_set_ = false;
  termios last_applied_{};         // the last the run gave the terminal
  bool last_applied_known_ = false;  // and they took
  std::string typed_ahead_;  // keys that came in while the terminal was asked
  bool awaiting_reply_ = false;  // the terminal was asked and did not answer in time

  KeyListener* listener_ = nullptr;
  std::thread watcher_;
  int stop_watch_[2] = {-1, -1};
  KeptKeys kept_;
  int console_handle_ = -1;  // the console's terminal opened as a file

  // The read made ahead, the write made behind, and the write of standard
  // output made behind.
  BesideTransfer reads_;
  BesideTransfer writes_;
  BesideTransfer stdout_writes_;
};

}  // namespace klav
