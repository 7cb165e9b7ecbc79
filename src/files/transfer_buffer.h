// The buffer of a file's transfers: one block of bytes that a read fills or
// a write takes, with bytes before it and TRANSFER_SLACK bytes behind it. The
// block's bytes are not filled when it is made, so that the system gives
// its pages only as they are first written; the bytes before and behind it,
// which moves and scans may read before anything is put there, starts as
// zeros. Two buffers of one layout swap their bytes without a copy.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace klav {

// Readable and writable bytes on either side of every file buffer, so that
// short texts can be moved and scanned in copies and loads of a fixed size
// that run over their ends.
inline constexpr std::size_t TRANSFER_SLACK = 128;

class TransferBuffer {
 public:
  // before: the bytes in front of the block, TRANSFER_SLACK among them.
  void allocate(std::size_t before, std::size_t block) {
    size_ = before + block + TRANSFER_SLACK;
    bytes_ = std::make_unique_for_overwrite<char[]>(size_);
    std::memset(bytes_.get(), 0, before);
    std::memset(bytes_.get() + before + block, 0, TRANSFER_SLACK);
  }
  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  // Not allocated: the file has no second buffer.
  bool empty() const { return size_ == 0; }
  void swap(TransferBuffer& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace klav
