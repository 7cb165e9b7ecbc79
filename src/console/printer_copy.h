// The printer copy: while it is switched on, every byte shown on the
// console goes to the first printer port as well. The printer is opened
// when the first byte is to be copied; where it cannot be opened or a write
// to it fails, the copy switches itself off without a message. Before
// bytes are copied, the hook given is called: it may raise, and they are
// then not copied.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace klav {

// The first printer port, as the program names its devices.
inline constexpr std::string_view PRINTER_DEVICE = "LPT1";

class PrinterCopy {
 public:
  // switched_on: the request to copy, switched from outside (a key).
  PrinterCopy(Platform& platform, std::atomic<bool>& switched_on) : platform_(platform), on_(switched_on) {}
  PrinterCopy(const PrinterCopy&) = delete;
  PrinterCopy& operator=(const PrinterCopy&) = delete;

  void copy(std::string_view bytes) {
    if (active()) copy_or_close(bytes);
  }
  // Whether copy() has anything to do.
  bool active() const { return on_.load(std::memory_order_relaxed) || handle_ >= 0; }
  void set_before_copy(std::function<void()> before_copy) { before_copy_ = std::move(before_copy); }

 private:
  void copy_or_close(std::string_view bytes);
  void switch_off();

  Platform& platform_;
  std::atomic<bool>& on_;
  int handle_ = -1;
  std::function<void()> before_copy_;
};

}  // namespace klav
