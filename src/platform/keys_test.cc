/*
 * Checks a table of byte strings against the length of their first key, 0 where it is still
 * incomplete.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace klav {
namespace {

TEST(Keys, CutIntoWholeKeys) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  // The literal "\x1B" "a" is in two parts because a hex escape would take the a as another digit.
  for (const Case& c : {Case{"", 0}, Case{"a", 1}, Case{"\x03z", 1}, Case{"\x1B", 0}, Case{"\x1B[", 0},
                        Case{"\x1B[1;5A", 6}, Case{"\x1B[P", 3}, Case{"\x1BOP", 3}, Case{"\x1BO", 0},
                        Case{"\x1B" "a", 2}, Case{"\xC3\xA4x", 2}, Case{"\xC3", 0}, Case{"\xE2\x82\xAC", 3},
                        Case{"\xF0\x9F\x98\x80", 4}, Case{"\xC3z", 1}, Case{"\x80", 1}}) {
    EXPECT_EQ(first_key_length(c.bytes), c.length) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace klav
