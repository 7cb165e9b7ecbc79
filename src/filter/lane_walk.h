// The fast lane's walk through a stretch: from line end to line end in the
// stretch's index, taking each line that needs no check of its own with one
// rounded-up move and a note of its two lengths, and the steps that a line
// taken with every check shares with it. How the lane works as a whole is
// told in filter/fast_lane.h.
// Its names are internal to the one file that includes it,
// filter/line_loop.cc, so that the compiler sees the loop and its lane
// whole, as one unit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/line_rules.h"
#include "files/line_scan.h"
#include "termination/run_context.h"

#if KLAV_WIDE_PATHS
#include <immintrin.h>
#endif

namespace klav {
namespace {

// A line the lane took, for its progress line: its length as read and as
// written (at most MAX_LINE each).
struct TakenLine {
  std::uint16_t read;
  std::uint16_t written;
};
static_assert(MAX_LINE <= 0xFFFF);
// Taken lines wait for their progress lines until this many have come, so
// that stretches of a few long lines do not each pay for a hand-over.
constexpr std::size_t WAITING_LINES = 96;

// The length of the line [at, stop) without the blanks that end it, where
// both lie in the stretch indexed and the line starts there or behind the end
// of the line before it; stop is bit in_word of the word from word_start:
// by the last byte before stop that is not a blank, found in the blanks'
// masks from stop's word back: the cut of trailing_blanks(), which the
// lane's tests hold it to.
[[gnu::always_inline]] inline std::size_t written_length(const StretchIndex& index, std::size_t word,
                                                         const char* word_start, std::size_t in_word, const char* at) {
  std::uint64_t others = ~index.blanks[word] & ((std::uint64_t{1} << in_word) - 1);
  // The end of the line before is not a blank: where the line has nothing
  // but blanks, the search ends at it, or else at the stretch's start.
  while (others == 0) [[unlikely]] {
    if (word == 0) return 0;
    others = ~index.blanks[--word];
    word_start -= WORD_BYTES;
  }
  return static_cast<std::size_t>(word_start + (WORD_BYTES - std::countl_zero(others)) - at);
}

// Moves a text shorter than a gather chunk in one copy of its length
// rounded up to 16, 64, 128 or 256 bytes, which runs over its end into the
// slack of both buffers; most lines take one size of copy, so the choice is
// nearly always foreseen.
[[gnu::always_inline]] inline void move_rounded_up(char* to, const char* from, std::size_t count) {
  static_assert(TRANSFER_SLACK >= 128 && SCAN_OVERRUN <= TRANSFER_SLACK);
  if (count <= 16) {
    std::memcpy(to, from, 16);
  } else if (count <= 64) {
    std::memcpy(to, from, 64);
  } else if (count <= 128) {
    std::memcpy(to, from, 128);
  } else {
    std::memcpy(to, from, 256);
  }
}

// The bytes free in the output buffer that a line shorter than a gather chunk
// needs with its line end and its rounded-up move; and those that every line
// ending in one stretch of the input needs: at most twice the stretch's bytes
// (a line of a CR alone is written as CR LF), and one rounded-up move.
constexpr std::size_t LINE_OUTPUT_NEED = 256;
constexpr std::size_t STRETCH_OUTPUT_NEED = 2 * (STRETCH + 2) + LINE_OUTPUT_NEED;

// Where the lane stands: the first line not taken, where its output goes
// and where the next line taken waits for its progress line.
struct LanePlace {
  const char* at;
  char* to;
  TakenLine* next;
};

// Where the walk through the line ends of a stretch stands: at the lowest bit
// of ends, in the word of the stretch whose bytes start at word_start.
struct StretchPlace {
  const char* word_start;
  std::size_t word;
  std::uint64_t ends;
};

// The line end the walk stands at, and the length of the line before it
// without the blanks that end it.
struct LineEnd {
  const char* stop;
  std::size_t written;
};
[[gnu::always_inline]] inline LineEnd line_end_at(const StretchIndex& index, const StretchPlace& place,
                                                  const char* at) {
  const std::size_t in_word = static_cast<unsigned>(std::countr_zero(place.ends));
  return LineEnd{place.word_start + in_word, written_length(index, place.word, place.word_start, in_word, at)};
}

// Takes the line [at, stop) whose output is written bytes long; a line
// shorter than a gather chunk is moved here, a longer one must have been
// moved already.
[[gnu::always_inline]] inline void take_line(LanePlace& lane, const char* stop, std::size_t length,
                                             std::size_t written) {
  if (length < GATHER_CHUNK) move_rounded_up(lane.to, lane.at, written);
  lane.to = put_line_end(lane.to + written);
  *lane.next++ = TakenLine{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(written)};
  lane.at = after_line_end(stop);
}

// Passes the line end at stop of the line just taken, which now starts at.
[[gnu::always_inline]] inline void pass_line_end(std::uint64_t& ends, const char* at, const char* stop) {
  // Its CR and an LF right behind it go with the line. The mask is not
  // made from where the next line starts, so that finding the next line
  // end does not wait for the load that tells.
  ends &= ends - 1;
  if (at - stop == 2) {
    // Kept a branch, which the processor foresees, and not made a select,
    // which would wait for the load.
    asm volatile("");
    ends &= ends - 1;
  }
}

// Walks the stretch on from its place, taking each line that needs no check
// of its own: one ended by a CR and shorter than below (0 where every line
// needs its checks). True at the stretch's end; false at a line end that
// needs the checks, where the walk then stands. Kept apart from the rest of
// the lane, so that the few values it uses stay in registers.
[[gnu::always_inline]] inline bool walk_stretch(const StretchIndex& index, StretchPlace& place, LanePlace& lane,
                                                std::size_t below) {
  StretchPlace walk = place;
  LanePlace taken = lane;
  bool stretch_done = false;
  for (;;) {
    while (walk.ends == 0) {
      if (++walk.word == STRETCH_WORDS) {
        stretch_done = true;
        goto done;
      }
      walk.word_start += WORD_BYTES;
      // The LF of a CR that ended the word before went with its line.
      walk.ends = index.line_bytes[walk.word] & ~std::uint64_t{taken.at > walk.word_start};
    }
    const LineEnd line_end = line_end_at(index, walk, taken.at);
    const auto length = static_cast<std::size_t>(line_end.stop - taken.at);
    if (length >= below || *line_end.stop != CR) break;
    take_line(taken, line_end.stop, length, line_end.written);
    pass_line_end(walk.ends, taken.at, line_end.stop);
  }
done:
  place = walk;
  lane = taken;
  return stretch_done;
}

// The walk made for any processor, and for the AVX2 path, whose processor
// has the bit instructions that came with AVX2 too.
using WalkStretch = bool (*)(const StretchIndex&, StretchPlace&, LanePlace&, std::size_t);
[[gnu::noinline]] bool walk_stretch_plain(const StretchIndex& index, StretchPlace& place, LanePlace& lane,
                                          std::size_t below) {
  return walk_stretch(index, place, lane, below);
}
#if KLAV_WIDE_PATHS
[[gnu::noinline]] KLAV_AVX2_BITS bool walk_stretch_bmi(const StretchIndex& index, StretchPlace& place, LanePlace& lane,
                                                       std::size_t below) {
  return walk_stretch(index, place, lane, below);
}

// The walk of the AVX-512 path: 64 bytes a step from the first line not
// taken, and a few lines by the index where a step takes fewer than two.
// filter/fast_lane.h tells how a step finds what it takes.

// A step loads 64 bytes from a line that starts in the stretch, which has
// a byte behind it in the buffer: at most 62 past the buffer's end, into
// its slack. It stores 64 bytes where the lines go: the bytes free behind
// them hold a rounded-up move.
static_assert(WORD_BYTES - 2 <= TRANSFER_SLACK && WORD_BYTES <= LINE_OUTPUT_NEED);

// A taken line as one 32-bit lane holds it: its length as read in the low
// half, as written in the high half.
static_assert(sizeof(TakenLine) == 4 && offsetof(TakenLine, read) == 0 && offsetof(TakenLine, written) == 2);

// Takes the lines that lie whole in the 64 bytes from lane.at, each ended
// by a CR with an LF right behind it, up to the first byte that has a rule
// of its own (NUL, 0x1A, an LF not behind a CR, a CR without one) and with
// their CRs before stretch_end. Returns how many it took.
[[gnu::always_inline]] inline KLAV_AVX512_LANE unsigned take_block(LanePlace& lane, const char* stretch_end) {
  static_assert(NUL == 0, "the NULs are the bytes that test zero");
  const __m512i v = _mm512_loadu_si512(lane.at);
  const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(CR));
  const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(LF));
  const std::uint64_t blanks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(BLANK));
  const std::uint64_t cr_lf = cr & (lf >> 1);
  const std::uint64_t strays = _mm512_testn_epi8_mask(v, v) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(END_OF_DATA)) |
                               (cr ^ cr_lf) | (lf & ~(cr << 1));
  const auto in_stretch = static_cast<std::size_t>(stretch_end - lane.at);
  const std::size_t before_stray = static_cast<unsigned>(std::countr_zero(strays));
  const std::uint64_t ends =
      _bzhi_u64(cr_lf, static_cast<unsigned>(before_stray < in_stretch ? before_stray : in_stretch));
  if (ends == 0) return 0;
  // The bytes of the lines taken, to the LF of the last.
  const auto taken_bytes = static_cast<unsigned>(WORD_BYTES + 1 - static_cast<unsigned>(std::countl_zero(ends)));
  const std::uint64_t lines = _bzhi_u64(~std::uint64_t{0}, taken_bytes);
  // Each run of blanks ends below a wall, a byte that is not a blank; the
  // run is cut where its wall is a CR. The walls above the runs, in order,
  // say which are; the runs' starts, in the same order, take that word, and
  // the cut is each cut run's wall less its start.
  const std::uint64_t runs = blanks & lines;
  const std::uint64_t run_starts = runs & ~(runs << 1);
  const std::uint64_t walls = runs + run_starts;
  const std::uint64_t cut = (walls & cr) - _pdep_u64(_pext_u64(cr, walls), run_starts);
  const std::uint64_t kept = lines & ~cut;
  // The CR and LF of each line end are kept in place: they are its line
  // end as written.
  _mm512_storeu_si512(lane.to, _mm512_maskz_compress_epi8(kept, v));
  // The lines' lengths eight at a time: each line end's place and the bytes
  // kept before it, less those of the line end before (a line end before
  // the first at -2, less its two bytes, starts the block).
  const __m512i places = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44,
                                         43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24,
                                         23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                         1, 0);
  __m512i line_ends = _mm512_maskz_compress_epi8(ends, places);
  const __m512i kept_bytes = _mm512_set1_epi64(static_cast<long long>(kept));
  const __m256i line_end_bytes = _mm256_set1_epi16(2);
  __m256i before = _mm256_set1_epi16(-2);
  const auto count = static_cast<unsigned>(std::popcount(ends));
  // The moves are the forms that zero the lanes left out, under a mask of
  // every lane: the other forms leave them undefined, which GCC 12 warns
  // of as a value not set.
  constexpr __mmask8 ALL = 0xFF;
  for (unsigned done = 0;; done += 8) {
    const __m512i place = _mm512_maskz_cvtepu8_epi64(ALL, _mm512_maskz_extracti32x4_epi32(0xF, line_ends, 0));
    const __m512i kept_before = _mm512_popcnt_epi64(
        _mm512_maskz_sllv_epi64(ALL, kept_bytes, _mm512_sub_epi64(_mm512_set1_epi64(64), place)));
    const __m256i at_end =
        _mm512_maskz_cvtepi64_epi32(ALL, _mm512_or_si512(place, _mm512_maskz_slli_epi64(ALL, kept_before, 16)));
    const __m256i lengths =
        _mm256_sub_epi16(_mm256_sub_epi16(at_end, _mm256_alignr_epi32(at_end, before, 7)), line_end_bytes);
    _mm256_mask_storeu_epi32(lane.next + done, static_cast<__mmask8>(_bzhi_u32(0xFF, count - done)), lengths);
    if (count - done <= 8) break;
    before = at_end;
    line_ends = _mm512_maskz_alignr_epi64(ALL, _mm512_setzero_si512(), line_ends, 1);
  }
  lane.next += count;
  lane.to += std::popcount(kept);
  lane.at += taken_bytes;
  return count;
}

// Where the walk through the index stands with the lane at at, in the
// stretch from stretch: the line ends before at are passed.
[[gnu::always_inline]] inline StretchPlace place_at(const StretchIndex& index, const char* stretch, const char* at) {
  const auto word = static_cast<std::size_t>(at - stretch) / WORD_BYTES;
  const char* const word_start = stretch + word * WORD_BYTES;
  return StretchPlace{word_start, word, index.line_bytes[word] & (~std::uint64_t{0} << (at - word_start))};
}

// A step that takes fewer lines than this costs more than taking them by
// the index; the lines after it then go by the index, so many of them,
// before the next step.
constexpr unsigned STEP_WORTH = 2;
constexpr unsigned LINES_BY_INDEX = 4;

[[gnu::noinline]] KLAV_AVX512_LANE bool walk_stretch_avx512(const StretchIndex& index, StretchPlace& place,
                                                            LanePlace& lane, std::size_t below) {
  // A step takes lines shorter than a block; where it could take a line
  // that must be checked, the walk goes a line at a time.
  if (below < WORD_BYTES) return walk_stretch(index, place, lane, below);
  const char* const stretch = place.word_start - place.word * WORD_BYTES;
  const char* const stretch_end = stretch + STRETCH;
  LanePlace taken = lane;
  bool stretch_done = true;
  while (taken.at < stretch_end) {
    if (take_block(taken, stretch_end) >= STEP_WORTH || taken.at >= stretch_end) continue;
    // The next lines by the index, as the walk of the other paths takes
    // them.
    StretchPlace walk = place_at(index, stretch, taken.at);
    for (unsigned line = 0; line < LINES_BY_INDEX; ++line) {
      while (walk.ends == 0) {
        if (++walk.word == STRETCH_WORDS) goto done;
        walk.word_start += WORD_BYTES;
        // The LF of a CR that ended the word before went with its line.
        walk.ends = index.line_bytes[walk.word] & ~std::uint64_t{taken.at > walk.word_start};
      }
      const LineEnd line_end = line_end_at(index, walk, taken.at);
      const auto length = static_cast<std::size_t>(line_end.stop - taken.at);
      if (length >= below || *line_end.stop != CR) {
        place = walk;
        stretch_done = false;
        goto done;
      }
      take_line(taken, line_end.stop, length, line_end.written);
      pass_line_end(walk.ends, taken.at, line_end.stop);
    }
  }
done:
  lane = taken;
  return stretch_done;
}
#endif

// Takes the lines of the stretch from its place on that need no check of
// their own, as walk_stretch does, with the walk of the chosen path.
[[gnu::always_inline]] inline bool take_unchecked_lines(const StretchIndex& index, StretchPlace& place, LanePlace& lane,
                                                        std::size_t below) {
#if KLAV_WIDE_PATHS
  return call_chosen_variant<WalkStretch>(walk_stretch_plain, walk_stretch_plain, walk_stretch_bmi, walk_stretch_avx512,
                                          index, place, lane, below);
#else
  return walk_stretch_plain(index, place, lane, below);
#endif
}

}  // namespace
}  // namespace klav
