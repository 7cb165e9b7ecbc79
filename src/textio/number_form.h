// The printed form of a number: a sign position (blank, or '-' for a
// negative value), the decimal digits without leading zeros, one blank.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klav {

// The longest form: sign, ten digits, blank.
inline constexpr std::size_t MAX_NUMBER_FORM = 12;

// Writes the form of value into out (room for MAX_NUMBER_FORM bytes) and
// returns its length.
std::size_t format_number(std::int32_t value, char* out);

}  // namespace klav
