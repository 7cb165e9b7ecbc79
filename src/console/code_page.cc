#include "console/code_page.h"

// The C library's converter tells which glyphs a character set holds;
// where it has none (mingw's), a set other than UTF-8 gets the stand-ins.
#if __has_include(<iconv.h>)
#include <iconv.h>
#define KLAV_HAVE_ICONV 1
#endif

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace klav {

namespace {

// Unicode code points of the 256 glyphs; 0x00 shows as a blank.
constexpr std::array<std::uint16_t, 256> GLYPHS = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One ASCII stand-in per glyph, for a terminal whose character set has no
// better: the letter under an accent, a line for a box line, a shade for a
// block.
constexpr char STAND_INS[] =
    " oOvvcs.Oo0mfjJ*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>###||||++||+++++"
    "+--+-+||++==|=+=+--++++++++#####"
    "aBGpSsutFTOd8feN=+><()/~o...n2# ";
static_assert(sizeof STAND_INS == 257);

// Three bytes are enough for any 16-bit code point. A three-byte glyph leaves no room for a NUL,
// so length must go along with bytes.
struct Utf8 {
  char bytes[3];
  unsigned char length;
};

// For example 0x00E9 gives C3 A9, and 0x2302 gives E2 8C 82.
constexpr Utf8 encode(std::uint16_t code) {
  if (code < 0x80) return Utf8{{static_cast<char>(code), 0, 0}, 1};
  if (code < 0x800) {
    return Utf8{{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)), 0}, 2};
  }
  return Utf8{{static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))},
              3};
}

constexpr std::array<Utf8, 256> make_table() {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = encode(GLYPHS[i]);
  return table;
}

// Being constexpr, it is ready before any constructor of a static object runs.
constexpr std::array<Utf8, 256> UTF8 = make_table();

bool is_utf8(std::string_view set) { return set == "UTF-8" || set == "utf-8" || set == "UTF8" || set == "utf8"; }

}  // namespace

// The view points into the static table, so it stays valid for the whole run.
std::string_view glyph_utf8(unsigned char byte) {
  const Utf8& glyph = UTF8[byte];
  return std::string_view(glyph.bytes, glyph.length);
}

char glyph_stand_in(unsigned char byte) { return STAND_INS[byte]; }

Glyphs::Glyphs(std::string_view character_set) {
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const std::string_view utf8 = glyph_utf8(static_cast<unsigned char>(byte));
    std::memcpy(bytes_[byte].data(), utf8.data(), utf8.size());
    sizes_[byte] = static_cast<std::uint8_t>(utf8.size());
  }
  if (is_utf8(character_set)) return;
  // A glyph the set holds as one byte goes out as that byte; every other
  // one as its stand-in.
#if KLAV_HAVE_ICONV
  const std::string set(character_set.empty() ? "ANSI_X3.4-1968" : character_set);
  const iconv_t to_set = ::iconv_open(set.c_str(), "UTF-8");
#endif
  for (std::size_t byte = 0; byte < 256; ++byte) {
    char out[8];
    bool single = false;
#if KLAV_HAVE_ICONV
    if (to_set != reinterpret_cast<iconv_t>(-1)) {
      char in[3];
      std::memcpy(in, bytes_[byte].data(), sizes_[byte]);
      char* from = in;
      std::size_t from_left = sizes_[byte];
      char* to = out;
      std::size_t to_left = sizeof out;
      ::iconv(to_set, nullptr, nullptr, nullptr, nullptr);
      single = ::iconv(to_set, &from, &from_left, &to, &to_left) != static_cast<std::size_t>(-1) && from_left == 0 &&
               sizeof out - to_left == 1 && static_cast<unsigned char>(out[0]) >= 0x20 &&
               static_cast<unsigned char>(out[0]) != 0x7F;
    }
#endif
    bytes_[byte][0] = single ? out[0] : STAND_INS[byte];
    sizes_[byte] = 1;
  }
#if KLAV_HAVE_ICONV
  if (to_set != reinterpret_cast<iconv_t>(-1)) ::iconv_close(to_set);
#endif
}

}  // namespace klav
