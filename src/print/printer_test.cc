/*
 * Checks the printer against a fake platform: what reaches the console stream, what lands in a
 * file, and which error codes the refusals raise. The cases build a Rig, print through it and
 * compare the captured bytes, closing the files before looking at their contents.
 */
#include "print/printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "termination/error.h"
#include "test_support.h"
#include "fake_platform.h"
#include "console/stream_console.h"
#include "print/number_form.h"

namespace klav {
namespace {

using testing::code_of;

// Members are built in the order declared and later ones refer to earlier ones, so the order must
// stay. The hook in files keeps this Rig's address, so a Rig must not be copied or moved.
struct Rig {
  explicit Rig(std::size_t space_size = DEFAULT_WORKING_SPACE) : space(space_size) {}
  FakePlatform platform;
  WorkingSpace space;
  StandardOutput out{platform};
  StreamConsole console{out};
  FileTable files{platform, space, FileTableHooks{{}, [this](std::string_view bytes) { console.show(bytes); }, {}, {}, {}, {}, {}}};
  Printer printer{console, files, space};
  std::string stream() {
    // Flushed first, so that output still held back is compared too.
    out.flush();
    return platform.standard_output;
  }
};

TEST(Printer, ANumberIsOneItem) {
  Rig rig;
  rig.printer.print_text(CONSOLE_TARGET, std::string(76, 'x'));
  rig.printer.print_text(CONSOLE_TARGET, NumberForm(123).text());  // 5 bytes, 4 columns left
  EXPECT_EQ(rig.stream(), std::string(76, 'x') + "\r\n 123 ");
}

TEST(Printer, Refusals) {
  Rig rig(600);
  EXPECT_EQ(code_of([&] { rig.printer.blank_run(-1); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(rig.printer.blank_run(0), "");
  EXPECT_EQ(rig.printer.blank_run(10), std::string(10, ' '));
  // One more than the 600 bytes this Rig's space was made with.
  EXPECT_EQ(code_of([&] { rig.printer.blank_run(601); }), OUT_OF_STRING_SPACE);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(0); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(81); }), ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(code_of([&] { rig.printer.cursor_to_column(80); }), 0);
  EXPECT_EQ(code_of([&] { rig.printer.print_text(2, "x"); }), BAD_FILE_NAME_OR_NUMBER);
  EXPECT_EQ(code_of([&] { rig.printer.print_text(256, "x"); }), BAD_FILE_NAME_OR_NUMBER);
  // File 1 is open for input, so its number is good and only the mode is refused.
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
  rig.printer.print_text(2, NumberForm(7).text());
  rig.printer.print_line_end(2);
  rig.files.close_all_files();
  EXPECT_EQ(rig.platform.file("/work/OUT.TXT").data, long_text + long_text + " 7 \r\n");
  EXPECT_EQ(rig.stream(), "");
}

TEST(Printer, TheConsoleDevicesShowWhatIsWritten) {
  for (const char* device : {"SCRN:", "cons:"}) {
    Rig rig;
    rig.files.open_file("O", 2, device);
    // The five letters move the column from 1 to 6; the last byte neither moves it nor reaches the
    // stream.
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
