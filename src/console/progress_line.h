// The progress line, "Processing line N with length R into length W" and
// blanks that cover what a longer one before it left: its seven short
// items and the order they print in, and the two places where a caller
// lays progress lines out itself instead of printing them item by item:
// straight in the buffer of a console that is a plain stream
// (ProgressStream), or on the row a console on a terminal keeps for them
// (ProgressRow). Laid out either way, the bytes are those the print rules
// would make of the items; which console opens which place is told with
// the Console interface (console/console.h).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

#include "console/short_item.h"
#include "platform/compiler.h"

namespace klav {

// A progress line is seven short items: fixed texts given once for many
// lines, and between them the three that change from line to line (the
// line's number, its length as read and as written).
inline constexpr std::size_t PROGRESS_LINE_ITEMS = 7;

struct ProgressTexts {
  ShortItem processing_line, with_length, into_length, blanks;
};
struct ProgressLine {
  ShortItem number, read, written;
};

// The free bytes straight in the buffer of a console that is a plain stream
// of bytes, for progress lines laid out by the caller: from at up to end,
// and the columns left on the stream's row.
struct ProgressStream {
  char* at = nullptr;
  const char* end = nullptr;
  int room = 0;
};

// The row of a console on which each progress line is printed from column
// 1 over the one before, as the consoles on a terminal keep it: its bytes
// by column from 1 (SHORT_ITEM bytes of slack behind column 80), the columns
// [1, end) that hold them, and the cursor's column.
struct ProgressRow {
  char* bytes = nullptr;
  int end = 1;
  int column = 1;
};

// Calls visit with each item of a progress line, in the order printed.
template <class Visit>
[[gnu::always_inline]] inline void for_each_progress_item(const ProgressTexts& texts, const ProgressLine& line,
                                                          Visit&& visit) {
  visit(texts.processing_line);
  visit(line.number);
  visit(texts.with_length);
  visit(line.read);
  visit(texts.into_length);
  visit(line.written);
  visit(texts.blanks);
}

// The columns of a progress line.
inline std::size_t progress_line_length(const ProgressTexts& texts, const ProgressLine& line) {
  std::size_t length = 0;
  for_each_progress_item(texts, line, [&length](const ShortItem& item) { length += item.size(); });
  return length;
}

// Puts a progress line of at most 80 columns on the row from column 1, as
// cursor_to_column(1) and its seven items would: each item moves whole
// (all SHORT_ITEM bytes), and the bytes behind the line stay as they were.
[[gnu::always_inline]] inline void put_progress_row(ProgressRow& row, const ProgressTexts& texts,
                                                    const ProgressLine& line) {
  char* at = row.bytes + 1;
  const std::size_t length = progress_line_length(texts, line);
  assert(length <= CONSOLE_WIDTH);
  char beyond[SHORT_ITEM];
  std::memcpy(beyond, at + length, SHORT_ITEM);
  for_each_progress_item(texts, line, [&at](const ShortItem& item) KLAV_INLINE_LAMBDA {
    std::memcpy(at, item.data(), SHORT_ITEM);
    at += item.size();
  });
  std::memcpy(at, beyond, SHORT_ITEM);
  row.column = 1 + static_cast<int>(length);
  row.end = row.column > row.end ? row.column : row.end;
}

}  // namespace klav
