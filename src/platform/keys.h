// Cutting the bytes a terminal sends into keys: one byte; ESC [ and its
// parameters up to the final byte; ESC O and one byte; ESC and one byte
// (Alt with a key); the bytes of one UTF-8 character.
#pragma once

#include <cstddef>
#include <string_view>

namespace klav {

// The length of the first whole key in bytes, or 0 when it is not complete
// yet (more bytes may follow; a lone ESC is a key of its own once a short
// time has passed without them).
std::size_t first_key_length(std::string_view bytes);

}  // namespace klav
