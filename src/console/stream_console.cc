/*
 * Puts items into the output buffer and keeps column_ in step, so that the fit rule needs no
 * cursor. Items go one by one through copied() and count_columns(), or faster, straight into
 * reserved space with only the room left, 81 - column_, carried along. The direct ways never call
 * copied(), so they are taken only while has_copy() is false. Progress layouts replay the same
 * rule ahead of time for each room.
 */
#include "console/stream_console.h"

#include <cstdint>
#include <cstring>

namespace klav {

void ProgressLayouts::make(const ProgressTexts& texts, std::size_t number_size) {
  number_size_ = number_size;
  // The long entries may still hold offsets for the former number size, so they count as absent
  // until add_long_forms() runs again.
  with_long_forms_ = false;
  make_reads(texts, LEAST_FORM, MOST_SMALL_FORM);
}

void ProgressLayouts::add_long_forms(const ProgressTexts& texts) {
  with_long_forms_ = true;
  make_reads(texts, MOST_SMALL_FORM + 1, MOST_FORM);
}

void ProgressLayouts::make_reads(const ProgressTexts& texts, std::size_t least_read, std::size_t most_read) {
  for (std::size_t read = least_read; read <= most_read; ++read) {
    for (std::size_t written = LEAST_FORM; written <= read; ++written) {
      const std::size_t sizes[PROGRESS_LINE_ITEMS] = {texts.processing_line.size(), number_size_, texts.with_length.size(), read,
                                    texts.into_length.size(), written, texts.blanks.size()};
      for (int room = 0; room <= CONSOLE_WIDTH; ++room) {
        ProgressLayout& layout = layouts_[room][form_pair(read, written)];
        int column = CONSOLE_WIDTH + 1 - room;
        std::size_t at = 0;
        std::size_t line_end = SIZE_MAX;
        for (int item = 0; item < 7; ++item) {
          // With room 20 the column is 61: items of 15 and 3 bytes bring it to 79, an 11-byte one
          // would pass 80, so line_end is 18 and that item goes to offset 20, column 1.
          if (line_end_before(sizes[item], column)) {
            line_end = at;
            at += 2;
            column = 1;
          }
          layout.at[item] = static_cast<std::uint8_t>(at);
          at += sizes[item];
          column += static_cast<int>(sizes[item]);
        }
        assert(column <= CONSOLE_WIDTH + 1);
        layout.line_end = static_cast<std::uint8_t>(line_end == SIZE_MAX ? at : line_end);
        layout.bytes = static_cast<std::uint8_t>(at);
        layout.room = static_cast<std::uint8_t>(CONSOLE_WIDTH + 1 - column);
        // A byte offset, so that after() finds the next line's layouts by one addition.
        layout.next = static_cast<std::uint32_t>(layout.room * sizeof layouts_[0]);
      }
    }
  }
}

void StreamConsole::print_item(std::string_view item) {
  if (line_end_before(item.size(), column_)) line_end();
  out_.put(item);
  copied(item);
  count_columns(item);
}

void StreamConsole::print_short_items(const ShortItem* items, std::size_t count) {
  if (has_copy()) {
    Console::print_short_items(items, count);
    return;
  }
  // No more at once than the output buffer can take.
  constexpr std::size_t AT_ONCE = StandardOutput::BUFFER_SIZE / (SHORT_ITEM + 2);
  for (; count > AT_ONCE; items += AT_ONCE, count -= AT_ONCE) print_short_items(items, AT_ONCE);
  // Straight into the output buffer, each item moved whole and the line end
  // the fit rule may put before it; the room left on the row is all the fit
  // rule needs.
  char* at = out_.reserve(count * (SHORT_ITEM + 2));
  int room = CONSOLE_WIDTH + 1 - column_;
  for (const ShortItem* item = items; item != items + count; ++item) {
    const auto size = static_cast<int>(item->size());
    // Sizes are compared as int because room is negative past column 81: at column 90 it is -9,
    // and even an empty item breaks the line. Room 80 is column 1, where no break helps.
    if (size > room && room != CONSOLE_WIDTH) {
      std::memcpy(at, "\r\n", 2);
      at += 2;
      room = CONSOLE_WIDTH;
    }
    std::memcpy(at, item->data(), SHORT_ITEM);
    at += size;
    room -= size;
  }
  out_.commit(at);
  column_ = CONSOLE_WIDTH + 1 - room;
}

bool StreamConsole::open_progress_stream(ProgressStream& stream, std::size_t bytes) {
  if (has_copy()) return false;
  // The fill count and column_ stay as they were until close_progress_stream(), so nothing else
  // may be put in between.
  stream.at = out_.reserve(bytes);
  stream.end = out_.buffer_end();
  stream.room = CONSOLE_WIDTH + 1 - column_;
  return true;
}

void StreamConsole::close_progress_stream(const ProgressStream& stream) {
  out_.commit(stream.at);
  column_ = CONSOLE_WIDTH + 1 - stream.room;
}

bool StreamConsole::mark() {
  if (has_copy()) return false;
  // The mark is a fill count of the current block, so it can take back only bytes not yet written.
  mark_ = Mark{out_.filled(), column_};
  return true;
}

bool StreamConsole::open_unread_progress(int& room) {
  if (!still_unread()) return false;
  room = CONSOLE_WIDTH + 1 - column_;
  return true;
}

void StreamConsole::show(std::string_view bytes) {
  out_.put(bytes);
  copied(bytes);
  count_columns(bytes);
}

void StreamConsole::count_columns(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x20) {
      ++column_;
    } else if (c == '\t') {
      // From column 10, 9 / 8 * 8 + 9 gives 17; from column 8 it gives 9.
      column_ = (column_ - 1) / 8 * 8 + 9;
    } else if (c == '\r') {
      column_ = 1;
    }
  }
}

void StreamConsole::line_end() {
  out_.put("\r\n");
  copied("\r\n");
  column_ = 1;
}

}  // namespace klav
