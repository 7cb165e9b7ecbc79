#include "console/stream_console.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klav {

void StreamConsole::print_item(std::string_view item) {
  if (!item_fits(item.size(), column_) && column_ != 1) line_end();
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
  // Straight into the output buffer, each item one block and the line end
  // the fit rule may put before it; the room left on the row is all the fit
  // rule needs.
  char* at = out_.reserve(count * (SHORT_ITEM + 2));
  int room = CONSOLE_WIDTH + 1 - column_;
  for (const ShortItem* item = items; item != items + count; ++item) {
    const auto size = static_cast<int>(item->size());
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

// Each line is laid out at once, its seven items moved as blocks to the
// offsets their lengths give. Where the line does not fit the room left on
// the stream's row, the fit rule puts one line end before the first item
// that passes column 80; the rest of the line then fits the next row, so
// the tail moves two bytes on to make room for it.
namespace {

// Moves the TAIL bytes at from two bytes on, in whole blocks.
constexpr std::size_t TAIL = CONSOLE_WIDTH;
inline void move_on_two(char* from) {
#if defined(__SSE2__)
  static_assert(TAIL == 5 * 16);
  const auto block = [from](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k)); };
  const __m128i a = block(0), b = block(1), c = block(2), d = block(3), e = block(4);
  const auto put = [from](int k, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(from + 2 + 16 * k), v); };
  put(0, a);
  put(1, b);
  put(2, c);
  put(3, d);
  put(4, e);
#else
  std::memmove(from + 2, from, TAIL);
#endif
}

}  // namespace

void StreamConsole::print_progress_lines(const ProgressTexts& texts, const ProgressLine* lines, std::size_t count) {
  constexpr std::size_t LINE_ROOM = 7 * SHORT_ITEM + 2 + TAIL;
  constexpr std::size_t AT_ONCE = StandardOutput::BUFFER_SIZE / LINE_ROOM - 1;
  if (has_copy()) {
    Console::print_progress_lines(texts, lines, count);
    return;
  }
  for (; count > AT_ONCE; lines += AT_ONCE, count -= AT_ONCE) print_progress_lines(texts, lines, AT_ONCE);
  const int processing = static_cast<int>(texts.processing_line.size());
  const int with_length = static_cast<int>(texts.with_length.size());
  const int into_length = static_cast<int>(texts.into_length.size());
  const int blanks = static_cast<int>(texts.blanks.size());
  char* at = out_.reserve(count * LINE_ROOM);
  int room = CONSOLE_WIDTH + 1 - column_;
  for (const ProgressLine* line = lines; line != lines + count; ++line) {
    // Where each item ends, counted from the line's start.
    const int end0 = processing;
    const int end1 = end0 + static_cast<int>(line->number.size());
    const int end2 = end1 + with_length;
    const int end3 = end2 + static_cast<int>(line->read.size());
    const int end4 = end3 + into_length;
    const int end5 = end4 + static_cast<int>(line->written.size());
    const int length = end5 + blanks;
    if (length > CONSOLE_WIDTH) {
      // Longer than a row: item by item.
      out_.commit(at);
      column_ = CONSOLE_WIDTH + 1 - room;
      Console::print_progress_lines(texts, line, 1);
      at = out_.reserve((count - static_cast<std::size_t>(line - lines)) * LINE_ROOM);
      room = CONSOLE_WIDTH + 1 - column_;
      continue;
    }
    std::memcpy(at, texts.processing_line.data(), SHORT_ITEM);
    std::memcpy(at + end0, line->number.data(), SHORT_ITEM);
    std::memcpy(at + end1, texts.with_length.data(), SHORT_ITEM);
    std::memcpy(at + end2, line->read.data(), SHORT_ITEM);
    std::memcpy(at + end3, texts.into_length.data(), SHORT_ITEM);
    std::memcpy(at + end4, line->written.data(), SHORT_ITEM);
    std::memcpy(at + end5, texts.blanks.data(), SHORT_ITEM);
    if (length <= room) {
      at += length;
      room -= length;
      continue;
    }
    // The line end goes behind the last item that still fits.
    int start = end0 <= room ? end0 : 0;
    start = end1 <= room ? end1 : start;
    start = end2 <= room ? end2 : start;
    start = end3 <= room ? end3 : start;
    start = end4 <= room ? end4 : start;
    start = end5 <= room ? end5 : start;
    move_on_two(at + start);
    std::memcpy(at + start, "\r\n", 2);
    at += length + 2;
    room = CONSOLE_WIDTH - (length - start);
  }
  out_.commit(at);
  column_ = CONSOLE_WIDTH + 1 - room;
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
