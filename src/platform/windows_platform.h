// The platform on Windows: the Win32 API behind the Platform interface,
// with GetLastError translated into a Reason in one place
// (reason_from_error, in windows_files.cc). One class; its members are
// made in one file a topic:
//   windows_platform.cc  its making, the command words, the clock, the
//                        environment and the console's character set
//   windows_files.cc     names, opening with share modes, closing,
//                        identities, directories, drives and devices
//   windows_file_io.cc   reads and writes, and the transfers beside the run
//   windows_streams.cc   the standard streams
//   windows_console.cc   the console drawn on through its API, its size
//                        and cursor
//   windows_keyboard.cc  the keyboard watcher, the kept keys, the key waits
//   windows_events.cc    the console's control events (Ctrl+C, a close),
//                        the wake-up and the end of the process
// What these share is in windows_internal.h. A handle the interface
// passes as an int is the Windows handle itself: the system keeps handles
// to 32 bits, so that they pass between 32- and 64-bit processes.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/beside_transfer.h"
#include "platform/kept_keys.h"
#include "platform/platform.h"
#include "platform/vt_screen.h"
#include "platform/windows_internal.h"

namespace klav {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();
  ~WindowsPlatform() override;

  // windows_platform.cc
  std::vector<std::string> command_words() override;
  std::uint64_t milliseconds() override;
  std::string environment(const char* name) override;
  std::string character_set() override;

  // windows_files.cc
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

  // windows_file_io.cc
  IoResult read(int handle, char* buffer, std::size_t size) override;
  void start_read(int handle, char* buffer, std::size_t size) override;
  IoResult finish_read() override;
  bool ready_to_read(int handle) override;
  IoResult write(int handle, const char* data, std::size_t size) override;
  Reason wait_writable(int handle) override;
  void start_write(int handle, const char* data, std::size_t size) override;
  IoResult finish_write() override;
  Reason truncate(int handle) override;

  // windows_streams.cc
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  bool stdout_is_terminal() override;
  StreamKind stdout_kind() override;
  void widen_stdout_pipe() override;
  void write_stdout(const char* data, std::size_t size) override;
  void start_stdout_write(const char* data, std::size_t size) override;
  void finish_stdout_write() override;

  // windows_console.cc
  bool smart_terminal() override;
  TerminalState open_terminal(TerminalInfo& info) override;
  bool find_cursor(TerminalInfo& info) override;
  bool terminal_size(int& rows, int& columns) override;
  bool terminal_resized() override;
  void restore_terminal() override;

  // windows_keyboard.cc
  bool watch_keyboard(KeyListener& listener) override;
  void pause_briefly() override;
  void wait_a_moment() override;
  void discard_typed_keys() override;
  bool wait_for_key() override;

  // windows_events.cc
  void catch_signals(SignalListener& listener) override;
  void clear_wakeup() override;
  StopCause stop_cause() override;
  void suspend_process() override;
  bool can_suspend() override;
  [[noreturn]] void exit_process(int code) override;
  [[noreturn]] void end_by_stop(StopCause cause) override;

 private:
  bool console_info(CONSOLE_SCREEN_BUFFER_INFO& info);
  // What the consoles write to the console, drawn with its API.
  void draw_on_console(const char* data, std::size_t size);
  // The keyboard.
  void watch_keys();
  void hand_over(const KEY_EVENT_RECORD& event, const INPUT_RECORD& record);
  void stop_watching();
  void give_back_keys();
  // The files. Remembers the kind of each handle that opened.
  OpenResult opened(HANDLE handle, bool device);
  bool is_regular(int handle) const;

  std::vector<std::string> words_;
  std::map<int, FileKind> kinds_;  // by handle

  HANDLE out_ = INVALID_HANDLE_VALUE;  // standard output, as found at the start
  HANDLE in_ = INVALID_HANDLE_VALUE;   // standard input
  bool out_is_console_ = false;
  ConsoleCanvas canvas_{INVALID_HANDLE_VALUE};
  VtScreen screen_{canvas_};
  std::mutex screen_mutex_;
  DWORD saved_input_mode_ = 0;
  bool input_mode_changed_ = false;

  KeyListener* listener_ = nullptr;
  std::thread watcher_;
  HANDLE stop_watch_ = nullptr;  // an event: the watcher is to stop
  KeptKeys kept_;  // each with the console's input record of the key
  int console_handle_ = -1;  // the console's input opened as a file

  BesideTransfer reads_;
  BesideTransfer writes_;
  BesideTransfer stdout_writes_;
};

}  // namespace klav
