#include "console/stream_console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

namespace klav {
namespace {

struct Rig {
  FakePlatform platform;
  StandardOutput out{platform};
  StreamConsole console{out};
  std::string stream() {
    out.flush();
    return platform.standard_output;
  }
};

struct FitCase {
  int start_column;         // where the stream stands before the item
  std::size_t item_length;
  bool line_end_first;
};

TEST(StreamConsole, TheFitRule) {
  const std::vector<FitCase> cases = {
      {1, 80, false},   {1, 81, false},  {1, 255, false}, {1, 256, false},
      {2, 79, false},   {2, 80, true},   {71, 10, false}, {71, 11, true},
      {81, 0, false},   {81, 1, true},   {90, 0, true},   {30, 255, true},
  };
  for (const FitCase& c : cases) {
    Rig rig;
    const std::string lead(static_cast<std::size_t>(c.start_column - 1), 'l');
    rig.console.print_item(lead);
    rig.console.print_item(std::string(c.item_length, 'i'));
    const std::string expected = lead + (c.line_end_first ? "\r\n" : "") + std::string(c.item_length, 'i');
    EXPECT_EQ(rig.stream(), expected) << "column " << c.start_column << ", length " << c.item_length;
  }
}

TEST(StreamConsole, ColumnCountAndLineEnds) {
  Rig rig;
  // A tab goes to the next of 9, 17, ...; control bytes other than tab and
  // CR do not move the column.
  rig.console.print_item("ab\tc");  // column 10
  EXPECT_EQ(rig.console.column(), 10);
  rig.console.print_item("\a\x1B\n");
  EXPECT_EQ(rig.console.column(), 10);
  rig.console.print_item("\t");
  EXPECT_EQ(rig.console.column(), 17);
  rig.console.cursor_to_column(1);
  EXPECT_EQ(rig.console.column(), 17) << "the return to column 1 writes nothing";
  rig.console.line_end();
  EXPECT_EQ(rig.console.column(), 1);
  rig.console.print_item("-42 ");
  EXPECT_EQ(rig.stream(), "ab\tc\a\x1B\n\t\r\n-42 ");
}

// Short items printed together must come out as they do one at a time,
// from every column and whatever their sizes.
TEST(StreamConsole, ShortItemsTogetherAsOneAtATime) {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::vector<std::vector<std::size_t>> sizes = {
      {15, 8, 11, 4, 11, 4, 10}, {16, 16, 16, 16, 16}, {16, 16, 16, 16, 16, 1}, {0, 1, 0, 16},
      {10, 10, 10, 10, 10, 10, 10, 10}, {9, 9, 9, 9, 9, 9, 9, 9, 9}, {16}, {}};
  for (const auto& row : sizes) {
    std::vector<ShortItem> items;
    for (std::size_t i = 0; i < row.size(); ++i) items.push_back(ShortItem(LETTERS, i * 4 % 40, row[i]));
    for (int column = 1; column <= 100; ++column) {
      Rig together;
      Rig one_by_one;
      const std::string lead(static_cast<std::size_t>(column - 1), '.');
      together.console.print_item(lead);
      one_by_one.console.print_item(lead);
      together.console.print_short_items(items.data(), items.size());
      for (const ShortItem& item : items) one_by_one.console.print_item(item.text());
      ASSERT_EQ(together.stream(), one_by_one.stream()) << "column " << column << ", " << row.size() << " items";
      ASSERT_EQ(together.console.column(), one_by_one.console.column()) << "column " << column;
    }
  }
}

// Progress lines laid out at once must come out as their items do one at a
// time under the fit rule, from every column and whatever their lengths.
TEST(StreamConsole, ProgressLinesAsTheirItemsOneAtATime) {
  static constexpr char TEXTS[4][SHORT_ITEM] = {"Processing line", "with length", "into length", "          "};
  static constexpr char DIGITS[SHORT_ITEM + 12] = " 12345678901234567890123";
  const ProgressTexts texts{ShortItem(TEXTS[0], 15), ShortItem(TEXTS[1], 11), ShortItem(TEXTS[2], 11),
                            ShortItem(TEXTS[3], 10)};
  std::vector<ProgressLine> lines;
  for (std::size_t number = 3; number <= 12; ++number) {
    for (std::size_t read = 0; read <= 7; read += 1 + read / 3) {
      lines.push_back(ProgressLine{ShortItem(DIGITS, number % 4, number), ShortItem(DIGITS, 2, read),
                                   ShortItem(DIGITS, 5, 7 - read / 2)});
    }
  }
  for (int column = 1; column <= 100; ++column) {
    Rig together;
    Rig one_by_one;
    const std::string lead(static_cast<std::size_t>(column - 1), '.');
    together.console.print_item(lead);
    one_by_one.console.print_item(lead);
    together.console.print_progress_lines(texts, lines.data(), lines.size());
    for (const ProgressLine& line : lines) testing::print_item_by_item(one_by_one.console, texts, line);
    ASSERT_EQ(together.stream(), one_by_one.stream()) << "column " << column;
    ASSERT_EQ(together.console.column(), one_by_one.console.column()) << "column " << column;
  }
}

// Every layout decided ahead must put the line where its seven items go
// one at a time under the fit rule, with the line end where they put it and
// the room they leave: for every size of the number and the two lengths
// and every room on the row.
TEST(ProgressLayouts, EachIsWhereTheItemsGoOneAtATime) {
  static constexpr char TEXTS[4][SHORT_ITEM] = {"Processing line", "with length", "into length", "          "};
  const ProgressTexts texts{ShortItem(TEXTS[0], 15), ShortItem(TEXTS[1], 11), ShortItem(TEXTS[2], 11),
                            ShortItem(TEXTS[3], 10)};
  // Distinct bytes, so that an item in the wrong place shows.
  static constexpr char NUMBER[SHORT_ITEM] = "#123456789AB";
  static constexpr char READ[SHORT_ITEM] = "RRRRRRR";
  static constexpr char WRITTEN[SHORT_ITEM] = "WWWWWWW";
  ProgressLayouts layouts;
  // From " 0 " to " 2147483647 ".
  for (std::size_t number = 3; number <= 12; ++number) {
    layouts.make(texts, number);
    layouts.add_long_forms(texts);
    for (std::size_t read = ProgressLayouts::LEAST_FORM; read <= ProgressLayouts::MOST_FORM; ++read) {
      for (std::size_t written = ProgressLayouts::LEAST_FORM; written <= read; ++written) {
        const ProgressLine line{ShortItem(NUMBER, number), ShortItem(READ, read), ShortItem(WRITTEN, written)};
        for (int room = 0; room <= CONSOLE_WIDTH; ++room) {
          Rig one_by_one;
          const std::string lead(static_cast<std::size_t>(CONSOLE_WIDTH - room), '.');
          one_by_one.console.print_item(lead);
          testing::print_item_by_item(one_by_one.console, texts, line);
          const std::string expected = one_by_one.stream().substr(lead.size());

          const ProgressLayout& layout = layouts.for_room(room)[ProgressLayouts::form_pair(read, written)];
          char laid_out[CONSOLE_WIDTH + 2 + 2 * SHORT_ITEM] = {};
          std::size_t item = 0;
          for_each_progress_item(texts, line, [&](const ShortItem& each) {
            std::memcpy(laid_out + layout.at[item++], each.data(), SHORT_ITEM);
          });
          std::memcpy(laid_out + layout.line_end, "\r\n", 2);
          const std::string where = "number " + std::to_string(number) + ", read " + std::to_string(read) +
                                    ", written " + std::to_string(written) + ", room " + std::to_string(room);
          ASSERT_EQ(std::string(laid_out, layout.bytes), expected) << where;
          ASSERT_EQ(layout.room, CONSOLE_WIDTH + 1 - one_by_one.console.column()) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace klav
