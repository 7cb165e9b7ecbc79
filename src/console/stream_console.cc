#include "console/stream_console.h"

#include <cstring>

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

// Each line is laid out at once by put_progress_line, unless it is longer
// than a row.
void StreamConsole::print_progress_lines(const ProgressTexts& texts, const ProgressLine* lines, std::size_t count) {
  constexpr std::size_t AT_ONCE = StandardOutput::BUFFER_SIZE / PROGRESS_LINE_ROOM;
  if (has_copy()) {
    Console::print_progress_lines(texts, lines, count);
    return;
  }
  for (; count > AT_ONCE; lines += AT_ONCE, count -= AT_ONCE) print_progress_lines(texts, lines, AT_ONCE);
  ProgressStream stream;
  open_progress_stream(stream, count * PROGRESS_LINE_ROOM);
  for (const ProgressLine* line = lines; line != lines + count; ++line) {
    if (progress_line_length(texts, *line) <= static_cast<std::size_t>(CONSOLE_WIDTH)) {
      stream.at = put_progress_line(stream.at, stream.room, texts, *line);
      continue;
    }
    close_progress_stream(stream);
    Console::print_progress_lines(texts, line, 1);
    open_progress_stream(stream, static_cast<std::size_t>(lines + count - line) * PROGRESS_LINE_ROOM);
  }
  close_progress_stream(stream);
}

bool StreamConsole::open_progress_stream(ProgressStream& stream, std::size_t bytes) {
  if (has_copy()) return false;
  stream.at = out_.reserve(bytes);
  stream.end = out_.buffer_end();
  stream.room = CONSOLE_WIDTH + 1 - column_;
  return true;
}

void StreamConsole::close_progress_stream(const ProgressStream& stream) {
  out_.commit(stream.at);
  column_ = CONSOLE_WIDTH + 1 - stream.room;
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
