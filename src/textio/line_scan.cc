/*
 * Finds the first line byte in steps of 32 where SSE2 is present, and byte by byte in the tail or
 * without SSE2.
 */
#include "textio/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klav {

namespace {

inline bool is_line_byte(unsigned char c, unsigned char eof_byte) {
  return c == '\r' || c == '\n' || c == 0 || c == eof_byte;
}

}  // namespace

const char* find_line_byte(const char* begin, const char* end, bool eof_byte_ends_data) {
  // Without the end-of-data byte, CR stands in for it: one more compare of
  // the same kind costs nothing.
  const unsigned char eof_byte = eof_byte_ends_data ? 0x1A : '\r';
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i sub = _mm_set1_epi8(static_cast<char>(eof_byte));
  // Only full steps are loaded, so no read passes end; up to 31 bytes are left to the loop below.
  while (end - p >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i hits_a = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf)),
                                        _mm_or_si128(_mm_cmpeq_epi8(a, nul), _mm_cmpeq_epi8(a, sub)));
    const __m128i hits_b = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)),
                                        _mm_or_si128(_mm_cmpeq_epi8(b, nul), _mm_cmpeq_epi8(b, sub)));
    // Bit i stands for p[i]: a CR at p[18] is byte 2 of the second half and sets bit 18.
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits_a)) |
                          (static_cast<unsigned>(_mm_movemask_epi8(hits_b)) << 16);
    // The lowest set bit is the earliest hit. __builtin_ctz is undefined for 0, hence the test.
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
#endif
  while (p < end && !is_line_byte(static_cast<unsigned char>(*p), eof_byte)) ++p;
  // Equal to end when nothing was found.
  return p;
}

}  // namespace klav
