// The console's control events on Windows, which stand for the signals of
// other systems: Ctrl+C and Ctrl+Break that reach the handler break the
// run; a closed console, a logoff and a shutdown stop it. Also the wake-up
// of the calls that wait, and the end of the process. What the events left
// behind is kept here only; the other parts of the platform reach it
// through the functions of windows_internal.h. Windows has no suspension.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

namespace {

// What a console program ended by a control event exits with.
constexpr UINT ENDED_BY_EVENT = 0xC000013A;

// Set by a break or a stop: a call that waits for it wakes up.
HANDLE g_wake = nullptr;
// The run's main thread, whose call that waits in the system (a read of a
// pipe, a write nobody reads) a break or a stop cuts short.
HANDLE g_main_thread = nullptr;
// The handler runs on a thread of its own: what it tells, and the events
// that came before there was a listener, in the order they came, are
// guarded.
std::mutex g_listener_mutex;
Platform::SignalListener* g_listener = nullptr;
std::vector<SignalMeaning> g_early;
// The first stop that came, whether or not the run has acted on it: the
// event's number and one, the one record of the stop's cause.
std::atomic<int> g_stop_event{0};
// A break came: the run ends at its next check point.
std::atomic<bool> g_break_asked{false};
std::atomic<bool> g_resized{false};

void tell(SignalMeaning meaning) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (g_listener) {
    g_listener->signal_caught(meaning);
  } else {
    g_early.push_back(meaning);
  }
}

void cut_short_waiting_call() {
  if (g_wake) ::SetEvent(g_wake);
  if (g_main_thread) ::CancelSynchronousIo(g_main_thread);
}

// A break is acted on by the run; a stop too, and the handler then waits
// while the run writes its output out and ends the process, which the
// system allows it for some seconds.
BOOL WINAPI on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      tell(SignalMeaning::break_run);
      g_break_asked.store(true);
      cut_short_waiting_call();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int none = 0;
      g_stop_event.compare_exchange_strong(none, static_cast<int>(event) + 1);
      tell(SignalMeaning::stop);
      cut_short_waiting_call();
      ::Sleep(INFINITE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void catch_events_from_start() {
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_main_thread == nullptr) {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &g_main_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  ::SetConsoleCtrlHandler(on_control_event, TRUE);
}

HANDLE wake_event() { return g_wake; }

bool woken_up() { return g_wake && ::WaitForSingleObject(g_wake, 0) == WAIT_OBJECT_0; }

bool run_ending() { return g_stop_event.load() != 0 || g_break_asked.load(); }

void break_by_key() {
  g_break_asked.store(true);
  cut_short_waiting_call();
}

void note_resized() {
  g_resized.store(true);
  tell(SignalMeaning::resized);
}

bool take_resized() { return g_resized.exchange(false); }

void WindowsPlatform::catch_signals(SignalListener& listener) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  g_listener = &listener;
  for (SignalMeaning meaning : g_early) listener.signal_caught(meaning);
  g_early.clear();
}

void WindowsPlatform::clear_wakeup() {
  if (g_wake) ::ResetEvent(g_wake);
}

StopCause WindowsPlatform::stop_cause() { return static_cast<StopCause>(g_stop_event.load()); }

void WindowsPlatform::suspend_process() {}

bool WindowsPlatform::can_suspend() { return false; }

void WindowsPlatform::exit_process(int code) {
  if (const StopCause cause = stop_cause(); cause != StopCause::none) end_by_stop(cause);
  ::ExitProcess(static_cast<UINT>(code));
}

void WindowsPlatform::end_by_stop(StopCause) { ::ExitProcess(ENDED_BY_EVENT); }

}  // namespace klav
