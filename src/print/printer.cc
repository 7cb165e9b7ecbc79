#include "print/printer.h"

#include "termination/error.h"

namespace klav {

namespace {

// The largest 16-bit count, so blank_run needs no check against the array's end.
constexpr std::size_t MAX_BLANK_RUN = 32767;

struct Blanks {
  char bytes[MAX_BLANK_RUN + SHORT_ITEM];
  constexpr Blanks() : bytes() {
    for (char& byte : bytes) byte = ' ';
  }
};
constexpr Blanks BLANKS;

}  // namespace

void Printer::print_text(int target, std::string_view text) {
  if (target == CONSOLE_TARGET) {
    console_->print_item(text);
  } else {
    files_.append(target, text);
  }
}

void Printer::print_line_end(int target) {
  if (target == CONSOLE_TARGET) {
    console_->line_end();
  } else {
    files_.append(target, "\r\n");
  }
}

void Printer::cursor_to_column(int column) {
  if (column < 1 || column > CONSOLE_WIDTH) raise_error(ILLEGAL_FUNCTION_CALL);
  console_->cursor_to_column(column);
}

std::string_view Printer::blank_run(std::int16_t count) const {
  if (count < 0) raise_error(ILLEGAL_FUNCTION_CALL);
  const auto length = static_cast<std::size_t>(count);
  if (!space_.can_claim(length)) raise_error(OUT_OF_STRING_SPACE);
  return std::string_view(BLANKS.bytes, length);
}

// Goes through blank_run for its two refusals.
ShortItem Printer::short_blank_run(std::int16_t count) const { return ShortItem(BLANKS.bytes, blank_run(count).size()); }

}  // namespace klav
