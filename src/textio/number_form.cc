#include "textio/number_form.h"

namespace klav {

std::size_t format_number(std::int32_t value, char* out) {
  // Work on the magnitude unsigned, so the most negative value has one too.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  out[length++] = value < 0 ? '-' : ' ';
  while (count > 0) out[length++] = digits[--count];
  out[length++] = ' ';
  return length;
}

}  // namespace klav
