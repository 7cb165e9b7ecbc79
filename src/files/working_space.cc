/*
 * A claim that does not fit raises before the count changes.
 */
#include "files/working_space.h"

#include "termination/error.h"

namespace klav {

void WorkingSpace::claim(std::size_t bytes) {
  if (!can_claim(bytes)) raise_error(OUT_OF_STRING_SPACE);
  used_ += bytes;
}

}  // namespace klav
