#include "print/number_form.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace klav {
namespace {

std::string form(std::int32_t value) {
  char out[MAX_NUMBER_FORM];
  return std::string(out, format_number(value, out));
}

TEST(NumberForm, SignDigitsAndOneBlank) {
  EXPECT_EQ(form(0), " 0 ");
  EXPECT_EQ(form(12), " 12 ");
  EXPECT_EQ(form(-7), "-7 ");
  EXPECT_EQ(form(-1), "-1 ");
  EXPECT_EQ(form(std::numeric_limits<std::int32_t>::max()), " 2147483647 ");
  EXPECT_EQ(form(std::numeric_limits<std::int32_t>::min()), "-2147483648 ");
}

}  // namespace
}  // namespace klav

namespace klav {
namespace {

TEST(CounterForm, CountsLikeTheNumberForm) {
  CounterForm counter;
  EXPECT_EQ(counter.text(), " 0 ");
  for (std::int32_t value = 1; value <= 100000; ++value) {
    counter.increment();
    ASSERT_EQ(counter.text(), form(value));
  }
}

TEST(CounterForm, StartsAtAnyValue) {
  for (const std::int32_t value : {0, 9, 10, 999, 1000, 123456, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(CounterForm(value).text(), form(value));
  }
}

// The two pieces of the split form must read as the form, counted on from
// any value, across every change of its size and of its head.
TEST(SplitCounterForm, HeadAndTailReadAsTheForm) {
  const auto text_of = [](const SplitCounterForm& number, const char* tail) {
    return std::string(number.head(), number.head_size()) + std::string(tail, number.size() - number.head_size());
  };
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  for (const std::int32_t start : {0, 1, 8, 95, 990, 1998, 9990, 99999, 999000, most - 2500}) {
    SplitCounterForm number(start);
    const char* tail = number.tail();
    for (std::int32_t value = start; value < start + 2500 && value <= most - 1; ++value) {
      if (value == number.changes_at()) {
        number = SplitCounterForm(value);
        tail = number.tail();
      }
      ASSERT_EQ(text_of(number, tail), form(value)) << "counted on from " << start;
      ASSERT_EQ(text_of(SplitCounterForm(value), SplitCounterForm(value).tail()), form(value));
      tail += SplitCounterForm::TAIL_STEP;
    }
  }
  EXPECT_EQ(text_of(SplitCounterForm(most), SplitCounterForm(most).tail()), form(most));
}

// A caller counts on from a form until the value it changes at, so that
// value must lie beyond the form's own, up to the largest line number.
TEST(SplitCounterForm, ChangesOnlyAfterItsOwnValue) {
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  for (const std::int32_t value : {0, 9, 10, 99, 100, 999, 1000, 999999, most - 1000, most - 647, most - 1, most}) {
    EXPECT_GT(SplitCounterForm(value).changes_at(), value) << value;
  }
}

TEST(NumberForm, EveryWidth) {
  for (std::int32_t value : {9, 10, 99, 100, 999, 1000, 32766, 99999, 1000000}) {
    EXPECT_EQ(form(value), " " + std::to_string(value) + " ");
    EXPECT_EQ(form(-value), "-" + std::to_string(value) + " ");
  }
}

}  // namespace
}  // namespace klav
