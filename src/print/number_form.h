// The printed form of a number: a sign position (blank, or '-' for a
// negative value), the decimal digits without leading zeros, one blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"

namespace klav {

// The longest form: sign, ten digits, blank.
inline constexpr std::size_t MAX_NUMBER_FORM = 12;

// The values whose forms stand ready in a table: the lengths of nearly
// every line.
inline constexpr std::int32_t SMALL_FORMS = 1000;

namespace small_forms {
// A slot of eight bytes each: the form and, in the last byte, its length. A
// slot of padding behind them makes SHORT_ITEM bytes readable from every
// form.
inline constexpr std::size_t SLOT = 8;
inline constexpr std::size_t LENGTH_AT = SLOT - 1;
struct Table {
  char forms[(SMALL_FORMS + 1) * SLOT];
  constexpr Table() : forms() {
    for (std::int32_t value = 0; value < SMALL_FORMS; ++value) {
      char* form = forms + value * SLOT;
      std::size_t length = 0;
      form[length++] = ' ';
      if (value >= 100) form[length++] = static_cast<char>('0' + value / 100);
      if (value >= 10) form[length++] = static_cast<char>('0' + value / 10 % 10);
      form[length++] = static_cast<char>('0' + value % 10);
      form[length++] = ' ';
      form[LENGTH_AT] = static_cast<char>(length);
    }
  }
};
inline constexpr Table TABLE;

// The last three digits of every value from 1000 on and one blank, four
// bytes in eight each, with padding behind them so that SHORT_ITEM bytes
// are readable from every one.
struct LastDigits {
  char forms[SMALL_FORMS * SLOT + SHORT_ITEM];
  constexpr LastDigits() : forms() {
    for (std::int32_t value = 0; value < SMALL_FORMS; ++value) {
      char* form = forms + value * SLOT;
      form[0] = static_cast<char>('0' + value / 100);
      form[1] = static_cast<char>('0' + value / 10 % 10);
      form[2] = static_cast<char>('0' + value % 10);
      form[3] = ' ';
    }
  }
};
inline constexpr LastDigits LAST_DIGITS;
}  // namespace small_forms

// The form of a value from 0 to SMALL_FORMS - 1, from the table.
inline ShortItem small_number_form(std::int32_t value) {
  const auto start = static_cast<std::size_t>(value) * small_forms::SLOT;
  return ShortItem(small_forms::TABLE.forms, start, static_cast<std::size_t>(small_forms::TABLE.forms[start + small_forms::LENGTH_AT]));
}

// Writes the form of value into out (MAX_NUMBER_FORM bytes long; for
// values below 1000 eight bytes are written) and returns its length.
std::size_t format_number(std::int32_t value, char* out);

// The form of a counter that only goes up by one, kept as text so that
// counting costs a digit or two, not a conversion. Its storage holds
// SHORT_ITEM readable bytes from the start of the text, up to the form of
// the largest 32-bit value.
class CounterForm {
 public:
  static constexpr std::size_t STORAGE = 32;
  CounterForm() { text_[LAST] = ' '; text_[LAST - 1] = '0'; text_[LAST - 2] = ' '; start_ = LAST - 2; }
  // At value, which is not negative.
  explicit CounterForm(std::int32_t value) {
    char form[MAX_NUMBER_FORM];
    const std::size_t length = format_number(value, form);
    start_ = LAST + 1 - length;
    std::memcpy(text_ + start_, form, length);
  }
  void increment() {
    std::size_t at = LAST - 1;
    while (text_[at] == '9') text_[at--] = '0';
    if (text_[at] == ' ') {
      text_[at] = '1';
      text_[--start_] = ' ';
    } else {
      ++text_[at];
    }
  }
  std::string_view text() const { return item().text(); }
  ShortItem item() const { return ShortItem(text_, start_, LAST + 1 - start_); }

 private:
  static constexpr std::size_t LAST = 15;
  char text_[STORAGE] = {};
  std::size_t start_;
};

// The form of a counter that goes up by one, as two pieces that each move
// whole, and neither just after a byte of it was stored: the head, the
// blank and the digits before the last three, text that changes once in a
// thousand counts; and the tail, the last three digits and the blank, from
// a table. Below 1000 the head is empty and the tail is the whole form,
// from the table of small forms. Counting on up to changes_at() moves the
// tail TAIL_STEP bytes on for each count, and changes nothing else.
class SplitCounterForm {
 public:
  static constexpr std::size_t TAIL_STEP = small_forms::SLOT;

  // The form of value, which is not negative.
  explicit SplitCounterForm(std::int32_t value);
  // SHORT_ITEM readable bytes each.
  const char* head() const { return head_; }
  std::size_t head_size() const { return head_size_; }
  const char* tail() const { return tail_; }
  std::size_t size() const { return head_size_ + tail_size_; }
  // The first value whose head or size is not this form's; for the last
  // head, one past the largest value.
  std::int64_t changes_at() const { return changes_at_; }

 private:
  char head_[SHORT_ITEM] = {};
  std::size_t head_size_ = 0;
  const char* tail_;
  std::size_t tail_size_;
  std::int64_t changes_at_;
};

// The form of one number, held for printing, in storage of 16 bytes.
class NumberForm {
 public:
  static constexpr std::size_t STORAGE = 16;
  explicit NumberForm(std::int32_t value) : length_(format_number(value, form_)) {}
  std::string_view text() const { return std::string_view(form_, length_); }
  ShortItem item() const { return ShortItem(form_, length_); }

 private:
  char form_[STORAGE] = {};
  std::size_t length_;
};

}  // namespace klav
