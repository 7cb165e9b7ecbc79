#include "files/line_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

#include "files/line_rules.h"

namespace klav {

// The path by name, in the tests' names and messages.
void PrintTo(ScanPath path, std::ostream* out) {
  static constexpr const char* NAMES[] = {"Plain", "Sse2", "Avx2", "Avx512"};
  *out << NAMES[static_cast<int>(path)];
}

namespace {

// Every test of the scan and of the index runs once on each path the
// processor has, against the line rules written out here.
class EveryScanPath : public ::testing::TestWithParam<ScanPath> {
 protected:
  void SetUp() override {
    if (!scan_path_available(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    choose_scan_path(GetParam());
  }
  void TearDown() override { choose_scan_path(chosen_at_start_); }

 private:
  const ScanPath chosen_at_start_ = chosen_scan_path();
};

class FindLineByte : public EveryScanPath {};
class StretchIndexOf : public EveryScanPath {};
class SkipNulRun : public EveryScanPath {};
const auto EVERY_PATH = ::testing::Values(ScanPath::plain, ScanPath::sse2, ScanPath::avx2, ScanPath::avx512);
INSTANTIATE_TEST_SUITE_P(Paths, FindLineByte, EVERY_PATH, ::testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Paths, StretchIndexOf, EVERY_PATH, ::testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Paths, SkipNulRun, EVERY_PATH, ::testing::PrintToStringParamName());

TEST_P(FindLineByte, FindsTheFirstAtEveryPlace) {
  for (std::size_t size = 0; size <= 200; ++size) {
    for (char mark : {'\r', '\n', '\0', '\x1A'}) {
      for (std::size_t at = 0; at <= size; ++at) {
        std::string buffer(size, 'x');
        // Bytes next to the ones that count must not be taken for them.
        // Nor bytes that share a half with them.
        static constexpr char NEAR[] = {0x09, 0x0B, 0x0C, 0x0E,   0x19,   0x1B,   0x01,   '\xFF', 0x10,
                                        0x1D, 0x2A, 0x3D, '\x80', '\x8A', '\x8D', '\x9A', 0x7F};
        for (std::size_t i = 0; i < size; i += 7) buffer[i] = NEAR[i % sizeof NEAR];
        if (at < size) buffer[at] = mark;
        const char* begin = buffer.data();
        const std::size_t found = static_cast<std::size_t>(find_line_byte(begin, begin + size, true) - begin);
        ASSERT_EQ(found, at) << "size " << size << " mark " << int(mark);
        const std::size_t on_device = static_cast<std::size_t>(find_line_byte(begin, begin + size, false) - begin);
        ASSERT_EQ(on_device, mark == '\x1A' ? size : at) << "size " << size;
      }
    }
  }
}

TEST_P(FindLineByte, TakesExactlyTheLineBytes) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const std::string buffer(200, byte);
    const char* begin = buffer.data();
    const bool line_byte = byte == '\r' || byte == '\n' || byte == '\0';
    const std::size_t found = static_cast<std::size_t>(find_line_byte(begin, begin + 200, true) - begin);
    ASSERT_EQ(found, line_byte || byte == '\x1A' ? 0u : 200u) << "byte " << value;
    const std::size_t on_device = static_cast<std::size_t>(find_line_byte(begin, begin + 200, false) - begin);
    ASSERT_EQ(on_device, line_byte ? 0u : 200u) << "byte " << value;
  }
}

// A run of NUL bytes of every length up to 100 from every alignment, with
// a byte behind it at every offset up to 40 bytes before the end: the skip
// stops at that byte, whichever byte of a wide step it falls on, and at the
// end where nothing follows the run.
TEST_P(SkipNulRun, StopsAtTheFirstByteBehindTheRun) {
  for (std::size_t align = 0; align < 8; ++align) {
    for (std::size_t run = 0; run <= 100; ++run) {
      for (std::size_t behind = 0; behind <= 40; ++behind) {
        for (char data : {'x', '\x01', '\x80', '\xFF'}) {
          std::string buffer(align + run + behind, data);
          std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(align), run, '\0');
          const char* begin = buffer.data() + align;
          const char* end = buffer.data() + buffer.size();
          ASSERT_EQ(skip_nul_run(begin, end) - begin, static_cast<std::ptrdiff_t>(run))
              << "align " << align << " run " << run << " behind " << behind << " data " << int(data);
          // Only the one byte behind the run, NULs after it.
          if (behind > 1) {
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(align + run + 1), buffer.end(), '\0');
            ASSERT_EQ(skip_nul_run(begin, end) - begin, static_cast<std::ptrdiff_t>(run))
                << "align " << align << " run " << run << " behind " << behind << ", one byte";
          }
        }
      }
    }
  }
}

// The padded scan may look before the text; blanks there must not count.
TEST(PaddedScans, CountOnlyTheBlanksOfTheText) {
  for (std::size_t text = 0; text <= 40; text += 7) {
    for (std::size_t blanks = 0; blanks <= 100; ++blanks) {
      const std::string line = std::string(SCAN_OVERRUN, ' ') + std::string(text, 'x') + std::string(blanks, ' ');
      const char* begin = line.data() + SCAN_OVERRUN;
      const char* end = line.data() + line.size();
      ASSERT_EQ(trailing_blanks_padded(begin, end), blanks) << "text " << text << " blanks " << blanks;
    }
  }
}

// Every byte value at every position of a stretch: the line bytes and the
// blanks, bit by bit as the bytes are, in the word of their place; and no
// word past the ones asked for is touched.
TEST_P(StretchIndexOf, MasksEveryByteAtEveryPosition) {
  constexpr std::size_t WORDS = 3;
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < WORDS * WORD_BYTES; ++at) {
      std::string buffer(STRETCH, 'x');
      buffer[(at + 17) % (WORDS * WORD_BYTES)] = ' ';
      buffer[at] = static_cast<char>(value);
      buffer[WORDS * WORD_BYTES] = '\r';
      StretchIndex index;
      index.line_bytes[WORDS] = 7;
      index.blanks[WORDS] = 9;
      index_stretch(buffer.data(), WORDS, index);
      for (std::size_t i = 0; i < WORDS * WORD_BYTES; ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        const bool line_byte = c == '\r' || c == '\n' || c == 0 || c == 0x1A;
        ASSERT_EQ((index.line_bytes[i / WORD_BYTES] >> i % WORD_BYTES) & 1, line_byte ? 1u : 0u)
            << "value " << value << " at " << i;
        ASSERT_EQ((index.blanks[i / WORD_BYTES] >> i % WORD_BYTES) & 1, c == ' ' ? 1u : 0u)
            << "value " << value << " at " << i;
      }
      ASSERT_EQ(index.line_bytes[WORDS], 7u);
      ASSERT_EQ(index.blanks[WORDS], 9u);
    }
  }
}

// The scans cut what the line rules cut, on every path: a word of each
// byte value is all blanks or none, as is_cut() has it, and the padded
// scan counts what trailing_blanks() counts, behind each byte value.
TEST_P(StretchIndexOf, MarksAsBlanksWhatTheCutTakes) {
  for (int value = 0; value < 256; ++value) {
    const std::string buffer(STRETCH, static_cast<char>(value));
    StretchIndex index;
    index_stretch(buffer.data(), STRETCH_WORDS, index);
    for (std::size_t word = 0; word < STRETCH_WORDS; ++word) {
      ASSERT_EQ(index.blanks[word], is_cut(static_cast<char>(value)) ? ~std::uint64_t{0} : 0u) << "value " << value;
    }
  }
}

TEST(PaddedScans, CountWhatTheCutTakes) {
  for (int value = 0; value < 256; ++value) {
    for (std::size_t blanks : {0, 1, 31, 32, 33, 70}) {
      const std::string line = std::string(SCAN_OVERRUN, 'x') + "a" + std::string(40, static_cast<char>(value)) +
                               std::string(blanks, BLANK) + static_cast<char>(value) + std::string(blanks, BLANK);
      const char* begin = line.data() + SCAN_OVERRUN;
      const char* end = line.data() + line.size();
      ASSERT_EQ(trailing_blanks_padded(begin, end), trailing_blanks(std::string_view(begin, end)))
          << "value " << value << " blanks " << blanks;
    }
  }
}

// KLAV_SCAN_PATH names a path by its name in lower case; a path the
// processor lacks, or a name of none, leaves the widest it has.
TEST(ScanPathAtStart, IsTheNamedPathWhereTheProcessorHasItAndElseTheWidest) {
  const ScanPath widest = scan_path_at_start(nullptr);
  ASSERT_TRUE(scan_path_available(widest));
  const std::pair<ScanPath, const char*> NAMED[] = {
      {ScanPath::plain, "plain"}, {ScanPath::sse2, "sse2"}, {ScanPath::avx2, "avx2"}, {ScanPath::avx512, "avx512"}};
  for (const auto& [path, name] : NAMED) {
    if (scan_path_available(path)) {
      EXPECT_LE(static_cast<int>(path), static_cast<int>(widest)) << name;
    }
    EXPECT_EQ(scan_path_at_start(name), scan_path_available(path) ? path : widest) << name;
  }
  for (const char* name : {"", "AVX2", "avx", "avx2 ", "wide"}) EXPECT_EQ(scan_path_at_start(name), widest) << name;
}

}  // namespace
}  // namespace klav
