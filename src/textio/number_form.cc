#include "textio/number_form.h"

#include <charconv>
#include <cstring>

namespace klav {

namespace {

// The forms of 0 to 999, the lengths of nearly every line, eight bytes each:
// the form and, in the last byte, its length. A row of padding behind them
// makes SHORT_ITEM bytes readable from every form.
struct SmallForms {
  char forms[SMALL_FORMS + 1][8];
  constexpr SmallForms() : forms() {
    for (std::int32_t value = 0; value < SMALL_FORMS; ++value) {
      char* form = forms[value];
      std::size_t length = 0;
      form[length++] = ' ';
      if (value >= 100) form[length++] = static_cast<char>('0' + value / 100);
      if (value >= 10) form[length++] = static_cast<char>('0' + value / 10 % 10);
      form[length++] = static_cast<char>('0' + value % 10);
      form[length++] = ' ';
      form[7] = static_cast<char>(length);
    }
  }
};

constexpr SmallForms SMALL = SmallForms();

}  // namespace

std::string_view small_number_form(std::int32_t value) {
  return std::string_view(SMALL.forms[value], static_cast<std::size_t>(SMALL.forms[value][7]));
}

std::size_t format_number(std::int32_t value, char* out) {
  if (value >= 0 && value < SMALL_FORMS) {
    std::memcpy(out, SMALL.forms[value], 8);
    return static_cast<std::size_t>(SMALL.forms[value][7]);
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
