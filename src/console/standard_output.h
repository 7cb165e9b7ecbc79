// Standard output, gathered into a block before it is written. The bytes
// reach the stream in the order they were put; flush() must run before
// anything waits and at every end, and returns with every byte written. A
// failed write is ignored. Before any write, the hook given is called: it
// may raise, and the write is then not made. Where the stream is a regular
// file, a full block can be left to the platform to write beside the run
// while the next one fills.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace klav {

class StandardOutput {
 public:
  explicit StandardOutput(Platform& platform) : platform_(platform) {}
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  static constexpr std::size_t BUFFER_SIZE = 256 * 1024;
  void put(std::string_view bytes) {
    if (bytes.size() > BUFFER_SIZE - filled_) {
      put_large(bytes);
      return;
    }
    std::memcpy(buffer_ + filled_, bytes.data(), bytes.size());
    filled_ += bytes.size();
  }
  void put(char byte) {
    if (filled_ == BUFFER_SIZE) write_full();
    buffer_[filled_++] = byte;
  }
  void flush();
  // From now on, full blocks are written beside the run.
  void write_beside();

  // Space for size bytes (at most BUFFER_SIZE) to be written straight into
  // the buffer; commit says where the writing ended.
  char* reserve(std::size_t size) {
    if (size > BUFFER_SIZE - filled_) write_full();
    return buffer_ + filled_;
  }
  void commit(const char* end) { filled_ = static_cast<std::size_t>(end - buffer_); }
  const char* buffer_end() const { return buffer_ + BUFFER_SIZE; }

  // The bytes put since the last write, and a cut back to fewer of them.
  std::size_t filled() const { return filled_; }
  void cut_to(std::size_t filled) { filled_ = filled < filled_ ? filled : filled_; }
  void set_before_write(std::function<void()> before_write) { before_write_ = std::move(before_write); }

 private:
  void put_large(std::string_view bytes);
  // Writes the block, full or nearly so: beside the run where it can.
  void write_full();
  // Waits for a write made beside the run, if any.
  void settle();

  Platform& platform_;
  std::function<void()> before_write_;
  std::size_t filled_ = 0;
  char first_[BUFFER_SIZE];
  // The block being filled: the first, or where blocks are written beside
  // the run, either of the two in turn.
  char* buffer_ = first_;
  std::unique_ptr<char[]> second_;
  bool writing_ = false;  // a write beside the run is under way
};

}  // namespace klav
