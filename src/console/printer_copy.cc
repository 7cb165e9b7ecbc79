/*
 * Copies console bytes through one printer handle kept between calls; when the request is switched
 * off from outside, the next copy closes the handle and drops its bytes.
 */
#include "console/printer_copy.h"

namespace klav {

void PrinterCopy::copy_or_close(std::string_view bytes) {
  if (!on_.load()) {
    switch_off();
    return;
  }
  // Called ahead of the open, so a hook that raises leaves handle_ as it was.
  if (before_copy_) before_copy_();
  if (handle_ < 0) {
    const OpenResult opened = platform_.open_for_writing(platform_.device_path(PRINTER_DEVICE));
    if (opened.reason != Reason::ok) {
      on_.store(false);
      return;
    }
    handle_ = opened.handle;
  }
  if (platform_.write(handle_, bytes.data(), bytes.size()).reason != Reason::ok) switch_off();
}

void PrinterCopy::switch_off() {
  on_.store(false);
  platform_.close(handle_);
  handle_ = -1;
}

}  // namespace klav
