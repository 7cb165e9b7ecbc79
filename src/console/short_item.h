// The short item: a text of at most SHORT_ITEM bytes that moves whole, in
// one copy of SHORT_ITEM bytes, and the ways short items are laid into a
// row of the 80-column console by column. Each item's storage holds
// SHORT_ITEM readable bytes, so that a row is filled by fixed-size copies
// and each item covers what the copy before it brought beyond its own text;
// a row therefore has SHORT_ITEM bytes of slack behind its last column.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace klav {

inline constexpr int CONSOLE_WIDTH = 80;

// A plain item (no byte below 0x20) of at most SHORT_ITEM bytes whose
// storage holds SHORT_ITEM readable bytes, so that it moves whole.
// It is made only from an array that holds those bytes, which the compiler
// checks; never from a pointer or a string_view.
inline constexpr std::size_t SHORT_ITEM = 16;

class ShortItem {
 public:
  // The empty item.
  constexpr ShortItem() : data_(NO_TEXT) {}
  // A text of size bytes at the start of storage.
  template <std::size_t N>
    requires(N >= SHORT_ITEM)
  constexpr ShortItem(const char (&storage)[N], std::size_t size) : data_(storage), size_(size) {
    assert(size <= SHORT_ITEM);
  }
  // A text of size bytes from start in storage, which holds SHORT_ITEM
  // bytes from there.
  template <std::size_t N>
    requires(N >= SHORT_ITEM)
  constexpr ShortItem(const char (&storage)[N], std::size_t start, std::size_t size)
      : data_(storage + start), size_(size) {
    assert(start <= N - SHORT_ITEM && size <= SHORT_ITEM);
  }

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view text() const { return std::string_view(data_, size_); }

 private:
  static constexpr char NO_TEXT[SHORT_ITEM] = {};
  const char* data_;
  std::size_t size_ = 0;
};

// Short items laid into row (by column) from column on, up to end, the
// column after them: each moves whole and the next one covers what its
// copy brought beyond it; what the last one brought is put back, so the
// bytes from end on stay. row has SHORT_ITEM bytes behind end.
inline void place_short_items(char* row, int column, int end, const ShortItem* items, std::size_t count) {
  char beyond[SHORT_ITEM];
  std::memcpy(beyond, row + end, SHORT_ITEM);
  char* at = row + column;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(at, items[i].data(), SHORT_ITEM);
    at += items[i].size();
  }
  std::memcpy(row + end, beyond, SHORT_ITEM);
}

// Rows of short items, each printed from column 1 over the one before.
// row_ends puts the column after each row into ends (cut at 82 for a row
// longer than 80 columns) and returns the largest (1 for no rows).
inline int row_ends(const ShortItem* items, std::size_t per_row, std::size_t rows, int* ends) {
  int longest = 1;
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < per_row; ++i) total += items[r * per_row + i].size();
    ends[r] = 1 + static_cast<int>(total < CONSOLE_WIDTH + 1 ? total : CONSOLE_WIDTH + 1);
    if (ends[r] > longest) longest = ends[r];
  }
  return longest;
}

// What rows of at most 80 columns leave in the columns [1, longest) of row
// (by column, from 1): a column holds the byte of the last row that reaches
// it. So the rows are taken from the last one back, each for the columns no
// later row covers, and most of them are never laid out at all.
inline void overlay_rows(const ShortItem* items, std::size_t per_row, std::size_t rows, const int* ends, int longest,
                         char* row) {
  int covered = 1;  // the columns before it are final
  char laid_out[CONSOLE_WIDTH + 1 + SHORT_ITEM];
  for (std::size_t r = rows; r-- > 0 && covered < longest;) {
    if (ends[r] <= covered) continue;
    char* at = laid_out + 1;
    for (std::size_t i = 0; i < per_row; ++i) {
      std::memcpy(at, items[r * per_row + i].data(), SHORT_ITEM);
      at += items[r * per_row + i].size();
    }
    std::memcpy(row + covered, laid_out + covered, static_cast<std::size_t>(ends[r] - covered));
    covered = ends[r];
  }
}

}  // namespace klav
