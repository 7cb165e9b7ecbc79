#include "print/printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "termination/error.h"
#include "test_support.h"
#include "fake_platform.h"
#include "console/stream_console.h"

namespace klav {
namespace {

using testing::code_of;

struct Rig {
  explicit Rig(std::size_t space_size = DEFAULT_WORKING_SPACE) : space(space_size) {}
  FakePlatform platform;
  WorkingSpace space;
  StandardOutput out{platform};
  StreamConsole console{out};
  FileTable files{platform, space, FileTableHooks{{}, [this](std::string_view bytes) { console.show(bytes); }, {}}};
  Printer printer{console, files, space};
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
    rig.printer.print_text(CONSOLE_TARGET, lead);
    rig.printer.print_text(CONSOLE_TARGET, std::string(c.item_length, 'i'));
    const std::string expected = lead + (c.line_end_first ? "\r\n" : "") + std::string(c.item_length, 'i');
    EXPECT_EQ(rig.stream(), expected) << "column " << c.start_column << ", length " << c.item_length;
  }
}

TEST(StreamConsole, ColumnCountAndLineEnds) {
  Rig rig;
  // A tab goes to the next of 9, 17, ...; control bytes other than tab and
  // CR do not move the column.
  rig.printer.print_text(CONSOLE_TARGET, "ab\tc");  // column 10
  EXPECT_EQ(rig.console.column(), 10);
  rig.printer.print_text(CONSOLE_TARGET, "\a\x1B\n");
  EXPECT_EQ(rig.console.column(), 10);
  rig.printer.print_text(CONSOLE_TARGET, "\t");
  EXPECT_EQ(rig.console.column(), 17);
  rig.printer.cursor_to_column(1);
  EXPECT_EQ(rig.console.column(), 17) << "the return to column 1 writes nothing";
  rig.printer.print_line_end(CONSOLE_TARGET);
  EXPECT_EQ(rig.console.column(), 1);
  rig.printer.print_number(CONSOLE_TARGET, -42);
  EXPECT_EQ(rig.stream(), "ab\tc\a\x1B\n\t\r\n-42 ");
}

TEST(StreamConsole, ANumberIsOneItem) {
  Rig rig;
  rig.printer.print_text(CONSOLE_TARGET, std::string(76, 'x'));
  rig.printer.print_number(CONSOLE_TARGET, 123);  // 5 bytes, 4 columns left
  EXPECT_EQ(rig.stream(), std::string(76, 'x') + "\r\n 123 ");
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
    for (std::size_t i = 0; i < row.size(); ++i) items.push_back(ShortItem{LETTERS + i * 4 % 40, row[i]});
    for (int column = 1; column <= 100; ++column) {
      Rig together;
      Rig one_by_one;
      const std::string lead(static_cast<std::size_t>(column - 1), '.');
      together.console.print_item(lead);
      one_by_one.console.print_item(lead);
      together.console.print_short_items(items.data(), items.size());
      for (const ShortItem& item : items) one_by_one.console.print_item(std::string_view(item.data, item.size));
      ASSERT_EQ(together.stream(), one_by_one.stream()) << "column " << column << ", " << row.size() << " items";
      ASSERT_EQ(together.console.column(), one_by_one.console.column()) << "column " << column;
    }
  }
}

TEST(Printer, Refusals) {
  Rig rig(600);
  EXPECT_EQ(code_of([&] { rig.printer.blank_run(-1); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(rig.printer.blank_run(0), "");
  EXPECT_EQ(rig.printer.blank_run(10), std::string(10, ' '));
  EXPECT_EQ(code_of([&] { rig.printer.blank_run(601); }), OUT_OF_STRING_SPACE);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(0); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(81); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(80); }), 0);
  EXPECT_EQ(code_of([&] { rig.printer.print_text(2, "x"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.printer.print_text(256, "x"); }), BAD_FILE_NAME_OR_NUMBER);
  rig.platform.add_file("/work/IN.TXT", "x");
  rig.files.open_file("I", 1, "IN.TXT");
  EXPECT_EQ(code_of([&] { rig.printer.print_line_end(1); }), BAD_FILE_MODE);
}

TEST(Printer, AFileGetsItsBytesUnchangedAndNothingInserted) {
  Rig rig;
  rig.files.open_file("O", 2, "OUT.TXT");
  const std::string long_text(32767, 'w');
  rig.printer.print_text(2, long_text);
  rig.printer.print_text(2, long_text);
  rig.printer.print_number(2, 7);
  rig.printer.print_line_end(2);
  rig.files.close_all_files();
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").data, long_text + long_text + " 7 \r\n");
  EXPECT_EQ(rig.stream(), "");
}

TEST(Printer, TheConsoleDevicesShowWhatIsWritten) {
  for (const char* device : {"SCRN:", "cons:"}) {
    Rig rig;
    rig.files.open_file("O", 2, device);
    rig.printer.print_text(2, "shown\x1A");
    EXPECT_EQ(rig.console.column(), 6);
    rig.printer.print_line_end(2);
    EXPECT_EQ(rig.console.column(), 1);
    rig.files.close_all_files();
    EXPECT_EQ(rig.stream(), "shown\r\n") << device;
  }
}

}  // namespace
}  // namespace klav
