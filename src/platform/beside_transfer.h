// BesideTransfer: the reads and writes of a real platform that are made
// beside the run, by a thread of their own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace klav {

// Made by each real platform: a thread for body that takes none of the
// signals the run catches, so that they keep coming to the run's own
// threads. False where the system cannot make one.
bool start_quiet_thread(std::thread& thread, std::function<void()> body);

// A transfer of a regular file made by a quiet thread of its own, beside
// the run, one at a time. Where no thread can be made, finish() makes the
// transfer. Each side looks for the other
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
  // The state set, and the other side woken where it sleeps.
  void set_state(int state);
  template <class Ready>
  int await_state(Ready ready);

  const Transfer transfer_;
  std::thread thread_;
  bool without_thread_ = false;  // no thread could be made
  // idle, then asked (by start), then done (by the thread), then idle
  // again (by finish); quit ends the thread.
  enum State : int { idle, asked, done, quit };
  std::atomic<int> state_{idle};
  // Where a side sleeps. (Not the atomic's own wait: the C++ library of
  // the Windows build loses its wake-ups now and then, and both sides then
  // sleep for good.)
  std::mutex sleep_mutex_;
  std::condition_variable woken_;
  int handle_ = -1;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  IoResult result_;
};

}  // namespace klav
