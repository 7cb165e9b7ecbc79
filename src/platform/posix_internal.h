// What the parts of the POSIX platform share, and nothing outside it uses:
// the wake-up of the calls that wait and what the signals left behind
// (kept in posix_signals.cc only), the terminal's settings asked and set,
// whole writes, waits for a handle, and the transfers and threads of the
// work made beside the run.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace klav {

Reason reason_from_errno(int error_number);

// posix_signals.cc: the signals caught from the platform's making on, and
// what they left behind.

// Caught from here on, the wake-up made: called once, before anything of
// the terminal is touched.
void catch_signals_from_start();
// The handle that a signal (or a key that stands for one) makes readable,
// so that a call waiting in poll() wakes up; -1 where there is none.
int wake_handle();
void wake_waits();
// Whether a wake-up came that no clear_wakeup has spent.
bool woken_up();
// Whether the run is sure to end (a stop signal or a break came): then
// nothing waits for a reader.
bool run_ending();
// Whether the signal was ignored when the program started: it stays so.
bool ignored_at_start(int signal);
// The terminal's suspend or quit key, read by the watcher: noted as its
// signal would be, and the waits woken.
void note_key_signal(int signal);
// The break key, read by the watcher: the run is to end, the waits are
// woken, and a call that waits in the system is cut short.
void break_by_key();
// Whether the terminal changed its size since the last call.
bool take_resized();

// posix_streams.cc

// A standard stream closed at the start is opened on the null device.
void open_closed_streams();
// Writes all of data, waiting where the handle takes no more for now,
// except once the run is to end; false where it could not.
bool write_whole(int fd, const char* data, std::size_t size);
// As write_stdout writes (the transfer of standard output's writes).
IoResult stdout_transfer(int handle, char* data, std::size_t size);

// posix_file_io.cc

// Waits until fd is readable; false when a wake-up ended the wait first.
bool wait_readable(int fd, int timeout_ms);
// The transfers of the reads and writes of regular files made beside the run.
IoResult read_transfer(int handle, char* buffer, std::size_t size);
IoResult write_transfer(int handle, char* data, std::size_t size);

// posix_terminal.cc

// The terminal's settings asked (again where a signal cuts the call short)
// and set (again, also where the terminal is busy, and twice more after
// any other failure); 0 where they took, as the system's calls say.
int get_settings(int fd, termios& settings);
int set_settings(int fd, const termios& settings);
// Whether the run is in the foreground of the terminal on fd.
bool in_foreground(int fd);

// The signals of a set held back from the calling thread for as long as
// it lives: those that come meanwhile wait.
class SignalsDeferred {
 public:
  explicit SignalsDeferred(const sigset_t& held) { ::pthread_sigmask(SIG_BLOCK, &held, &before_); }
  ~SignalsDeferred() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  sigset_t before_;
};

// The signals made to stop the terminal's reader from the background
// (TTIN, TTOU) held back: a read then fails, a change of the settings is
// made, and the process is not stopped.
sigset_t background_stops();
class BackgroundStopsDeferred : SignalsDeferred {
 public:
  BackgroundStopsDeferred() : SignalsDeferred(background_stops()) {}
};

// A thread that takes no signal: they keep coming to the run's main thread.
// False where the system cannot make one.
template <class Body>
bool start_thread(std::thread& thread, Body body) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  bool made = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    made = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return made;
}

}  // namespace klav
