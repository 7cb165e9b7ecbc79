/*
 * Pins down how a command tail is split, normalised and rebuilt. The split helper runs
 * split_arguments on a fresh table and folds the outcome into a Split, which the table-driven
 * tests compare as one value. The rebuild rows pass through rebuild_command_tail and then the same
 * helper, so they check that the two functions agree on quoting.
 */
#include "control/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klav {
namespace {

struct Split {
  std::string slot1;
  std::string slot2;
  int count;
  bool operator==(const Split&) const = default;
};

// googletest prints a failed comparison with this operator. PrintToString quotes the slots and
// escapes control bytes, so an empty slot or a stray tab can be seen.
std::ostream& operator<<(std::ostream& out, const Split& split) {
  return out << ::testing::PrintToString(split.slot1) << ", " << ::testing::PrintToString(split.slot2) << ", "
             << split.count;
}

Split split(const std::string& tail, std::int16_t max_arguments = MAX_ARGUMENTS) {
  ArgumentTable table;
  const std::int16_t count = split_arguments(table, max_arguments, tail);
  // With at most two arguments allowed, text in a higher slot would mean the scan wrote past its
  // bound.
  for (int slot = 3; slot <= ARGUMENT_SLOTS; ++slot) EXPECT_TRUE(table.slots[slot].empty());
  return Split{table.slots[1], table.slots[2], count};
}

// Both exchanges happen in one pass over the characters; two separate replacements would turn
// every quote into the same kind.
std::string swap_quotes(std::string text) {
  for (char& c : text) {
    if (c == '\'') {
      c = '"';
    } else if (c == '"') {
      c = '\'';
    }
  }
  return text;
}

struct SplitCase {
  std::string tail;
  Split expected;
};

TEST(SplitArguments, TheTableOfTails) {
  const std::vector<SplitCase> cases = {
      {"in.txt out.txt", {"IN.TXT", "OUT.TXT", 2}},
      {"", {"", "", 0}},
      {"   ", {"", "", 0}},
      {"in.txt", {"IN.TXT", "", 1}},
      {"in.txt,out.txt", {"IN.TXT", "OUT.TXT", 2}},
      {"in.txt , , out.txt", {"IN.TXT", "OUT.TXT", 2}},
      {"\tin.txt\tout.txt", {"IN.TXT", "OUT.TXT", 2}},
      {"a b c", {"A", "B", 2}},
      {"'my file.txt' out.txt", {"MY FILE.TXT", "OUT.TXT", 2}},
      {"'' out.txt", {"", "OUT.TXT", 2}},
      {"'it''s' x", {"IT'S", "X", 2}},
      {"ab'c d'e f", {"ABC DE", "F", 2}},
      {"'a\"b'", {"A\"B", "", 1}},
      {"'a, b'", {"A, B", "", 1}},
      {"'a b  ", {"A B  ", "", 1}},
      {"'''", {"'", "", 1}},
      {"a''b", {"AB", "", 1}},
      {"x.txt X.TXT", {"X.TXT", "X.TXT", 2}},
      // Further points.
      {"\x84x \x8Ex", {"\x84X", "\x8EX", 2}},
      {"x.txt '", {"X.TXT", "", 2}},
      {"x.txt a'", {"X.TXT", "A", 2}},
      {"in\r.txt out", {"IN", "", 1}},
      {std::string("in\0 out", 7), {"IN", "", 1}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split(c.tail), c.expected) << "tail " << ::testing::PrintToString(c.tail);
    // Every row holds the same with the other quote character.
    Split swapped = c.expected;
    // A quote that survives as content changes along with the tail: 'it''s' gives IT'S, and its
    // swapped form "it""s" gives IT"S. The count stays as it is.
    swapped.slot1 = swap_quotes(swapped.slot1);
    swapped.slot2 = swap_quotes(swapped.slot2);
    EXPECT_EQ(split(swap_quotes(c.tail)), swapped) << "tail " << ::testing::PrintToString(swap_quotes(c.tail));
  }
}

TEST(SplitArguments, MaxArgumentsBoundsTheScan) {
  EXPECT_EQ(split("a b", 0), (Split{"", "", 0}));
  // The leading separators are passed over and the scan ends at the a, before anything is counted
  // or stored.
  EXPECT_EQ(split("  , a b", 0), (Split{"", "", 0}));
  EXPECT_EQ(split("a b", 1), (Split{"A", "", 1}));
}

TEST(SplitArguments, StopsLookingWhereAThirdArgumentWouldBegin) {
  ArgumentTable table;
  int examined = 0;
  split_arguments(table, MAX_ARGUMENTS, "a b cde", [&] { ++examined; });
  // a, blank, b, blank, and the c that ends the scan.
  EXPECT_EQ(examined, 5);
}

TEST(SplitArguments, KeepsTheSpellingAsTyped) {
  ArgumentTable table;
  // The doubled apostrophes check that the typed spelling also has its quoting resolved, and is
  // not a raw copy of the tail.
  split_arguments(table, MAX_ARGUMENTS, "  In.Txt 'my ''Out'' file'");
  EXPECT_EQ(table.slots[1], "IN.TXT");
  EXPECT_EQ(table.typed[1], "In.Txt");
  EXPECT_EQ(table.slots[2], "MY 'OUT' FILE");
  EXPECT_EQ(table.typed[2], "my 'Out' file");
}

TEST(ReadCommandTail, DropsLeadingBlanksOnlyAndUpperCasesAToZ) {
  EXPECT_EQ(read_command_tail("   ab \t"), "AB \t");
  EXPECT_EQ(read_command_tail("\tab"), "\tAB");
  // The brace and the backtick are the neighbours of z and a in ASCII, so an upper-casing range
  // one too wide on either side fails here.
  EXPECT_EQ(read_command_tail("z{`@\x84"), "Z{`@\x84");
  EXPECT_EQ(read_command_tail("ab\rcd"), "AB");
}

// expected is what the splitter makes of the rebuilt tail, not the tail itself.
struct RebuildCase {
  std::vector<std::string> words;
  Split expected;
};

TEST(RebuildCommandTail, WordsTheShellSplitStayWhole) {
  const std::vector<RebuildCase> cases = {
      {{"my file.txt", "out.txt"}, {"MY FILE.TXT", "OUT.TXT", 2}},
      {{"in.txt,out.txt"}, {"IN.TXT", "OUT.TXT", 2}},
      {{"'it''s'", "x"}, {"IT'S", "X", 2}},
      {{"", "out.txt"}, {"", "OUT.TXT", 2}},
      {{"say \"hi\".txt", "x"}, {"SAY \"HI\".TXT", "X", 2}},
      {{"tab\there", "x"}, {"TAB\tHERE", "X", 2}},
      {{}, {"", "", 0}},
  };
  for (const RebuildCase& c : cases) {
    EXPECT_EQ(split(rebuild_command_tail(c.words)), c.expected) << ::testing::PrintToString(c.words);
  }
  // Checks the text itself: a plain word stays bare, while an empty word and one holding a blank
  // are quoted.
  EXPECT_EQ(rebuild_command_tail({"a", "", "b c"}), "a \"\" \"b c\"");
}

TEST(RebuildCommandTail, ALongTailIsNotCut) {
  // The name holds no blank, so it goes through unquoted and has to come back whole in slot 1.
  const std::string name(300, 'n');
  EXPECT_EQ(split(rebuild_command_tail({name, "out"})), (Split{std::string(300, 'N'), "OUT", 2}));
}

}  // namespace
}  // namespace klav
