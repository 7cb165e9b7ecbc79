#include "print/number_form.h"

#include <charconv>
#include <cstring>

namespace klav {

std::size_t format_number(std::int32_t value, char* out) {
  if (value >= 0 && value < SMALL_FORMS) {
    const char* form = small_forms::TABLE.forms + static_cast<std::size_t>(value) * small_forms::FORM;
    std::memcpy(out, form, small_forms::FORM);
    return static_cast<std::size_t>(form[7]);
  }
  // Work on the magnitude unsigned, so the most negative value has one too.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  out[0] = value < 0 ? '-' : ' ';
  char* end = std::to_chars(out + 1, out + MAX_NUMBER_FORM - 1, magnitude).ptr;
  *end++ = ' ';
  return static_cast<std::size_t>(end - out);
}

}  // namespace klav
