/*
 * Passes keys from the thread that keeps them to those that read or wait, through a queue under
 * one mutex. A key leaves the queue once read() or wait_for_key() takes it, or take_all() or
 * clear() empties it. Both waits look at the kept keys first, then at gone_, then at woken(), so
 * keys kept before the keyboard went are still delivered.
 */
#include "platform/kept_keys.h"

#include <algorithm>
#include <utility>

namespace klav {

void KeptKeys::keep(Key key) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    keys_.push_back(std::move(key));
  }
  came_.notify_all();
}

void KeptKeys::gone() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
  }
  came_.notify_all();
}

void KeptKeys::start_again() {
  const std::lock_guard<std::mutex> lock(mutex_);
  gone_ = false;
}

IoResult KeptKeys::read(char* buffer, std::size_t size, bool (*woken)()) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Keys without bytes are dropped here. A read never joins two keys: of ESC [ A, size 2 gives
    // ESC [ and the next read A.
    while (reading_.empty() && !keys_.empty()) {
      reading_ = std::move(keys_.front().bytes);
      keys_.pop_front();
    }
    if (!reading_.empty()) {
      const std::size_t count = std::min(size, reading_.size());
      std::copy_n(reading_.begin(), count, buffer);
      reading_.erase(0, count);
      return IoResult{count, Reason::ok};
    }
    // A keyboard that is gone has no more to give: the end of the data.
    if (gone_) return IoResult{0, Reason::ok};
    if (woken()) return IoResult{0, Reason::interrupted};
    // wake() notifies without the lock, so its signal can come just before this sleep and be
    // missed; the time limit bounds the delay.
    came_.wait_for(lock, KEY_WAIT_MS);
  }
}

bool KeptKeys::readable() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !reading_.empty() ||
         std::any_of(keys_.begin(), keys_.end(), [](const Key& key) { return !key.bytes.empty(); });
}

bool KeptKeys::wait_for_key(bool (*woken)()) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (!keys_.empty()) {
      const bool character = !keys_.front().bytes.empty();
      keys_.pop_front();
      if (character) return true;
    }
    if (gone_) return true;
    if (woken()) return false;
    came_.wait_for(lock, KEY_WAIT_MS);
  }
}

// What read() has left of a key stays in reading_.
std::vector<KeptKeys::Key> KeptKeys::take_all() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Key> all(std::make_move_iterator(keys_.begin()), std::make_move_iterator(keys_.end()));
  keys_.clear();
  return all;
}

void KeptKeys::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
  reading_.clear();
}

}  // namespace klav
