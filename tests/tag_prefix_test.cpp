// The tag prefix: the rule of a line's first six columns, and every place that
// asks it (its fast cases, the line split in both kinds of table, the named-tag
// test, --latest's PMID lines, the overlong-line notice, the download sniff, the
// table choice) held to it, line by line.
#include "records/tag_prefix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/program_limits.h"
#include "config/id_table.h"
#include "fatal_expect.h"
#include "platform/line_reader.h"
#include "records/latest_forms.h"
#include "records/split_line.h"
#include "records/translation.h"
#include "run/file_names.h"
#include "run/table_choice.h"
#include "unit_support.h"

namespace kirolane {
namespace {

// The rule as the README states it, column by column, written apart from the
// program's table lookups and word compares.
std::size_t ruleIdLength(std::string_view line, bool fourLetterTags) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (line.size() < 6) return 0;
  if (line[4] != ' ' && line[4] != '-') return 0;
  if (line[5] != ' ') return 0;
  if (fourLetterTags && letter(line[0]) && letter(line[1]) && letter(line[2]) && letter(line[3])) {
    return 4;
  }
  if (line[3] != ' ') return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!letter(line[i]) && line[i] != ' ') return 0;
  }
  if (line[0] == ' ') return 3;
  std::size_t n = 0;
  while (n < 3 && line[n] != ' ') ++n;
  return n;
}

std::string shown(std::string_view line) {
  std::string s;
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[u >> 4];
      s += kHex[u & 15];
    } else {
      s += c;
    }
  }
  return s;
}

// Holds every user of the rule to tagIdLength for one line (its line feed
// included, as the reader hands it), and tagIdLength to the rule above.
class Checker {
 public:
  Checker() : medline_(unit::builtin("medline")), pubmed_(unit::builtin("pubmed")) {}

  // Counts of lines each fast case took, so that a sweep shows it reached them.
  std::size_t blankPrefixes = 0;
  std::size_t twoLetterPrefixes = 0;
  std::size_t tagLines = 0;

  void check(std::string_view line) {
    const std::string where = "line \"" + shown(line) + "\"";
    const std::size_t plain = tagIdLength(line, false);
    const std::size_t four = tagIdLength(line, true);
    ASSERT_EQ(plain, ruleIdLength(line, false)) << where;
    ASSERT_EQ(four, ruleIdLength(line, true)) << where;
    if (plain != 0) ++tagLines;

    // The fast cases are cases of the rule, in both kinds of table.
    if (hasBlankPrefix(line)) {
      ++blankPrefixes;
      EXPECT_EQ(plain, 3u) << where;
      EXPECT_EQ(four, 3u) << where;
      EXPECT_EQ(line[0], ' ') << where;
    }
    if (hasTwoLetterPrefix(line)) {
      ++twoLetterPrefixes;
      EXPECT_EQ(plain, 2u) << where;
      EXPECT_EQ(four, 2u) << where;
    }

    // The line split: a tag line of an old table has 7 to 100 characters, one of
    // a PubMed table any length; the ID is the rule's, as the line has it.
    const bool oldLength = line.size() >= 7 && line.size() <= 100;
    if (oldLength && plain != 0 && line.size() - kTagPrefix >= kTextFieldMax) {
      // A tag line whose text is too long for an old table ends the run.
      expectFatal([&] { procsLine(medline_.t, line); }, "lnSplitr", "Bad input line.", 20);
    } else {
      checkSplit(medline_, line, oldLength ? plain : 0, where + " (old table)");
    }
    checkSplit(pubmed_, line, four, where + " (PubMed table)");

    // A named tag: the rule's ID, a letter in column 1.
    for (const bool f : {false, true}) {
      const std::size_t n = f ? four : plain;
      std::string_view id = "unset";
      const bool named = hasNamedTag(line, f, &id);
      EXPECT_EQ(named, n != 0 && line[0] != ' ') << where << " four-letter tags " << f;
      if (named) {
        EXPECT_EQ(id, line.substr(0, n)) << where;
      }
    }

    // A PubMed continuation run takes the lines the blank fast case takes.
    SplitLine sl{};
    sl.idIndex = 7;
    const bool blankSplit = splitBlankPrefixedLine(sl, line);
    EXPECT_EQ(blankSplit, hasBlankPrefix(line)) << where;
    if (blankSplit) {
      EXPECT_STREQ(sl.id, "   ") << where;
      EXPECT_EQ(sl.idIndex, 7) << where;
    }

    // --latest's PMID line: the rule's prefix with the tag PMID. (Its text made a
    // number, so that only the prefix decides.)
    std::string pmidLine(line.substr(0, line.size() < 6 ? line.size() : 6));
    pmidLine += "12\n";
    std::uint32_t pmid = 0;
    EXPECT_EQ(pmidOfTagLine(pmidLine, &pmid),
              tagIdLength(pmidLine, true) == 4 && pmidLine.starts_with("PMID"))
        << where;

    // Too long for an old table: a notice when the rule finds the prefix.
    std::string longLine(line.substr(0, line.size() < 6 ? line.size() : 6));
    longLine.append(120, 'x');
    longLine += '\n';
    EXPECT_EQ(isOverlongTagLine(medline_.table, longLine), tagIdLength(longLine, false) != 0)
        << where;
    EXPECT_FALSE(isOverlongTagLine(pubmed_.table, longLine)) << where;
  }

  // The download sniff and the table choice, which see the raw bytes: carriage
  // returns are dropped before the rule is asked (the reader drops them too).
  void checkRawStart(std::string_view head) {
    const std::string where = "start \"" + shown(head) + "\"";
    std::string line;
    for (const char c : head) {
      if (c != '\r') line += c;
    }
    const std::size_t four = tagIdLength(line, true);
    const bool named = four != 0 && line[0] != ' ';
    EXPECT_EQ(beginsAsDownload(head), named) << where;
    DosReader in{std::string_view(head)};
    EXPECT_EQ(lookAtStart(in).table != ChosenTable::kNone, named) << where;
  }

 private:
  struct Mode {
    explicit Mode(IdTable tableIn) : table(std::move(tableIn)), t(table, Quotes::kKeep) {}
    IdTable table;
    Translation t;
  };

  static void checkSplit(Mode& m, std::string_view line, std::size_t n, const std::string& where) {
    SplitLine& sl = m.t.splitLine;
    std::memcpy(sl.id, "~~~~", 5);
    sl.idIndex = 0;
    const LineClass c = procsLine(m.t, line);
    if (n == 0) {
      EXPECT_EQ(c, LineClass::kSkipped) << where;
      EXPECT_STREQ(sl.id, "~~~~") << where << ": the split line is left as it was";
      return;
    }
    EXPECT_NE(c, LineClass::kSkipped) << where;
    EXPECT_EQ(std::string_view(sl.id), line.substr(0, n)) << where;
  }

  Mode medline_;
  Mode pubmed_;
};

TEST(TagPrefix, EdgeCasesFollowTheRule) {
  struct Case {
    std::string line;
    std::size_t plain;  // tagIdLength without four-letter tags
    std::size_t four;   // and with them
  };
  const Case cases[] = {
      {"", 0, 0},
      {"AU", 0, 0},
      {"AU  -", 0, 0},
      {"AU  - ", 2, 2},  // the prefix alone, no line feed
      {"AU  - \n", 2, 2},
      {"AU  - x\n", 2, 2},
      {"AU    x\n", 2, 2},  // a blank for the dash
      {"AU  -x\n", 0, 0},   // nothing in column 6
      {"AU -  x\n", 0, 0},  // the dash in column 4
      {"AU  + x\n", 0, 0},
      {"A   - x\n", 1, 1},
      {"A U - x\n", 1, 1},  // the ID ends at its first blank
      {"AB C- x\n", 0, 0},
      {"ABC - x\n", 3, 3},
      {"FAU - x\n", 3, 3},
      {"PMID- x\n", 0, 4},
      {"PMID  x\n", 0, 4},
      {"PMI D- x\n", 0, 0},
      {"PMIDx x\n", 0, 0},
      {"PMID-x\n", 0, 0},
      {"PMID -x\n", 0, 0},
      {"PMI1- x\n", 0, 0},
      {"      x\n", 3, 3},  // a continuation line
      {"      \n", 3, 3},
      {"      ", 3, 3},
      {"     x\n", 0, 0},   // five blanks
      {"    - x\n", 3, 3},  // a blank ID with its dash
      {"   - x\n", 0, 0},
      {" AU - x\n", 3, 3},
      {"  A - x\n", 3, 3},
      {" ABC- x\n", 0, 0},
      {"\tAU - x\n", 0, 0},
      {"AU\t - x\n", 0, 0},
      {"AU  -\tx\n", 0, 0},
      {"AU \t- x\n", 0, 0},
      {"\rAU  - x\n", 0, 0},
      {"AU  -\r\n", 0, 0},
      {"AU\r  - x\n", 0, 0},
      {"A1  - x\n", 0, 0},
      {"1A  - x\n", 0, 0},
      {"\xC3\x89T - x\n", 0, 0},  // a letter beyond ASCII
      {"A\xC3  - x\n", 0, 0},
      {"\xFF\xFF  - x\n", 0, 0},
      {"AU  \xAD x\n", 0, 0},  // a soft hyphen (Latin-1) for the dash
      {"AU\xA0 - x\n", 0, 0},  // a no-break space (Latin-1) for a blank
      {"ABC\xC3- x\n", 0, 0},
      {std::string("AU\0 - x\n", 8), 0, 0},
      {std::string("\0\0\0\0\0\0\n", 7), 0, 0},
      {"au  - x\n", 2, 2},
      {"zZzZ- x\n", 0, 4},
      {"@[`{- x\n", 0, 0},  // the bytes either side of the letters
      {"AU--- x\n", 0, 0},
      {"AU  --x\n", 0, 0},
  };
  Checker c;
  for (const Case& k : cases) {
    SCOPED_TRACE(shown(k.line));
    EXPECT_EQ(tagIdLength(k.line, false), k.plain);
    EXPECT_EQ(tagIdLength(k.line, true), k.four);
    c.check(k.line);
    c.checkRawStart(k.line);
  }
  // Lengths either side of an old table's limits, with the fast prefixes and the
  // general one.
  for (const char* prefix : {"AU  - ", "      ", "FAU - ", "A   - ", "PMID- "}) {
    for (const std::size_t n : {6, 7, 8, 99, 100, 101, 102, 254}) {
      std::string line(prefix);
      line.resize(n - 1, 'x');
      line += '\n';
      c.check(line);
      line.pop_back();  // and without the line feed
      c.check(line);
    }
  }
}

TEST(TagPrefix, EveryPrefixOfTheseBytesFollowsTheRule) {
  // Letters, blanks, dashes, and the bytes a damaged or foreign file puts among
  // them, in every one of the six columns.
  const std::string bytes("Az -\t\r7\xC3\x00", 9);
  Checker c;
  std::string line = "......text\n";
  std::size_t lines = 0;
  for (std::size_t code = 0;; ++code) {
    std::size_t k = code;
    for (std::size_t col = 0; col < 6; ++col) {
      line[col] = bytes[k % bytes.size()];
      k /= bytes.size();
    }
    if (k != 0) break;
    c.check(line);
    if (testing::Test::HasFatalFailure()) return;
    // The download sniff and table choice over a sample of them.
    if (code % 97 == 0) c.checkRawStart(line);
    ++lines;
  }
  EXPECT_EQ(lines, std::size_t{9 * 9 * 9 * 9 * 9 * 9});
  // The sweep reached the fast cases and the general one alike.
  EXPECT_GT(c.blankPrefixes, 0u);
  EXPECT_GT(c.twoLetterPrefixes, 0u);
  EXPECT_GT(c.tagLines, c.blankPrefixes + c.twoLetterPrefixes);
}

}  // namespace
}  // namespace kirolane
