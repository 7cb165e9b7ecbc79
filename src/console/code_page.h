// Code page 437: the glyph of every byte, as the screen shows it. Control
// bytes have their PC glyphs too (0x01 is a smiling face, 0x7F a house), so
// nothing printed can act as a control sequence on the terminal. Glyphs
// holds them in the terminal's character set.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace klav {

// The UTF-8 of the glyph of byte, 1 to 3 bytes.
std::string_view glyph_utf8(unsigned char byte);
// An ASCII character that stands for the glyph of byte.
char glyph_stand_in(unsigned char byte);

// The bytes that show each glyph on a terminal of a character set, named as
// the locale names it ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"): its UTF-8
// in UTF-8; in another set the glyph's one byte where the set has it, else
// the glyph's ASCII stand-in. Every glyph takes one column either way.
class Glyphs {
 public:
  explicit Glyphs(std::string_view character_set = "UTF-8");
  std::string_view of(unsigned char byte) const {
    return std::string_view(bytes_[byte].data(), sizes_[byte]);
  }

 private:
  std::array<std::array<char, 4>, 256> bytes_{};
  std::array<std::uint8_t, 256> sizes_{};
};

}  // namespace klav
