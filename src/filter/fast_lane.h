// The fast lane of the line loop: take_buffered_lines() takes every line
// that lies whole in the input buffer and needs none of the general path's
// care, many at a time, and leaves the files, the line buffer, the working
// space and the counter as the general path would have left them.
//
// How it works. The lane goes through the buffer a stretch at a time: the
// STRETCH (1 KiB) bytes from the first line not yet taken. index_stretch()
// makes two masks of each 64-byte word of the stretch, one bit a byte: one of
// the bytes the line rules look at (CR, LF, NUL, 0x1A), one of the blanks.
// Every bit of the first mask is a line end to come. The walk takes them
// lowest first: the line runs from where the lane stands to that bit; its
// length as written is found in the blanks' mask, as the last byte before the
// line end that is not a blank (counted from that word back, where the line
// ends in blanks). A CR with an LF right after it takes the LF's bit along.
// In pseudo-code:
//
//   for each stretch from the first line not taken:
//     check once: a break, pause or stop asked; the counter's limit; the
//       bytes free for progress; whether the stretch may go unchecked
//     index the stretch's words: line bytes, blanks
//     for each line byte b, lowest first:
//       written = place of the last non-blank before b, from the blanks
//       if b is a CR, the line is short and the stretch unchecked:
//         move the line rounded up, put CR LF, note (length, written)
//       else take it with every check, or leave the lane
//     every WAITING_LINES lines: hand them to the progress writer
//
// A stretch may go unchecked when it lies whole in the buffer with bytes
// behind it, far from the end of the output buffer, and the working space
// is enough for the longest of every text: then a line shorter than a gather
// chunk needs no check of its own, and it is taken by the walk alone
// (filter/lane_walk.h), whose few values stay in registers. Any other line
// is taken with every check: its CR must have the byte after it in the
// buffer, its output must fit, the working space must let it be read, and
// a line of a gather chunk or more is moved with memcpy. A stretch in which
// no line ends is a line longer than the stretch: the wide scan finds its end
// and trailing_blanks_padded() its blanks. A line leaves the lane for the
// general path, and the lane stops there, where its end is an LF, NUL or
// 0x1A (their rules are the line reader's), where the buffer's end cuts it,
// and where a check fails; it stops as well where the stretch's own checks
// fail. The caller carries a line that the buffer's end cut to the
// buffer's front and reads on.
//
// The progress lines. Each line taken waits for its progress line with
// its two lengths; the writer of the console's kind (filter/
// lane_progress.h) gets them a few stretches at a time. On a plain stream the
// lines are laid out straight into the console's buffer: a layout decided
// ahead gives the place of each of the seven items and of the line end,
// for every room the row can have and every size of the two length forms
// (ProgressLayouts, for the number size at hand), so that no line decides
// anything of its own; each item moves there whole, in one 16-byte copy, the
// number as a head that changes once in a thousand lines and a tail from
// a table, the lengths from the table of small forms. A layout also names
// the layouts of the room it leaves, which the next line takes. On a
// stream no one reads only that room is followed, and since each line
// would wait there for the look-up of the line before, two lines read
// shorter than 1000 bytes take one look-up: a table gives the room they
// leave, from the room before them and their two pairs of form sizes
// (TwoLineRooms). On a terminal only the lines that still show are noted,
// and the row is laid out when the console draws it.
//
// What the CPU paths change. The index and the wide scan are made for
// each path (files/line_scan.cc): byte by byte, 16 bytes a compare (SSE2),
// and 32 (AVX2, which looks the line bytes up by their low half in a table
// with one shuffle; the AVX-512 path uses these too). The walk is made
// three times: for any processor; for the AVX2 path with the bit
// instructions that came with it (BMI1, BMI2, LZCNT), which find, clear
// and count the mask bits in fewer steps; and for the AVX-512 path, below.
// The path is chosen once, in files/line_scan.cc, and the walk's variant
// through call_chosen_variant() there; the rest of the lane is the same on
// every path.
//
// The walk of the AVX-512 path (F, BW, VL, VBMI2, VPOPCNTDQ, with BMI2).
// Where the lines need no check of their own, it goes through the stretch
// a step of 64 bytes at a time, each step loaded from the first line not
// yet taken, and takes at once every line that lies whole in the step:
//
//   masks of the step's bytes: CR, LF, blank, and the strays: NUL, 0x1A,
//     a CR without an LF right behind it, an LF without a CR right before
//   the line ends: the CRs with their LF, before the first stray, and in
//     the stretch (the lines the index would give it); fewer than two
//     (long lines, or a stray near): the next four lines by the index, as
//     the walk of the other paths takes them, and a step again
//   the cut: each run of blanks ends below a wall, the first byte above it
//     that is not a blank; the run goes where its wall is a CR
//   one compress of the step's bytes to the output, cut runs left out
//   the lengths, eight lines a step: the line ends' places, compressed out
//     of the bytes 0 to 63, and the bytes kept below each (the kept mask
//     shifted by the place, counted), less those of the line end before
//   on from behind the last line's LF
//
// How the wall kinds are found. The runs of blanks are cut to the lines
// taken, so that each ends below a wall in the step (the last line's LF at
// the latest). Adding each run's lowest bit to the blanks' mask carries
// through the run and leaves one bit, at its wall: the walls above the
// runs, in order. pext of the CR mask at those walls gives one bit for each
// run, set where its wall is a CR; pdep puts each bit at its run's start;
// and the cut is the walls that are CRs less those starts, the runs whose
// wall ends the line. A blank whose wall is any other byte (text, an LF
// that starts the next line) stays. The step's last bytes, behind the last
// line taken, are the next step's first: a run of blanks there waits for
// its wall in the bytes the next step loads.
//
// Why the LF of a CR LF stays in place. A line taken here ends in CR LF
// as read, and the line end written is CR LF: so its two bytes go to the
// output where they are, like the text before them, and one compress of
// the step writes every line with its line end. A CR alone would need an
// LF put behind it, a byte that is not in the input: such a line, like
// one with a stray, is taken by the index a line at a time. So is a line
// whose CR LF the step's end splits, and one of 63 bytes or more, which no
// step holds whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "files/line_rules.h"
#include "files/line_scan.h"
#include "filter/lane_progress.h"
#include "filter/lane_walk.h"
#include "filter/progress_texts.h"
#include "print/number_form.h"
#include "termination/run_context.h"

namespace klav {
namespace {

// The fast lane through a run of lines. It takes the lines that lie whole
// in the input buffer, each ended by a CR with the byte after it there too
// and free of LF, NUL and 0x1A, while the read's joins pass and their
// output fits the output buffer without a write-out. For such a line the
// read cannot fail and nothing has to be written out, so the line's steps
// come down to one scan and one move, and its progress line is printed as
// it is taken. The line ends are cut from an index of a stretch of the
// buffer that starts at the first line not yet taken. What does not depend
// on the line itself (a pending break, pause or stop, the counter's limit,
// and the bytes free for progress) is checked once a stretch; so is the
// rest, where the stretch lies whole in the buffer, away from the end of
// the output buffer, with the working space ample. The lane stops before
// the first line it cannot take; it leaves the files, the line buffer, the
// working space and the counter as the general way would have left them.
// True when it stopped at a line the end of the buffer cuts.
template <class Progress>
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line,
                         Progress& progress) {
  const std::string_view input = run.files.buffered_input(INPUT_FILE);
  const std::span<char> output = run.files.free_output(OUTPUT_FILE);
  if (input.size() < 2 || output.size() < LINE_OUTPUT_NEED) return false;
  const char* const end = input.data() + input.size();
  char* const output_end = output.data() + output.size();
  char* const last_line_start = output_end - LINE_OUTPUT_NEED;
  // The space the next read may use: what is free while the line buffer
  // holds the line before it.
  const std::size_t space = run.space.free() + line.size();
  // With space for the longest of every text, no line can fail for space.
  const bool space_ample = every_whole_line_fits(space) && space >= MAX_LINE + PROGRESS_BLANKS;
  // Counted here, where no store into the buffers can touch them; the
  // caller's counter and form get them at the end.
  std::int32_t counted = lines_in;
  bool cut = false;
  // The lines taken that wait for their progress lines; the last line
  // taken before them, its length as written in the line buffer.
  TakenLine taken[WAITING_LINES + STRETCH];
  LanePlace lane{input.data(), output.data(), taken};
  TakenLine last = {0, static_cast<std::uint16_t>(line.size())};
  // Whether a line that waits is read SMALL_FORMS bytes long or longer:
  // only a line taken with every check can be.
  static_assert(GATHER_CHUNK <= SMALL_FORMS);
  bool long_waiting = false;
  const auto hand_over = [&] {
    const auto count = static_cast<std::size_t>(lane.next - taken);
    if (count > 0) last = lane.next[-1];
    progress.add(taken, count, counted, long_waiting);
    counted += static_cast<std::int32_t>(count);
    lane.next = taken;
    long_waiting = false;
  };
  // Takes a line with every check; false where it cannot be taken.
  const auto take_checked_line = [&](const char* stop, std::size_t written) {
    if (!ends_whole_line(stop, end)) {
      cut = end - stop < 2;
      return false;
    }
    const auto length = static_cast<std::size_t>(stop - lane.at);
    const std::size_t buffered = lane.next > taken ? lane.next[-1].written : last.written;
    if (lane.to > last_line_start || (!space_ample && !whole_line_fits(length, space - buffered))) return false;
    // The ten blanks of the progress line need space beside the cut line.
    if (!space_ample && space - written < PROGRESS_BLANKS) return false;
    if (length >= GATHER_CHUNK) {
      if (length > MAX_LINE || written + 2 > static_cast<std::size_t>(output_end - lane.to)) return false;
      std::memcpy(lane.to, lane.at, written);
    }
    if (length >= SMALL_FORMS) long_waiting = true;
    take_line(lane, stop, length, written);
    return true;
  };
  StretchIndex index;
  for (;;) {
    // Once for the lines that end in this stretch.
    if (lane.next - taken >= static_cast<std::ptrdiff_t>(WAITING_LINES)) hand_over();
    const auto waiting = static_cast<std::size_t>(lane.next - taken);
    if (!progress.ready_for(waiting) || run.requests.any() ||
        counted + static_cast<std::int32_t>(waiting) >
            std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(STRETCH)) {
      break;
    }
    const char* const stretch = lane.at;
    const auto left = static_cast<std::size_t>(end - stretch);
    const std::size_t words = left >= STRETCH ? STRETCH_WORDS : (left + WORD_BYTES - 1) / WORD_BYTES;
    index_stretch(stretch, words, index);
    // The words behind the buffer's end hold no line end, so the search
    // runs to the stretch's last word whatever the stretch's length.
    for (std::size_t word = words; word < STRETCH_WORDS; ++word) index.line_bytes[word] = 0;
    // Whether each line has the byte after its end in the buffer, cannot
    // fail for space, and finds its output's bytes free: then a line shorter
    // than a gather chunk needs no check of its own.
    const bool unchecked =
        space_ample && left > STRETCH && output_end - lane.to >= static_cast<std::ptrdiff_t>(STRETCH_OUTPUT_NEED);
    // From line end to line end through the words of the stretch; the stretch
    // starts at the first line not yet taken.
    StretchPlace place{stretch, 0, index.line_bytes[0]};
    while (!take_unchecked_lines(index, place, lane, unchecked ? GATHER_CHUNK : 0)) {
      const LineEnd line_end = line_end_at(index, place, lane.at);
      if (!take_checked_line(line_end.stop, line_end.written)) goto stopped;
      pass_line_end(place.ends, lane.at, line_end.stop);
    }
    if (lane.at == stretch) {
      // No line ends in the stretch: one longer than it, found by the wide
      // scan.
      const char* const stop = left > STRETCH ? find_line_byte(stretch + STRETCH, end, true) : end;
      if (stop == end) {
        cut = true;
        break;
      }
      if (!take_checked_line(stop, static_cast<std::size_t>(stop - lane.at) - trailing_blanks_padded(lane.at, stop))) {
        break;
      }
    }
  }
stopped:
  hand_over();
  progress.flush();
  if (counted == lines_in) return cut;
  lines_in_form = CounterForm(counted);
  lines_in = counted;
  run.files.take_input(INPUT_FILE, static_cast<std::size_t>(lane.at - input.data()));
  run.files.commit_output(OUTPUT_FILE, static_cast<std::size_t>(lane.to - output.data()));
  account_line(run.space, line.size(), last.written);
  // The last line ends at the CR before at, or before the LF there.
  const char* const last_stop = lane.at - (lane.at[-1] == LF ? 2 : 1);
  line.assign(last_stop - last.read, last.written);
  return cut;
}

// The lane with the progress lines its console takes.
bool take_buffered_lines(RunContext& run, std::int32_t& lines_in, CounterForm& lines_in_form, std::string& line) {
  int unread_room;
  if (run.console->open_unread_progress(unread_room)) {
    StreamConsoleProgress<false> progress(*run.console, unread_room);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  ProgressStream stream;
  if (run.console->open_progress_stream(stream, progress_need(0))) {
    StreamConsoleProgress<true> progress(*run.console, stream);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  ProgressRow row;
  if (run.console->open_progress_row(row)) {
    TerminalConsoleProgress progress(*run.console, row);
    return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
  }
  AnyConsoleProgress progress(*run.console);
  return take_buffered_lines(run, lines_in, lines_in_form, line, progress);
}

}  // namespace
}  // namespace klav
