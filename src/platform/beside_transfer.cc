#include "platform/beside_transfer.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#define KLAV_SPIN_PAUSE() _mm_pause()
#else
#define KLAV_SPIN_PAUSE() ((void)0)
#endif

namespace klav {

namespace {

// The state of state, once it is one that ready() takes: looked for a few
// microseconds, then waited for asleep.
template <class Ready>
int await_state(std::atomic<int>& state, Ready ready) {
  constexpr auto LOOK = std::chrono::microseconds(30);
  const auto give_up = std::chrono::steady_clock::now() + LOOK;
  for (unsigned looks = 0;; ++looks) {
    const int now = state.load(std::memory_order_acquire);
    if (ready(now)) return now;
    if (looks % 64 == 63 && std::chrono::steady_clock::now() > give_up) break;
    KLAV_SPIN_PAUSE();
  }
  for (;;) {
    const int now = state.load(std::memory_order_acquire);
    if (ready(now)) return now;
    state.wait(now, std::memory_order_acquire);
  }
}

}  // namespace

BesideTransfer::~BesideTransfer() {
  if (!thread_.joinable()) return;
  // A transfer under way is let end first.
  await_state(state_, [](int now) { return now != asked; });
  state_.store(quit, std::memory_order_release);
  state_.notify_all();
  thread_.join();
}

void BesideTransfer::start(int handle, char* buffer, std::size_t size) {
  if (!thread_.joinable() && !without_thread_) without_thread_ = !start_quiet_thread(thread_, [this] { run(); });
  handle_ = handle;
  buffer_ = buffer;
  size_ = size;
  state_.store(asked, std::memory_order_release);
  state_.notify_all();
}

IoResult BesideTransfer::finish() {
  if (without_thread_) return transfer_(handle_, buffer_, size_);
  await_state(state_, [](int now) { return now == done; });
  const IoResult result = result_;
  state_.store(idle, std::memory_order_release);
  return result;
}

void BesideTransfer::run() {
  for (;;) {
    if (await_state(state_, [](int now) { return now == asked || now == quit; }) == quit) return;
    result_ = transfer_(handle_, buffer_, size_);
    state_.store(done, std::memory_order_release);
    state_.notify_all();
  }
}

}  // namespace klav
