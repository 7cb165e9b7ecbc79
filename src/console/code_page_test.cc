#include "console/code_page.h"

#include <gtest/gtest.h>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define KLAV_HAVE_ICONV 1
#endif

#include <string>

namespace klav {
namespace {

// Bytes 0x20 to 0xFF as the system's converter reads code page 437, but
// for 0x7F: the converter has the DEL control there, the screen the house
// the PC draws.
TEST(GlyphTable, AgreesWithTheSystemsCodePage437) {
#if !KLAV_HAVE_ICONV
  GTEST_SKIP() << "the C library has no converter";
#else
  const iconv_t from_437 = ::iconv_open("UTF-8", "IBM437");
  ASSERT_NE(from_437, reinterpret_cast<iconv_t>(-1)) << "the C library has no IBM437 converter";
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[8];
    char* from = &in;
    std::size_t from_left = 1;
    char* to = out;
    std::size_t to_left = sizeof out;
    ASSERT_NE(::iconv(from_437, &from, &from_left, &to, &to_left), static_cast<std::size_t>(-1)) << byte;
    const std::string converted(out, sizeof out - to_left);
    EXPECT_EQ(glyph_utf8(static_cast<unsigned char>(byte)), byte == 0x7F ? "\u2302" : converted) << std::hex << byte;
  }
  ::iconv_close(from_437);
#endif
}

// Bytes 0x00 to 0x1F show the glyphs code page 437 gives them on the
// screen; 0x00 shows as a blank.
TEST(GlyphTable, ControlBytesShowTheirCodePage437Glyphs) {
  const char* const GLYPHS[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                  "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                  "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  for (int byte = 0; byte < 0x20; ++byte) {
    EXPECT_EQ(glyph_utf8(static_cast<unsigned char>(byte)), GLYPHS[byte]) << byte;
  }
}

TEST(Glyphs, FollowTheTerminalsCharacterSet) {
#if !KLAV_HAVE_ICONV
  GTEST_SKIP() << "without the C library's converter every set but UTF-8 gets the stand-ins";
#endif
  struct Case {
    const char* set;
    unsigned char byte;
    std::string shown;
  };
  for (const Case& c : {Case{"UTF-8", 0xAE, "\u00AB"}, Case{"UTF-8", 0x01, "\u263A"}, Case{"UTF-8", 'A', "A"},
                        Case{"ISO-8859-1", 0xAE, "\xAB"}, Case{"ISO-8859-1", 0x82, "\xE9"},
                        Case{"ISO-8859-1", 0xF1, "\xB1"}, Case{"ISO-8859-1", 0xB0, "#"},
                        Case{"ISO-8859-1", 0x01, "o"}, Case{"ISO-8859-1", 0xFF, "\xA0"},
                        Case{"ISO-8859-1", 0x7F, "^"}, Case{"ANSI_X3.4-1968", 0xAE, "<"},
                        Case{"ANSI_X3.4-1968", 0xAF, ">"}, Case{"ANSI_X3.4-1968", 0x82, "e"},
                        Case{"ANSI_X3.4-1968", 'z', "z"}, Case{"no such set", 0xE1, "B"}}) {
    EXPECT_EQ(Glyphs(c.set).of(c.byte), c.shown) << c.set << " " << static_cast<int>(c.byte);
  }
}

TEST(Glyphs, EveryGlyphIsOneColumnInASingleByteSet) {
  for (const char* set : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "ANSI_X3.4-1968"}) {
    const Glyphs glyphs(set);
    for (int byte = 0; byte < 256; ++byte) {
      const std::string_view shown = glyphs.of(static_cast<unsigned char>(byte));
      ASSERT_EQ(shown.size(), 1u) << set << " " << byte;
      // Nothing a terminal would take as a control.
      const auto c = static_cast<unsigned char>(shown[0]);
      ASSERT_TRUE(c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0 || std::string(set) == "KOI8-R"))
          << set << " " << byte;
    }
  }
}

}  // namespace
}  // namespace klav
