// The scans at the heart of the line reader and the fast lane: the first
// byte in a block that the line rules must look at (CR, LF, NUL and, on a
// disk file, 0x1A), an index of those bytes and the blanks in a span, and
// the blanks at the end of a line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klav {

const char* find_line_byte(const char* begin, const char* end, bool eof_byte_ends_data);

// The first byte in [begin, end) that is not NUL: a file with holes has
// runs of them as long as the file.
const char* skip_nul_run(const char* begin, const char* end);

// An index of a span of a disk file's buffer, 64 bytes a word: bit i of
// word w stands for the byte 64 w + i from the span's start, in one mask
// for the bytes the line rules look at (CR, LF, NUL, 0x1A) and in one for
// the blanks.
inline constexpr std::size_t WINDOW = 64;
inline constexpr std::size_t SPAN_WORDS = 16;
inline constexpr std::size_t SPAN = SPAN_WORDS * WINDOW;
struct SpanIndex {
  std::uint64_t line_bytes[SPAN_WORDS];
  std::uint64_t blanks[SPAN_WORDS];
};
// Indexes the words (at most SPAN_WORDS) of 64 bytes from p, all readable.
void index_span(const char* p, std::size_t words, SpanIndex& index);

// The ways find_line_byte and index_span can be made: byte by byte, 16
// bytes at a time (SSE2) and 32 (AVX2, on a processor that also has BMI1,
// BMI2 and LZCNT, which code for this path may use). The widest the
// processor has is chosen at start-up; tests choose each available one in
// turn.
enum class ScanPath : std::uint8_t { plain, sse2, avx2 };
bool scan_path_available(ScanPath path);
ScanPath chosen_scan_path();
// path must be available; not while another thread scans.
void choose_scan_path(ScanPath path);

// Bytes before the end of a text that the padded scan may read, whatever
// the text's length.
inline constexpr std::size_t SCAN_OVERRUN = 32;

#if defined(__SSE2__)

namespace scan_detail {

inline std::uint32_t mask_of(__m128i a, __m128i b) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) | static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
}

inline std::uint32_t blanks_at(const char* p) {
  const __m128i blank = _mm_set1_epi8(' ');
  return mask_of(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), blank),
                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), blank));
}

}  // namespace scan_detail

// The number of blanks (0x20) that end the text [begin, end); the
// SCAN_OVERRUN bytes before end must be readable whatever the length.
inline std::size_t trailing_blanks_padded(const char* begin, const char* end) {
  std::size_t blanks = static_cast<std::size_t>(std::countl_one(scan_detail::blanks_at(end - SCAN_OVERRUN)));
  if (blanks == SCAN_OVERRUN) {
    while (end - blanks > begin && end[-1 - static_cast<std::ptrdiff_t>(blanks)] == ' ') ++blanks;
  }
  const auto length = static_cast<std::size_t>(end - begin);
  return blanks < length ? blanks : length;
}

#else

inline std::size_t trailing_blanks_padded(const char* begin, const char* end) {
  const char* p = end;
  while (p > begin && p[-1] == ' ') --p;
  return static_cast<std::size_t>(end - p);
}

#endif

}  // namespace klav
