// The working space: one budget shared by every text of the run (the line
// buffer, the line being gathered, file names) and the file records. It
// only counts; the memory itself is kept by the owners of the texts. claim()
// raises 14 "Out of string space" when the budget cannot take more.
#pragma once

#include <cstddef>

namespace klav {

// Large enough that a line of the longest readable length is always
// delivered whole, whatever the line before it and the two file names: the
// length limit of the reader binds first.
inline constexpr std::size_t DEFAULT_WORKING_SPACE = std::size_t{1} << 20;

class WorkingSpace {
 public:
  explicit WorkingSpace(std::size_t capacity = DEFAULT_WORKING_SPACE) : capacity_(capacity) {}

  std::size_t free() const { return capacity_ - used_; }
  bool can_claim(std::size_t bytes) const { return bytes <= free(); }
  void claim(std::size_t bytes);  // raises 14 when bytes are more than free()
  void release(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
};

}  // namespace klav
