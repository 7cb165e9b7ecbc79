#include "console/standard_output.h"

#include <cstring>

namespace klav {

void StandardOutput::flush() {
  if (filled_ == 0) return;
  if (before_write_) before_write_();
  platform_.write_stdout(buffer_, filled_);
  filled_ = 0;
}

void StandardOutput::put_large(std::string_view bytes) {
  flush();
  if (bytes.size() >= sizeof(buffer_)) {
    if (before_write_) before_write_();
    platform_.write_stdout(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_, bytes.data(), bytes.size());
  filled_ = bytes.size();
}

}  // namespace klav
