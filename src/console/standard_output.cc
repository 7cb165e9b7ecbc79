/*
 * Hands gathered bytes to the platform, keeping their order by finishing a write under way before
 * making another. The hook runs first, so if it raises, filled_ still counts the buffered bytes.
 */
#include "console/standard_output.h"

#include <cstring>

namespace klav {

void StandardOutput::flush() {
  if (filled_ > 0) {
    if (before_write_) before_write_();
    settle();
    platform_.write_stdout(buffer_, filled_);
    filled_ = 0;
  }
  // Needed when the buffer is empty but the last block is still being written.
  settle();
}

void StandardOutput::write_beside() {
  // Taken as the kernel gives it: untouched until the first block is full.
  if (!second_) second_.reset(new char[BUFFER_SIZE]);
}

void StandardOutput::write_full() {
  if (!second_) {
    flush();
    return;
  }
  if (filled_ == 0) return;
  if (before_write_) before_write_();
  settle();
  platform_.start_stdout_write(buffer_, filled_);
  writing_ = true;
  // The block just handed over must stay unchanged until settle(), so filling goes on in the other
  // one.
  buffer_ = buffer_ == first_ ? second_.get() : first_;
  filled_ = 0;
}

void StandardOutput::settle() {
  if (!writing_) return;
  writing_ = false;
  platform_.finish_stdout_write();
}

void StandardOutput::put_large(std::string_view bytes) {
  flush();
  if (bytes.size() >= BUFFER_SIZE) {
    if (before_write_) before_write_();
    platform_.write_stdout(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_, bytes.data(), bytes.size());
  filled_ = bytes.size();
}

}  // namespace klav
