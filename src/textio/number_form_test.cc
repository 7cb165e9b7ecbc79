/*
 * Checks format_number at zero, for both signs and at the limits of the 32-bit range.
 */
#include "textio/number_form.h"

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
  // Fills the buffer exactly: sign, ten digits and blank make 12 bytes.
  EXPECT_EQ(form(std::numeric_limits<std::int32_t>::min()), "-2147483648 ");
}

}  // namespace
}  // namespace klav
