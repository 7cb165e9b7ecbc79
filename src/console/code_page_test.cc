#include "console/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace klav {
namespace {

TEST(Glyphs, FollowTheTerminalsCharacterSet) {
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
