#include "console/printer_copy.h"

namespace klav {

std::atomic<bool> printer_copy_on{false};

void PrinterCopy::copy_or_close(std::string_view bytes) {
  if (!printer_copy_on.load()) {
    switch_off();
    return;
  }
  if (handle_ < 0) {
    const OpenResult opened = platform_.open_for_writing(PRINTER_PATH);
    if (opened.reason != Reason::ok) {
      printer_copy_on.store(false);
      return;
    }
    handle_ = opened.handle;
  }
  if (platform_.write(handle_, bytes.data(), bytes.size()).reason != Reason::ok) switch_off();
}

void PrinterCopy::switch_off() {
  printer_copy_on.store(false);
  platform_.close(handle_);
  handle_ = -1;
}

}  // namespace klav
