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

TEST(NumberForm, EveryWidth) {
  for (std::int32_t value : {9, 10, 99, 100, 999, 1000, 32766, 99999, 1000000}) {
    EXPECT_EQ(form(value), " " + std::to_string(value) + " ");
    EXPECT_EQ(form(-value), "-" + std::to_string(value) + " ");
  }
}

}  // namespace
}  // namespace klav
