// KeptKeys: the keys a keyboard watcher keeps for whoever reads the
// keyboard later, on every host, in the order they came. The watcher's
// thread keeps them; the run reads them as the bytes of a file, or waits
// for the next at the key prompt; what nobody took is handed back at the
// end. A wait ends when the keyboard is gone, or when woken() says that a
// wake-up came; it looks at woken() every KEY_WAIT_MS.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace klav {

class KeptKeys {
 public:
  struct Key {
    std::string bytes;   // as a terminal sends it; empty for a key with no character
    std::string native;  // the platform's own form of it, for handing it back
  };
  static constexpr std::chrono::milliseconds KEY_WAIT_MS{50};

  void keep(Key key);
  // Whoever waits looks again: the keyboard is gone, or a wake-up came.
  void gone();
  void wake() { came_.notify_all(); }
  void start_again();  // a new watcher: the keyboard is there again

  // The bytes of the kept keys, as they come: the end of the data (0 bytes)
  // once the keyboard is gone, Reason::interrupted at a wake-up.
  IoResult read(char* buffer, std::size_t size, bool (*woken)());
  bool readable();
  // The next key that has a character: true once it came or the keyboard
  // is gone, false at a wake-up.
  bool wait_for_key(bool (*woken)());
  std::vector<Key> take_all();
  void clear();

 private:
  std::mutex mutex_;
  std::condition_variable came_;
  std::deque<Key> keys_;
  std::string reading_;  // what the read has left of the key it took
  bool gone_ = false;
};

}  // namespace klav
