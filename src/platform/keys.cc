/*
 * Tells from the first byte which form a key has, then looks for its end, giving 0 where the bytes
 * run out first.
 */
#include "platform/keys.h"

namespace klav {

std::size_t first_key_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char first = byte(0);
  if (first == 0x1B) {
    if (bytes.size() < 2) return 0;
    if (bytes[1] == 'O') return bytes.size() >= 3 ? 3 : 0;
    if (bytes[1] != '[') return 2;
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      if (byte(i) >= 0x40 && byte(i) <= 0x7E) return i + 1;
      if (byte(i) < 0x20 || byte(i) > 0x3F) return i;  // broken off: what came is the key
    }
    return 0;
  }
  std::size_t length = 1;
  if (first >= 0xF0 && first <= 0xF7) {
    length = 4;
  } else if (first >= 0xE0) {
    // F8 to FF begin no UTF-8 character, so each is a key by itself.
    length = first <= 0xEF ? 3 : 1;
  } else if (first >= 0xC0) {
    length = 2;
  }
  if (length == 1) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    // A byte that cannot continue the character ends the key before it: C3 then z gives 1.
    if ((byte(i) & 0xC0) != 0x80) return i;
  }
  return length;
}

}  // namespace klav
