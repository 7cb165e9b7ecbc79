// The platform on Linux: system calls, with errno translated into a Reason
// in one place (reason_from_errno).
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

namespace klav {

Reason reason_from_errno(int error_number);

// A transfer of a regular file made by a thread of its own, beside the
// run, one at a time; the thread takes no signal, so that signals keep
// coming to the run's own threads. Where no thread
// can be made, finish() makes the transfer. Each side looks for the other
// a few microseconds before it sleeps: waking a thread that sleeps can
// take longer than the transfer of a block.
class BesideTransfer {
 public:
  using Transfer = IoResult (*)(int handle, char* buffer, std::size_t size);
  explicit BesideTransfer(Transfer transfer) : transfer_(transfer) {}
  ~BesideTransfer();
  BesideTransfer(const BesideTransfer&) = delete;
  BesideTransfer& operator=(const BesideTransfer&) = delete;

  void start(int handle, char* buffer, std::size_t size);
  IoResult finish();

 private:
  void run();

  const Transfer transfer_;
  std::thread thread_;
  bool here_ = false;  // no thread could be made
  // idle, then asked (by start), then done (by the thread), then idle
  // again (by finish); quit ends the thread.
  enum State : int { idle, asked, done, quit };
  std::atomic<int> state_{idle};
  int handle_ = -1;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  IoResult result_;
};

class PosixPlatform final : public Platform {
 public:
  PosixPlatform(int argc, char** argv);
  ~PosixPlatform() override;

  std::vector<std::string> command_words() override;
  OpenResult open_for_reading(const std::string& path) override;
  OpenResult open_for_writing(const std::string& path) override;
  OpenResult create_file(const std::string& path) override;
  Reason remove_file(const std::string& path) override;
  IoResult read(int handle, char* buffer, std::size_t size) override;
  void start_read(int handle, char* buffer, std::size_t size) override;
  IoResult finish_read() override;
  bool ready_to_read(int handle) override;
  IoResult write(int handle, const char* data, std::size_t size) override;
  Reason wait_writable(int handle) override;
  void start_write(int handle, const char* data, std::size_t size) override;
  IoResult finish_write() override;
  Reason truncate(int handle) override;
  Reason close(int handle) override;
  FileIdentity identify(const std::string& path) override;
  FileIdentity identify_handle(int handle) override;
  FileIdentity identify_stdout() override;
  bool list_directory(const std::string& path, std::vector<std::string>& names) override;
  std::string current_directory() override;
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  bool stdout_is_terminal() override;
  StreamKind stdout_kind() override;
  void widen_stdout_pipe() override;
  TerminalState open_terminal(TerminalInfo& info) override;
  bool find_cursor(TerminalInfo& info) override;
  bool terminal_size(int& rows, int& columns) override;
  bool terminal_resized() override;
  void restore_terminal() override;
  std::uint64_t milliseconds() override;
  std::string environment(const char* name) override;
  std::string character_set() override;
  void write_stdout(const char* data, std::size_t size) override;
  void start_stdout_write(const char* data, std::size_t size) override;
  void finish_stdout_write() override;
  bool watch_keyboard(KeyListener& listener) override;
  void pause_briefly() override;
  void wait_a_moment() override;
  void discard_typed_keys() override;
  bool wait_for_key() override;
  void catch_signals(SignalListener& listener) override;
  void clear_wakeup() override;
  void suspend_process() override;
  bool can_suspend() override;
  [[noreturn]] void exit_process(int code) override;
  [[noreturn]] void end_by_signal(int signal) override;

 private:
  bool take_terminal();
  // The terminal's line settings made these, asked again when a signal or
  // a busy terminal cuts the call short; true when they took.
  bool apply(const termios& settings);
  bool settings_still_the_runs();
  bool ask_cursor(TerminalInfo& info);
  void drain_late_reply();
  void read_replies(std::string& bytes, CursorReplies& replies);
  void watch_keys(std::string pending);
  bool start_watcher();  // false where its thread cannot be made
  void leave_keys_unwatched();
  void stop_watching();
  bool is_late_reply(std::string_view key);
  void hand_over(std::string_view key);
  void give_back_keys();
  // Remembers whether a handle that opened is a regular file.
  OpenResult noted(OpenResult opened);
  bool is_regular(int handle) const;
  IoResult read_typed_keys(char* buffer, std::size_t size);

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
  std::mutex keys_mutex_;
  std::condition_variable key_came_;
  std::deque<std::string> keys_;
  std::atomic<bool> keyboard_gone_{false};  // the watcher's reads failed for good
  int console_handle_ = -1;  // the console's terminal opened as a file
  std::string typed_input_;  // what the read has left of the key it took

  // The read made ahead, the write made behind, and the write of standard
  // output made behind.
  BesideTransfer reads_;
  BesideTransfer writes_;
  BesideTransfer stdout_writes_;
};

}  // namespace klav
