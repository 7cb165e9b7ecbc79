#include "platform/vt_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_canvas.h"

namespace klav {
namespace {

using testing::GridCanvas;


struct Drawing {
  const char* what;
  std::string bytes;
  std::vector<std::string> screen;  // 4 rows of 10 columns
  int cursor_row;
  int cursor_column;
};

TEST(VtScreen, CarriesOutTheSequencesAsATerminalDoes) {
  const std::vector<Drawing> drawings = {
      {"text and a new line", "ab\ncd", {"ab", "cd", "", ""}, 1, 2},
      {"a carriage return writes over", "abcd\rx", {"xbcd", "", "", ""}, 0, 1},
      {"the wrap waits for the next character", "0123456789", {"0123456789", "", "", ""}, 0, 9},
      {"and comes with it", "0123456789x", {"0123456789", "x", "", ""}, 1, 1},
      {"a return cancels it", "0123456789\rx", {"x123456789", "", "", ""}, 0, 1},
      {"without the wrap the last cell is written over", "\033[?7l0123456789xy", {"012345678y", "", "", ""}, 0, 9},
      {"and with it again it wraps", "\033[?7l0123456789x\033[?7hyz", {"012345678y", "z", "", ""}, 1, 1},
      {"a line feed at the foot scrolls", "a\nb\nc\nd\ne", {"b", "c", "d", "e"}, 3, 1},
      {"moves up, down and to a column", "\033[3Bx\033[2Ay\033[5Gz", {"", " y  z", "", "x"}, 1, 5},
      {"moves stop at the edges", "\033[9A\033[20Gx\033[9B\033[0Gy", {"         x", "", "", "y"}, 3, 1},
      {"a position by row and column", "\033[2;3Hx\033[999;999Hy", {"", "  x", "", "         y"}, 3, 9},
      {"the cursor saved and put back", "ab\0337\033[3;5Hx\0338c", {"abc", "", "    x", ""}, 0, 3},
      {"a region homes the cursor and scrolls alone",
       "top\033[4;1Hfoot\033[1;3r\033[3;1Hx\ny\nz", {"x", "y", "z", "foot"}, 2, 1},
      {"the region reset", "\033[1;3r\033[r\033[4;1Ha\nb", {"", "", "a", "b"}, 3, 1},
      {"index goes down a row, its column kept", "ab\033D\033Dc", {"ab", "", "  c", ""}, 2, 3},
      {"index at the foot of the region scrolls it", "\033[1;2r1\n2\033D3\033[4;1H4", {"2", " 3", "", "4"}, 3, 1},
      {"erase to the end of the line and of the screen",
       "aaaa\nbbbb\ncccc\ndddd\033[2;3H\033[K\033[3;2H\033[J", {"aaaa", "bb", "c", ""}, 2, 1},
      {"erase characters in place", "abcdef\033[2G\033[3X", {"a   ef", "", "", ""}, 0, 1},
      {"UTF-8 text is one cell a character", "\xe2\x98\xba\xc3\xa9x", {"\xe2\x98\xba\xc3\xa9x", "", "", ""}, 0, 3},
      {"a broken character stands as one", "\xe2\x98x", {"\xef\xbf\xbdx", "", "", ""}, 0, 2},
      {"other sequences are left", "a\033[1mb\033[?25lc\033(Bd", {"abcBd", "", "", ""}, 0, 5},
      {"a backspace", "abc\b\bx", {"axc", "", "", ""}, 0, 2},
  };
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.what);
    // Byte by byte too, as writes may cut a sequence anywhere.
    for (bool bytewise : {false, true}) {
      GridCanvas each(4, 10);
      VtScreen parts(each);
      parts.take_screen(4, 10, 0, 0);
      if (bytewise) {
        for (char byte : d.bytes) parts.write(std::string_view(&byte, 1));
      } else {
        parts.write(d.bytes);
      }
      EXPECT_EQ(each.screen(), d.screen) << (bytewise ? "byte by byte" : "at once");
      EXPECT_EQ(each.cursor_row, d.cursor_row);
      EXPECT_EQ(each.cursor_column, d.cursor_column);
    }
  }
}

// Where the screen's cursor is not where the bytes left it, someone else
// moved it: it is taken as it stands, and a wrap that waited is gone.
TEST(VtScreen, ACursorMovedByOthersIsTakenWhereItStands) {
  GridCanvas canvas(4, 10);
  VtScreen screen(canvas);
  screen.take_screen(4, 10, 0, 0);
  screen.write("0123456789");
  screen.take_screen(4, 10, 0, 9);
  screen.write("x");
  EXPECT_EQ(canvas.screen(), (std::vector<std::string>{"0123456789", "x", "", ""}));
  screen.take_screen(4, 10, 2, 4);
  screen.write("y");
  EXPECT_EQ(canvas.text(2), "    y");
}

TEST(VtScreen, ARegionTheNewSizeCannotHoldIsTheWholeScreen) {
  GridCanvas canvas(4, 10);
  VtScreen screen(canvas);
  screen.take_screen(6, 10, 0, 0);
  screen.write("\033[1;5r");
  screen.take_screen(4, 10, 3, 0);
  screen.write("a\nb");
  EXPECT_EQ(canvas.scrolled_off.size(), 1u);
  EXPECT_EQ(canvas.text(2), "a");
  EXPECT_EQ(canvas.text(3), "b");
}

}  // namespace
}  // namespace klav
