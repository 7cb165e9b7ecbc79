#include "platform/beside_transfer.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#define KLAV_SPIN_PAUSE() _mm_pause()
#else
#define KLAV_SPIN_PAUSE() ((void)0)
#endif

namespace klav {

// The state, once it is one that ready() takes: looked for a few
// microseconds, then waited for asleep.
template <class Ready>
int BesideTransfer::await_state(Ready ready) {
  constexpr auto LOOK = std::chrono::microseconds(30);
  const auto give_up = std::chrono::steady_clock::now() + LOOK;
  for (unsigned looks = 0;; ++looks) {
    const int now = state_.load(std::memory_order_acquire);
    if (ready(now)) return now;
    if (looks % 64 == 63 && std::chrono::steady_clock::now() > give_up) break;
    KLAV_SPIN_PAUSE();
  }
  std::unique_lock<std::mutex> lock(sleep_mutex_);
  int now;
  woken_.wait(lock, [&] { return ready(now = state_.load(std::memory_order_acquire)); });
  return now;
}

// Taking the lock between the store and the wake-up: a side about to sleep
// either sees the new state or sleeps already.
void BesideTransfer::set_state(int state) {
  state_.store(state, std::memory_order_release);
  { const std::lock_guard<std::mutex> lock(sleep_mutex_); }
  woken_.notify_all();
}

BesideTransfer::~BesideTransfer() {
  if (!thread_.joinable()) return;
  // A transfer under way is let end first.
  await_state([](int now) { return now != asked; });
  set_state(quit);
  thread_.join();
}

void BesideTransfer::start(int handle, char* buffer, std::size_t size) {
  if (!thread_.joinable() && !without_thread_) without_thread_ = !start_quiet_thread(thread_, [this] { run(); });
  handle_ = handle;
  buffer_ = buffer;
  size_ = size;
  set_state(asked);
}

IoResult BesideTransfer::finish() {
  if (without_thread_) return transfer_(handle_, buffer_, size_);
  await_state([](int now) { return now == done; });
  const IoResult result = result_;
  set_state(idle);
  return result;
}

void BesideTransfer::run() {
  for (;;) {
    if (await_state([](int now) { return now == asked || now == quit; }) == quit) return;
    result_ = transfer_(handle_, buffer_, size_);
    set_state(done);
  }
}

}  // namespace klav
