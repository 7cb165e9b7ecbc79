// Code page 437: the glyph of every byte, as the screen shows it. Control
// bytes have their PC glyphs too (0x01 is a smiling face, 0x7F a house), so
// nothing printed can act as a control sequence on the terminal.
#pragma once

#include <string_view>

namespace klav {

// The UTF-8 of the glyph of byte, 1 to 3 bytes.
std::string_view glyph_utf8(unsigned char byte);

}  // namespace klav
