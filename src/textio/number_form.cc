#include "textio/number_form.h"

#include <charconv>

namespace klav {

std::size_t format_number(std::int32_t value, char* out) {
  // Work on the magnitude unsigned, so the most negative value has one too.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  out[0] = value < 0 ? '-' : ' ';
  if (magnitude < 100) {
    // Most lengths on the progress line.
    std::size_t length = 1;
    if (magnitude >= 10) out[length++] = static_cast<char>('0' + magnitude / 10);
    out[length++] = static_cast<char>('0' + magnitude % 10);
    out[length++] = ' ';
    return length;
  }
  char* end = std::to_chars(out + 1, out + MAX_NUMBER_FORM - 1, magnitude).ptr;
  *end++ = ' ';
  return static_cast<std::size_t>(end - out);
}

}  // namespace klav
