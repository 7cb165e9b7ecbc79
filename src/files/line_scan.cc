#include "files/line_scan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace klav {

namespace {

// Every variant of a scan looks for the bytes of is_line_byte(): a hit
// stops the scan at the first of them. The plain ones go byte by byte, for
// the ends of the wide ones and for processors without them.

const char* scan_bytes(const char* p, const char* end, unsigned char eof_byte) {
  while (p < end && !is_line_byte(static_cast<unsigned char>(*p), eof_byte)) ++p;
  return p;
}

void index_bytes(const char* p, std::size_t words, StretchIndex& index) {
  for (std::size_t word = 0; word < words; ++word) {
    index.line_bytes[word] = 0;
    index.blanks[word] = 0;
    for (std::size_t i = 0; i < WORD_BYTES; ++i) {
      const auto c = static_cast<unsigned char>(p[word * WORD_BYTES + i]);
      if (is_line_byte(c, END_OF_DATA)) index.line_bytes[word] |= std::uint64_t{1} << i;
      // The byte of is_cut(), compared here as the byte it is, as the
      // wide variants compare it.
      if (c == BLANK) index.blanks[word] |= std::uint64_t{1} << i;
    }
  }
}

using Scan = const char* (*)(const char*, const char*, unsigned char);
using Index = void (*)(const char*, std::size_t, StretchIndex&);
struct Path {
  Scan scan;
  Index index;
};

#if defined(__x86_64__)

// The line bytes among 16 bytes: a compare with each, the results joined.
inline __m128i line_bytes_sse2(__m128i v, __m128i sub) {
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  const __m128i nul = _mm_set1_epi8(NUL);
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                      _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, sub)));
}

// 32 bytes a step, in two halves whose masks make one word.
const char* scan_sse2(const char* p, const char* end, unsigned char eof_byte) {
  const __m128i sub = _mm_set1_epi8(static_cast<char>(eof_byte));
  while (end - p >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(line_bytes_sse2(a, sub))) |
                          (static_cast<unsigned>(_mm_movemask_epi8(line_bytes_sse2(b, sub))) << 16);
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 32;
  }
  return scan_bytes(p, end, eof_byte);
}

// Twice the width where the processor has it.
// A byte is looked up by its low half in a table of the bytes that matter
// (NUL, LF, CR; a byte with its high bit set finds 0), so one compare
// stands for three; the end-of-data byte shares its low half with LF and
// gets a compare of its own. The table holds each byte at the place of its
// low half, and -1, which no byte found there equals, everywhere else.
static_assert(NUL % 16 == 0 && LF % 16 == 10 && CR % 16 == 13, "the places of the table below");
static_assert(END_OF_DATA % 16 == LF % 16, "the end-of-data byte needs its own compare");
KLAV_AVX2_VECTORS inline __m256i line_byte_table_avx2() {
  return _mm256_setr_epi8(NUL, -1, -1, -1, -1, -1, -1, -1, -1, -1, LF, -1, -1, CR, -1, -1,  //
                          NUL, -1, -1, -1, -1, -1, -1, -1, -1, -1, LF, -1, -1, CR, -1, -1);
}

KLAV_AVX2_VECTORS inline __m256i line_bytes_avx2(__m256i v, __m256i table, __m256i sub) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v), _mm256_cmpeq_epi8(v, sub));
}

KLAV_AVX2_VECTORS const char* scan_avx2(const char* p, const char* end, unsigned char eof_byte) {
  const __m256i table = line_byte_table_avx2();
  const __m256i sub = _mm256_set1_epi8(static_cast<char>(eof_byte));
  while (end - p >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const auto hits_a = static_cast<std::uint32_t>(_mm256_movemask_epi8(line_bytes_avx2(a, table, sub)));
    const auto hits_b = static_cast<std::uint32_t>(_mm256_movemask_epi8(line_bytes_avx2(b, table, sub)));
    const std::uint64_t mask = hits_a | static_cast<std::uint64_t>(hits_b) << 32;
    if (mask != 0) return p + __builtin_ctzll(mask);
    p += 64;
  }
  return scan_sse2(p, end, eof_byte);
}

// A word of the index from four parts of 16 bytes.
void index_sse2(const char* p, std::size_t words, StretchIndex& index) {
  const __m128i sub = _mm_set1_epi8(END_OF_DATA);
  const __m128i blank = _mm_set1_epi8(BLANK);
  for (std::size_t word = 0; word < words; ++word, p += WORD_BYTES) {
    std::uint64_t line_bytes = 0;
    std::uint64_t blanks = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      line_bytes |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(line_bytes_sse2(v, sub))))
                    << (16 * part);
      blanks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
                << (16 * part);
    }
    index.line_bytes[word] = line_bytes;
    index.blanks[word] = blanks;
  }
}

KLAV_AVX2_VECTORS inline std::uint64_t mask(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

// A word of the index from two halves of 32 bytes.
KLAV_AVX2_VECTORS void index_avx2(const char* p, std::size_t words, StretchIndex& index) {
  const __m256i table = line_byte_table_avx2();
  const __m256i sub = _mm256_set1_epi8(END_OF_DATA);
  const __m256i blank = _mm256_set1_epi8(BLANK);
  for (std::size_t word = 0; word < words; ++word, p += WORD_BYTES) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    index.line_bytes[word] = mask(line_bytes_avx2(a, table, sub)) | mask(line_bytes_avx2(b, table, sub)) << 32;
    index.blanks[word] = mask(_mm256_cmpeq_epi8(a, blank)) | mask(_mm256_cmpeq_epi8(b, blank)) << 32;
  }
}

#endif

// The scans of the chosen path.
Path path_of_choice() {
#if KLAV_WIDE_PATHS
  return Path{chosen_variant<Scan>(scan_bytes, scan_sse2, scan_avx2, scan_avx2),
              chosen_variant<Index>(index_bytes, index_sse2, index_avx2, index_avx2)};
#else
  return Path{scan_bytes, index_bytes};
#endif
}

#if KLAV_WIDE_PATHS
// The AVX2 path has the bit instructions that came with AVX2 too. LZCNT is
// asked of the processor itself: not every compiler knows it by name.
bool avx2_with_bit_instructions() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  constexpr unsigned LZCNT = 1u << 5;  // in ECX of the extended leaf 0x80000001
  const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & LZCNT) != 0;
  return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

// The AVX-512 path asks for all it uses, and for the AVX2 path beside it,
// whose scans it shares. The processor's answers count only where the
// system keeps the 64-byte registers and masks, which the compiler's
// support asks too. A processor that an emulator runs may answer without
// the AVX-512 parts, which the emulator cannot run: then the AVX2 path is
// the widest.
bool avx512_lane_instructions() {
  return avx2_with_bit_instructions() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("avx512vpopcntdq");
}
#endif

ScanPath widest_path() {
#if KLAV_WIDE_PATHS
  if (avx512_lane_instructions()) return ScanPath::avx512;
  return avx2_with_bit_instructions() ? ScanPath::avx2 : ScanPath::sse2;
#else
  return ScanPath::plain;
#endif
}

bool available(ScanPath path) {
  switch (path) {
    case ScanPath::plain:
      return true;
#if KLAV_WIDE_PATHS
    case ScanPath::sse2:
      return true;
    case ScanPath::avx2:
      return avx2_with_bit_instructions();
    case ScanPath::avx512:
      return avx512_lane_instructions();
#else
    default:
      return false;
#endif
  }
  return false;
}

}  // namespace

ScanPath scan_path_at_start(const char* named) {
  if (named != nullptr) {
    const std::string_view name(named);
    for (const auto& [path, path_name] : {std::pair{ScanPath::plain, "plain"}, std::pair{ScanPath::sse2, "sse2"},
                                         std::pair{ScanPath::avx2, "avx2"}, std::pair{ScanPath::avx512, "avx512"}}) {
      if (name == path_name && available(path)) return path;
    }
  }
  return widest_path();
}

namespace {

// The path chosen once at start-up, and its scans.
// Read once, before the run starts, so that a test or a measurement can
// run a build on a narrower path than its processor's.
ScanPath g_chosen = scan_path_at_start(std::getenv("KLAV_SCAN_PATH"));
Path g_path = path_of_choice();

}  // namespace

bool scan_path_available(ScanPath path) { return available(path); }

ScanPath chosen_scan_path() { return g_chosen; }

void choose_scan_path(ScanPath path) {
  g_chosen = path;
  g_path = path_of_choice();
}

void index_stretch(const char* p, std::size_t words, StretchIndex& index) { g_path.index(p, words, index); }

const char* find_line_byte(const char* begin, const char* end, bool eof_byte_ends_data) {
  // Without the end-of-data byte, CR stands in for it: one more compare of
  // the same kind costs nothing.
  return g_path.scan(begin, end, static_cast<unsigned char>(eof_byte_ends_data ? END_OF_DATA : CR));
}

const char* skip_nul_run(const char* begin, const char* end) {
  const char* p = begin;
  for (; end - p >= 32; p += 32) {
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
  }
  while (p < end && *p == NUL) ++p;
  return p;
}

}  // namespace klav
