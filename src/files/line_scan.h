// The scans at the heart of the line reader and the fast lane: the first
// byte of a text that the line rules must look at (CR, LF, NUL and, on a
// disk file, 0x1A), an index of those bytes and the blanks in a stretch, and
// the blanks at the end of a line. Each scan is made for every CPU path;
// this unit is the one place that chooses the path, for its own scans and
// for every other function made for several paths (the lane's walk): they
// are picked through chosen_variant(), and compiled for a path with the
// target attributes below. The bytes come from files/line_rules.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "files/line_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klav {

const char* find_line_byte(const char* begin, const char* end, bool eof_byte_ends_data);

// The first byte in [begin, end) that is not NUL: a file with holes has
// runs of them as long as the file.
const char* skip_nul_run(const char* begin, const char* end);

// An index of a stretch of a disk file's buffer, 64 bytes a word: bit i of
// word w stands for the byte 64 w + i from the stretch's start, in one mask
// for the bytes the line rules look at (CR, LF, NUL, 0x1A) and in one for
// the blanks.
inline constexpr std::size_t WORD_BYTES = 64;
inline constexpr std::size_t STRETCH_WORDS = 16;
inline constexpr std::size_t STRETCH = STRETCH_WORDS * WORD_BYTES;
struct StretchIndex {
  std::uint64_t line_bytes[STRETCH_WORDS];
  std::uint64_t blanks[STRETCH_WORDS];
};
// Indexes the words (at most STRETCH_WORDS) of 64 bytes from p, all readable.
void index_stretch(const char* p, std::size_t words, StretchIndex& index);

// The ways a scan can be made: byte by byte, 16 bytes at a time (SSE2),
// 32 (AVX2, on a processor that also has BMI1, BMI2 and LZCNT, which code
// for this path may use) and, for the lane's walk, 64 (AVX-512 with the
// byte compress of VBMI2 and the counts of VPOPCNTDQ, on a processor that
// has the AVX2 path too; its scans are those of the AVX2 path). The widest
// the processor has is chosen at start-up, unless the environment variable
// KLAV_SCAN_PATH names a narrower one that it has (plain, sse2, avx2,
// avx512), kept for tests and measurements; tests choose each available one
// in turn.
enum class ScanPath : std::uint8_t { plain, sse2, avx2, avx512 };
bool scan_path_available(ScanPath path);
// The path a run starts on, where KLAV_SCAN_PATH holds named (nullptr:
// not set): the one named where the processor has it, else the widest.
ScanPath scan_path_at_start(const char* named);
ScanPath chosen_scan_path();
// path must be available; not while another thread scans.
void choose_scan_path(ScanPath path);

// The variant of a function made for the chosen path, of those given;
// every variant, of the scans here and of the lane's walk, is picked here
// or by call_chosen_variant().
template <class Fn>
[[gnu::always_inline]] inline Fn chosen_variant(Fn plain, Fn sse2, Fn avx2, Fn avx512) {
  const ScanPath path = chosen_scan_path();
  if (path == ScanPath::avx2) return avx2;
  if (path == ScanPath::avx512) return avx512;
  if (path == ScanPath::sse2) return sse2;
  return plain;
}
// Calls the variant made for the chosen path with args: a direct call in
// a branch of each path, which the compiler sees through and the processor
// foresees, where a pointer picked by chosen_variant() would be one it
// cannot.
template <class Fn, class... Args>
[[gnu::always_inline]] inline auto call_chosen_variant(Fn plain, Fn sse2, Fn avx2, Fn avx512, Args&&... args) {
  const ScanPath path = chosen_scan_path();
  if (path == ScanPath::avx2) return avx2(args...);
  if (path == ScanPath::avx512) return avx512(args...);
  if (path == ScanPath::sse2) return sse2(args...);
  return plain(args...);
}

// Whether the processor can have the SSE2 and wider paths at all; and what
// a function made for the AVX2 path is compiled with: vector code with
// AVX2, code of bit operations with BMI1, BMI2 and LZCNT. Each asks for no
// more than it uses, so that the vector scans keep their bit scans and the
// lane's walk its 16-byte moves. A function made for the AVX-512 path is
// compiled with all it may use: the 64-byte vectors and masks (F, BW),
// their 32-byte forms (VL), the byte compress (VBMI2), the counts of 64-bit
// lanes (VPOPCNTDQ) and the bit instructions of the AVX2 path.
#if defined(__x86_64__)
#define KLAV_WIDE_PATHS 1
#define KLAV_AVX2_VECTORS __attribute__((target("avx2")))
#define KLAV_AVX2_BITS __attribute__((target("bmi,bmi2,lzcnt")))
#define KLAV_AVX512_LANE \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2,avx512vpopcntdq,bmi,bmi2,lzcnt")))
#else
#define KLAV_WIDE_PATHS 0
#endif

// Bytes before the end of a text that the padded scan may read, whatever
// the text's length.
inline constexpr std::size_t SCAN_OVERRUN = 32;

#if defined(__SSE2__)

namespace scan_detail {

inline std::uint32_t mask_of(__m128i a, __m128i b) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) | static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
}

inline std::uint32_t blanks_at(const char* p) {
  const __m128i blank = _mm_set1_epi8(BLANK);
  return mask_of(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), blank),
                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), blank));
}

}  // namespace scan_detail

// The number of blanks that end the text [begin, end), as trailing_blanks()
// counts them, found 32 bytes at a time; the SCAN_OVERRUN bytes before end
// must be readable whatever the length.
inline std::size_t trailing_blanks_padded(const char* begin, const char* end) {
  std::size_t blanks = static_cast<std::size_t>(std::countl_one(scan_detail::blanks_at(end - SCAN_OVERRUN)));
  if (blanks == SCAN_OVERRUN) {
    while (end - blanks > begin && is_cut(end[-1 - static_cast<std::ptrdiff_t>(blanks)])) ++blanks;
  }
  const auto length = static_cast<std::size_t>(end - begin);
  return blanks < length ? blanks : length;
}

#else

inline std::size_t trailing_blanks_padded(const char* begin, const char* end) {
  return trailing_blanks(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

#endif

}  // namespace klav
