// The random walk of the consoles' tests: one random print on a console
// and the same on a reference screen, as the print rules make it one item
// at a time. Every kind of print a run makes comes up: progress lines put
// straight on the row, rows of short items, short items, any item, line
// ends, returns to a column, direct writes and what the console devices
// show.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "test_support.h"

namespace klav::testing {

template <class Random>
void random_print(Random& random, Console& console, Screen& reference) {
  const int what = static_cast<int>(random() % 14);
  if (what == 13) {
    // Progress lines put straight on the cursor's row, where the console
    // lets them, each from column 1.
    RandomProgress progress(random);
    ProgressRow row;
    const bool open = console.open_progress_row(row);
    const auto count = static_cast<unsigned>(random() % 5);
    for (std::size_t lines = count; lines > 0; --lines) {
      const ProgressLine line = progress.line(random);
      if (open) {
        put_progress_row(row, progress.texts, line);
      } else {
        console.cursor_to_column(1);
        console.print_progress_lines(progress.texts, &line, 1);
      }
      reference.cursor_to_column(1);
      print_item_by_item(reference, progress.texts, line);
    }
    if (open) {
      console.progress_row_due(count);
      console.close_progress_row(row);
    }
  } else if (what >= 9) {
    // Short items as the progress line prints them: in rows, each from
    // column 1, or one run of them anywhere on the row.
    static char storage[5 * 7][2 * SHORT_ITEM];
    ShortItem items[5 * 7];
    const std::size_t per_row = 1 + random() % 7;
    const bool in_rows = what >= 11;
    const std::size_t rows = what == 12 ? random() % 6 : 1;
    for (std::size_t i = 0; i < per_row * rows; ++i) {
      for (char& c : storage[i]) c = static_cast<char>(0x20 + random() % 95);
      items[i] = ShortItem(storage[i], random() % (SHORT_ITEM + 1));
    }
    if (in_rows) {
      console.print_short_item_rows(items, per_row, rows);
    } else {
      if (random() % 3 == 0) {
        const int column = 1 + static_cast<int>(random() % 80);
        console.cursor_to_column(column);
        reference.cursor_to_column(column);
      }
      console.print_short_items(items, per_row);
    }
    for (std::size_t r = 0; r < rows; ++r) {
      if (in_rows) reference.cursor_to_column(1);
      for (std::size_t i = 0; i < per_row; ++i) reference.print_item(items[r * per_row + i].text());
    }
  } else if (what < 4) {
    std::string item(random() % 100, 'x');
    for (char& c : item) c = static_cast<char>(random() % 256);
    console.print_item(item);
    reference.print_item(item);
  } else if (what < 6) {
    console.line_end();
    reference.line_end();
  } else if (what < 7) {
    const int column = 1 + static_cast<int>(random() % 80);
    console.cursor_to_column(column);
    reference.cursor_to_column(column);
  } else {
    static const std::vector<std::string> direct = {
        "\r\n", "*Break*", "\r\nHit any key to return to system", "ab\bc", "x\ny", "\a", std::string(90, 'd')};
    const std::string& bytes = direct[random() % direct.size()];
    if (what == 7) {
      console.write_direct(bytes);
    } else {
      console.show(bytes);
    }
    reference.write_direct(bytes);
  }
}

}  // namespace klav::testing
