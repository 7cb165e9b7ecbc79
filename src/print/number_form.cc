#include "print/number_form.h"

#include <charconv>
#include <cstring>

namespace klav {

std::size_t format_number(std::int32_t value, char* out) {
  if (value >= 0 && value < SMALL_FORMS) {
    const char* form = small_forms::TABLE.forms + static_cast<std::size_t>(value) * small_forms::SLOT;
    std::memcpy(out, form, small_forms::SLOT);
    return static_cast<std::size_t>(form[small_forms::LENGTH_AT]);
  }
  // Work on the magnitude unsigned, so the most negative value has one too.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  out[0] = value < 0 ? '-' : ' ';
  char* end = std::to_chars(out + 1, out + MAX_NUMBER_FORM - 1, magnitude).ptr;
  *end++ = ' ';
  return static_cast<std::size_t>(end - out);
}

SplitCounterForm::SplitCounterForm(std::int32_t value) {
  const std::int32_t high = value / SMALL_FORMS;
  const auto low = static_cast<std::size_t>(value % SMALL_FORMS);
  if (high == 0) {
    tail_ = small_forms::TABLE.forms + low * small_forms::SLOT;
    tail_size_ = static_cast<std::size_t>(tail_[small_forms::LENGTH_AT]);
    changes_at_ = value < 10 ? 10 : value < 100 ? 100 : SMALL_FORMS;
    return;
  }
  char form[MAX_NUMBER_FORM];
  head_size_ = format_number(high, form) - 1;  // without its blank
  std::memcpy(head_, form, head_size_);
  tail_ = small_forms::LAST_DIGITS.forms + low * small_forms::SLOT;
  tail_size_ = 4;
  changes_at_ = std::int64_t{high + 1} * SMALL_FORMS;
}

}  // namespace klav
