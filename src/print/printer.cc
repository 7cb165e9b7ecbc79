#include "print/printer.h"

#include <array>

#include "termination/error.h"
#include "print/number_form.h"

namespace klav {

namespace {

constexpr std::size_t MAX_BLANK_RUN = 32767;

const std::array<char, MAX_BLANK_RUN>& blanks() {
  static const std::array<char, MAX_BLANK_RUN> all = [] {
    std::array<char, MAX_BLANK_RUN> run;
    run.fill(' ');
    return run;
  }();
  return all;
}

}  // namespace

void Printer::print_text(int target, std::string_view text) {
  if (target == CONSOLE_TARGET) {
    console_.print_item(text);
  } else {
    files_.append(target, text);
  }
}

void Printer::print_number(int target, std::int32_t value) { print_text(target, NumberForm(value).text()); }

void Printer::append_short_items(int target, std::initializer_list<ShortItem> items) {
  for (const ShortItem& item : items) files_.append(target, std::string_view(item.data, item.size));
}

void Printer::print_line_end(int target) {
  if (target == CONSOLE_TARGET) {
    console_.line_end();
  } else {
    files_.append(target, "\r\n");
  }
}

void Printer::print_line(int target, std::string_view text) {
  if (target == CONSOLE_TARGET) {
    console_.print_item(text);
    console_.line_end();
  } else {
    files_.append_line(target, text);
  }
}

void Printer::cursor_to_column(int column) {
  if (column < 1 || column > CONSOLE_WIDTH) raise_error(ILLEGAL_FUNCTION_CALL);
  console_.cursor_to_column(column);
}

std::string_view Printer::blank_run(std::int16_t count) const {
  if (count < 0) raise_error(ILLEGAL_FUNCTION_CALL);
  const auto length = static_cast<std::size_t>(count);
  if (!space_.can_hold(length)) raise_error(OUT_OF_STRING_SPACE);
  return std::string_view(blanks().data(), length);
}

}  // namespace klav
