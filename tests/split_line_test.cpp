// Line classification and splitting.
#include "records/split_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/id_table.h"
#include "fatal_expect.h"
#include "records/record_start.h"
#include "records/translation.h"
#include "unit_support.h"

namespace kirolane {
namespace {

struct LineCase {
  std::string line;  // as read, line feed included
  int result;        // of procsLine
  const char* id;    // splitLine.id afterwards ("" when untouched)
  const char* text;
  int idIndex;
};

// procsLine's result as its integer value (-2 skipped, -1 no field, 1 in a
// field: LineClass), in which the tables below are written.
int classOf(Translation& t, std::string_view line) { return static_cast<int>(procsLine(t, line)); }

std::string of(std::size_t n, const std::string& head) {
  return head + std::string(n - head.size() - 1, 'x') + "\n";
}

TEST(ProcsLine, ClassifiesAndSplits) {
  const LineCase cases[] = {
      {"UI  - 96000001\n", 1, "UI", "96000001", 1},
      {"AU  - Smith J\n", 1, "AU", "Smith J", 2},
      {"SO  - J Foo 1996\n", 1, "SO", "J Foo 1996", 11},
      {"TI    blank for the dash\n", 1, "TI", "blank for the dash", 3},
      {"TI  - say \"hi\"\n", 1, "TI", "say \"hi\"", 3},  // the ref array converts quotes
      {"TI  - no line feed", 1, "TI", "no line feed", 3},
      {"AU  - \n", 1, "AU", "", 2},
      {"XYZ - three letters kept\n", -1, "XYZ", "three letters kept", 0},
      {"U I - one letter\n", -1, "U", "one letter", 0},
      {"au  - lower case\n", -1, "au", "lower case", 0},
      {"DA  - 19960101\n", -1, "DA", "19960101", 0},
      {of(98, "AB  - "), 1, "AB", "", 7},  // 92 characters of text with the line feed
      // Skipped lines leave splitLine untouched.
      {"\n", -2, "", "", 0},
      {"AU  -\n", -2, "", "", 0},
      {"short\n", -2, "", "", 0},
      {of(101, "AU  - "), -2, "", "", 0},
      {of(254, "AU  - "), -2, "", "", 0},
      {"AU\t - tab\n", -2, "", "", 0},
      {"A1  - digit\n", -2, "", "", 0},
      {"AU -  dash in four\n", -2, "", "", 0},
      {"AU  + plus in five\n", -2, "", "", 0},
      {"AU  -x nothing in six\n", -2, "", "", 0},
      {"     five blanks\n", -2, "", "", 0},
      {"Plain text line\n", -2, "", "", 0},
  };
  const IdTable table = unit::builtin("medline");
  for (const LineCase& c : cases) {
    Translation t(table, Quotes::kToApostrophe);
    const SplitLine& sl = t.splitLine;
    EXPECT_EQ(classOf(t, c.line), c.result) << c.line;
    EXPECT_STREQ(sl.id, c.id) << c.line;
    if (std::string(c.id) == "AB") {
      EXPECT_EQ(textOf(sl), std::string(91, 'x')) << c.line;
    } else {
      EXPECT_EQ(textOf(sl), c.text) << c.line;
    }
    // The text is not copied: it is the line's own bytes, from column 7 on.
    if (c.result != -2) {
      EXPECT_EQ(sl.textAt, c.line.data() + 6) << c.line;
    }
    EXPECT_EQ(sl.idIndex, c.idIndex) << c.line;
  }
}

TEST(ProcsLine, ContinuationKeepsFieldOfLastTagLine) {
  const IdTable table = unit::builtin("medline");
  Translation t(table, Quotes::kToApostrophe);
  const SplitLine& sl = t.splitLine;
  // Before any tag line a continuation line (its ID empty: three blanks) belongs
  // to no field.
  EXPECT_EQ(classOf(t, "      orphan\n"), -1);
  EXPECT_EQ(sl.idIndex, 0);
  EXPECT_EQ(classOf(t, "MH  - Alpha\n"), 1);
  EXPECT_EQ(classOf(t, "\n"), -2);
  EXPECT_EQ(classOf(t, "      wrapped\n"), 1);
  EXPECT_STREQ(sl.id, "   ");
  EXPECT_EQ(textOf(sl), "wrapped");
  EXPECT_EQ(sl.idIndex, 8);
  EXPECT_EQ(classOf(t, " AU - letters after a blank\n"), 1);
  EXPECT_STREQ(sl.id, " AU");
  EXPECT_EQ(sl.idIndex, 8);
  EXPECT_EQ(classOf(t, "       indented\n"), 1);
  EXPECT_EQ(textOf(sl), " indented");
  EXPECT_EQ(classOf(t, "      \n"), 1);
  EXPECT_EQ(textOf(sl), "");
  EXPECT_EQ(classOf(t, "XX  - unknown\n"), -1);
  EXPECT_EQ(classOf(t, "      after unknown\n"), -1);
}

TEST(ProcsLine, TooLongTextIsFatal) {
  const IdTable table = unit::builtin("medline");
  for (const std::size_t n : {99, 100}) {
    Translation t(table, Quotes::kToApostrophe);
    SCOPED_TRACE(n);
    expectFatal([&] { classOf(t, of(n, "AB  - ")); }, "lnSplitr", "Bad input line.", 20);
  }
}

// The same fields read once without and once with a four-letter ID; the tables
// differ only in the last field, PMID, so every other difference comes from the mode.
const char* const kThreeLetterCfg = "UI\nTI\nFAU\nAU \"; \"\nMH \"; \"\n";
const char* const kPubmedCfg = "UI\nTI\nFAU\nAU \"; \"\nMH \"; \"\nPMID\n";

struct ModeLineCase {
  std::string line;
  int plain;       // procsLine result without a four-letter ID in the table
  int pubmed;      // and with one
  const char* id;  // splitLine.id after a tag line
  std::string text;
  int idIndex;  // after a tag line
};

// An ID of one or two letters ends at its first blank: "X   - " gives "X", which
// matches the table's X.
TEST(ProcsLine, ShortIdsLoseTheirTrailingBlanks) {
  const LineCase cases[] = {
      {"X   - one letter\n", 1, "X", "one letter", 1},
      {"XY  - two letters\n", 1, "XY", "two letters", 2},
      {"X Y - blank inside\n", 1, "X", "blank inside", 1},
      {"XYZ - three letters\n", 1, "XYZ", "three letters", 3},
      {" X  - blank first\n", -1, " X ", "blank first", 0},
  };
  const IdTable table = unit::tableOf("X\nX\nXY\nXYZ\n");
  for (const LineCase& c : cases) {
    Translation t(table, Quotes::kToApostrophe);
    const SplitLine& sl = t.splitLine;
    EXPECT_EQ(classOf(t, c.line), c.result) << c.line;
    EXPECT_STREQ(sl.id, c.id) << c.line;
    EXPECT_EQ(textOf(sl), c.text) << c.line;
    EXPECT_EQ(sl.idIndex, c.idIndex) << c.line;
  }
}

TEST(ProcsLine, FourLetterTagsOnlyInPubmedTables) {
  const ModeLineCase cases[] = {
      {"PMID- 12345678\n", -2, 1, "PMID", "12345678", 5},
      {"PMID  blank for the dash\n", -2, 1, "PMID", "blank for the dash", 5},
      {"PMID- say \"hi\"\n", -2, 1, "PMID", "say \"hi\"", 5},
      {"STAT- MEDLINE\n", -2, -1, "STAT", "MEDLINE", 0},
      {"pmid- lower case\n", -2, -1, "pmid", "lower case", 0},
      {"TI  - two letters\n", 1, 1, "TI", "two letters", 1},
      {"FAU - Smith, John\n", 1, 1, "FAU", "Smith, John", 2},
      {"AU  - Smith J\n", 1, 1, "AU", "Smith J", 3},
      {"TIX - three unknown\n", -1, -1, "TIX", "three unknown", 0},
      {"PMI - three of four\n", -1, -1, "PMI", "three of four", 0},
      {"PMID- \n", -2, 1, "PMID", "", 5},
      {of(98, "PMID- "), -2, 1, "PMID", std::string(91, 'x'), 5},
      // Longer than an old tag line: taken whole by a PubMed table.
      {of(101, "PMID- "), -2, 1, "PMID", std::string(94, 'x'), 5},
      {of(101, "TI  - "), -2, 1, "TI", std::string(94, 'x'), 1},
      {of(300, "FAU - "), -2, 1, "FAU", std::string(293, 'x'), 2},
      {"AU  - ", -2, 1, "AU", "", 3},  // the prefix alone, at the end of the data
      // Not tag lines in either mode.
      {"PMIDX five letters\n", -2, -2, "", "", 0},
      {"PMID-x nothing in six\n", -2, -2, "", "", 0},
      {"PMID -x dash in six\n", -2, -2, "", "", 0},
      {"PMID+ plus in five\n", -2, -2, "", "", 0},
      {"PM1D- digit\n", -2, -2, "", "", 0},
      {"PM D- blank in three\n", -2, -2, "", "", 0},
      {" MID- blank in one\n", -2, -2, "", "", 0},
      {"PMID-\n", -2, -2, "", "", 0},
      {"AU  -", -2, -2, "", "", 0},
      {of(301, "PMID-x"), -2, -2, "", "", 0},
  };
  const IdTable plainTable = unit::tableOf(kThreeLetterCfg);
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  ASSERT_FALSE(plainTable.pubmed);
  ASSERT_TRUE(pubmedTable.pubmed);
  for (const ModeLineCase& c : cases) {
    for (const bool pubmed : {false, true}) {
      const IdTable& table = pubmed ? pubmedTable : plainTable;
      const int want = pubmed ? c.pubmed : c.plain;
      const std::string where = c.line + (pubmed ? " (PubMed table)" : " (plain table)");
      Translation t(table, Quotes::kToApostrophe);
      const SplitLine& sl = t.splitLine;
      EXPECT_EQ(classOf(t, c.line), want) << where;
      EXPECT_STREQ(sl.id, want == -2 ? "" : c.id) << where;
      // A PubMed table does not take the text of a line it has no field for.
      EXPECT_EQ(textOf(sl), want == -2 || (pubmed && want == -1) ? "" : c.text) << where;
      EXPECT_EQ(sl.idIndex, want == -2 ? 0 : c.idIndex) << where;
      // After a tag line the line is classified alike, and a line that is no tag
      // line leaves that tag line in place.
      Translation after(table, Quotes::kToApostrophe);
      ASSERT_EQ(classOf(after, "TI  - t\n"), 1);
      EXPECT_EQ(classOf(after, c.line), want) << where << " after a tag line";
      if (want == -2) {
        EXPECT_STREQ(after.splitLine.id, "TI") << where;
        EXPECT_EQ(textOf(after.splitLine), "t") << where;
        EXPECT_EQ(after.splitLine.idIndex, 1) << where;
      }
    }
  }
}

TEST(ProcsLine, PubmedContinuationKeepsFieldOfFourLetterTag) {
  const IdTable table = unit::tableOf("PMID\nPMID\nEDAT\n");
  Translation t(table, Quotes::kToApostrophe);
  const SplitLine& sl = t.splitLine;
  EXPECT_EQ(classOf(t, "EDAT- 2012/10/09\n"), 1);
  EXPECT_EQ(sl.idIndex, 2);
  EXPECT_EQ(classOf(t, "      06:00\n"), 1);
  EXPECT_STREQ(sl.id, "   ");
  EXPECT_EQ(sl.idIndex, 2);
  EXPECT_EQ(classOf(t, "MHDA- 2012/12/10\n"), -1);
  EXPECT_EQ(classOf(t, "      after an unknown four-letter tag\n"), -1);
}

// One split line through the IDs of a PubMed table, each of another length than
// the one before, as the main loop hands them over: each line's ID, field and
// record-start answer are its own, whatever the longer ID before it left.
TEST(ProcsLine, PubmedIdsOfEveryLengthInTurn) {
  struct Step {
    std::string line;
    int result;
    const char* id;
    int idIndex;
    bool startsRef;  // startsNewRef after the line
  };
  const Step steps[] = {
      {"PMID- 1\n", 1, "PMID", 1, true},
      {"X   - one letter\n", 1, "X", 2, false},
      {"ABCD- four\n", 1, "ABCD", 5, false},
      {"XYZ - three after four\n", 1, "XYZ", 4, false},
      {"ABCD- four again\n", 1, "ABCD", 5, false},
      {"XY  - two after four\n", 1, "XY", 3, false},
      {"      wrapped\n", 1, "   ", 3, false},
      {"X Y - blank inside\n", 1, "X", 2, false},
      {"PMI - three of four\n", -1, "PMI", 0, false},
      {"PMID- 2\n", 1, "PMID", 1, true},
      {"PMID- 2 again\n", 1, "PMID", 1, false},
      {"      wrapped\n", 1, "   ", 1, false},
      {"PMID- 3\n", 1, "PMID", 1, true},
      {"ABCE- four unknown\n", -1, "ABCE", 0, false},
      {"AB  - two of four\n", -1, "AB", 0, false},
  };
  const IdTable table = unit::tableOf("PMID\nPMID\nX\nXY\nXYZ\nABCD\n");
  ASSERT_TRUE(table.pubmed);
  Translation t(table, Quotes::kToApostrophe);
  const SplitLine& sl = t.splitLine;
  for (const Step& s : steps) {
    EXPECT_EQ(classOf(t, s.line), s.result) << s.line;
    EXPECT_STREQ(sl.id, s.id) << s.line;
    EXPECT_EQ(sl.idIndex, s.idIndex) << s.line;
    EXPECT_EQ(startsNewRef(t) == 1, s.startsRef) << s.line;
  }
}

TEST(ProcsLine, PubmedTextHasNoLengthLimit) {
  // Around the 92 characters an old tag line's text holds, the old fatal lengths
  // and far beyond: the whole text, in the line itself.
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  for (const std::size_t n : {7, 91, 92, 93, 94, 99, 100, 254, 255, 4096, 70000}) {
    std::string text(n, 'y');
    text.front() = '"';
    text.back() = 'z';
    Translation t(pubmedTable, Quotes::kToApostrophe);
    const std::string line = "TI  - " + text + "\n";
    ASSERT_EQ(classOf(t, line), 1) << n;
    EXPECT_EQ(textOf(t.splitLine), text) << n;
    EXPECT_EQ(t.splitLine.textAt, line.data() + 6) << n;
  }
  // The same lines of 99 and 100 characters stop a run without a four-letter ID.
  const IdTable plainTable = unit::tableOf(kThreeLetterCfg);
  for (const std::size_t n : {99, 100}) {
    Translation t(plainTable, Quotes::kToApostrophe);
    SCOPED_TRACE(n);
    expectFatal([&] { classOf(t, of(n, "TI  - ")); }, "lnSplitr", "Bad input line.", 20);
  }
}

struct TrimCase {
  std::string line;           // after "TI  - t\n", so that a continuation belongs to TI
  std::string plain, pubmed;  // the text in each table
};

TEST(ProcsLine, PubmedTextsLoseTheBlanksAtTheirEnds) {
  const TrimCase cases[] = {
      {"TI  - ends in blanks   \n", "ends in blanks   ", "ends in blanks"},
      {"TI  -   starts with blanks\n", "  starts with blanks", "  starts with blanks"},
      {"      wrapped \n", "wrapped ", "wrapped"},
      {"         indented\n", "   indented", "indented"},
      {"      \n", "", ""},
      {"          \n", "    ", ""},
      {"TI  - \t tab is no blank\t\n", "\t tab is no blank\t", "\t tab is no blank\t"},
      {"TI  - no line feed  ", "no line feed  ", "no line feed"},
  };
  const IdTable plainTable = unit::tableOf(kThreeLetterCfg);
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  for (const TrimCase& c : cases) {
    for (const bool pubmed : {false, true}) {
      Translation t(pubmed ? pubmedTable : plainTable, Quotes::kToApostrophe);
      ASSERT_EQ(classOf(t, "TI  - t\n"), 1);
      ASSERT_EQ(classOf(t, c.line), 1) << c.line;
      EXPECT_EQ(textOf(t.splitLine), pubmed ? c.pubmed : c.plain)
          << c.line << (pubmed ? " (PubMed)" : "");
      EXPECT_EQ(t.splitLine.idIndex, 1) << c.line;
    }
  }
}

// The lookup as the table defines it: the first of entries 1 to idCount that
// equals the ID, byte for byte.
int naiveLookup(const IdTable& table, std::string_view id) {
  for (int i = 1; i <= table.idCount; ++i) {
    if (table.ids[static_cast<std::size_t>(i)] == id) return i;
  }
  return 0;
}

// Sets up a table through the configuration reader: record start UI, then `ids` as
// fields 1 onwards, one line each.
void readIds(const std::vector<std::string>& ids, IdTable* table) {
  std::string cfg = "UI\n";
  for (const std::string& id : ids) cfg += id + "\n";
  *table = unit::tableOf(cfg);
  ASSERT_EQ(table->idCount, static_cast<int>(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(table->ids[i + 1], ids[i]);
}

// A tag line with `id` in its tag prefix (four letters fill columns 1-4) and the
// text "x".
std::string tagLine(std::string_view id) {
  std::string line(id);
  if (line.size() < 4) line.resize(4, ' ');
  return line + "- x\n";
}

bool allLetters(std::string_view id) {
  for (const char c : id) {
    if ((c < 'A' || c > 'Z') && (c < 'a' || c > 'z')) return false;
  }
  return true;
}

struct LookupTable {
  const char* what;
  std::vector<std::string> ids;  // fields 1 onwards
};

// Every ID below, as the ID of a tag line, against every table below, compared with
// the plain scan. An ID that no tag line can carry (a dash in it, or four letters
// in a table without a four-letter ID) makes the line no tag line.
TEST(ProcsLineLookup, AgreesWithTheScanInTableOrder) {
  const LookupTable tables[] = {
      {"built-in order", {"UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT", "LA", "SO"}},
      {"repeated IDs give the first", {"AU", "TI", "AU", "TI", "A", "A"}},
      {"no fields", {}},
      {"long and odd entries", {"ABCDE", "A-B", "ab", "Ab", "x", "PMID", "PMIDX", "A\"B"}},
      {"entries that hash alike",
       {"AAA", "AAB", "AAC", "AAD", "BAA",  "CAA",  "DAA",  "ZZZ",  "zzz", "AbC",
        "aBc", "Q",   "QQ",  "QQQ", "QQQQ", "EDAT", "STAT", "MHDA", "FAU", "AD"}},
  };
  const char* const probes[] = {"UI",   "AU",   "TI",  "SO",  "A",   "ab",  "AB",  "Ab",
                                "x",    "X",    "AAA", "AAE", "zzz", "ZZz", "QQQ", "QQQQ",
                                "PMID", "EDAT", "MHD", "FAU", "AD",  "A-B", "Q"};
  for (const LookupTable& lt : tables) {
    IdTable table;
    ASSERT_NO_FATAL_FAILURE(readIds(lt.ids, &table)) << lt.what;
    for (const std::string_view probe : probes) {
      const bool tagged = allLetters(probe) && (probe.size() < 4 || table.pubmed);
      Translation t(table, Quotes::kToApostrophe);
      t.splitLine.idIndex = 7;  // overwritten by a tag line, kept by any other
      const int want = tagged ? naiveLookup(table, probe) : 7;
      EXPECT_EQ(classOf(t, tagLine(probe)), !tagged ? -2 : (want != 0 ? 1 : -1))
          << lt.what << ": " << probe;
      EXPECT_EQ(t.splitLine.idIndex, want) << lt.what << ": " << probe;
      if (tagged) {
        EXPECT_STREQ(t.splitLine.id, std::string(probe).c_str()) << lt.what << ": " << probe;
      }
    }
  }
}

TEST(ProcsLineLookup, FiveLettersAreNoTagAndAnEmptyIdNoField) {
  IdTable table;
  ASSERT_NO_FATAL_FAILURE(readIds({"ABCDE", "ABCD"}, &table));
  Translation t(table, Quotes::kToApostrophe);
  const SplitLine& sl = t.splitLine;
  // A continuation line before any tag line: no ID, no field.
  EXPECT_EQ(classOf(t, "      x\n"), -1);
  EXPECT_EQ(sl.idIndex, 0);
  // The entry of five letters does not take the ID of four.
  EXPECT_EQ(classOf(t, "ABCD- x\n"), 1);
  EXPECT_EQ(sl.idIndex, 2);
  // No tag line has an ID of five letters.
  EXPECT_EQ(classOf(t, "ABCDE x\n"), -2);
  EXPECT_STREQ(sl.id, "ABCD");
  EXPECT_EQ(sl.idIndex, 2);
}

// The split line's five ID bytes still hold a longer ID of the line before: only the
// new ID counts.
TEST(ProcsLineLookup, BytesOfTheLongerIdBeforeDoNotCount) {
  struct Pair {
    const char* before;  // a line of a three-letter ID no field takes
    const char* line;
    int result;
    int idIndex;
  };
  const Pair pairs[] = {
      {"AUT - x\n", "AU  - x\n", 1, 2},
      {"AUI - x\n", "A   - x\n", -1, 0},
      {"SOX - x\n", "SO  - x\n", 1, 11},
  };
  const IdTable table = unit::builtin("medline");
  for (const Pair& p : pairs) {
    Translation t(table, Quotes::kToApostrophe);
    ASSERT_EQ(classOf(t, p.before), -1) << p.before;
    EXPECT_EQ(classOf(t, p.line), p.result) << p.line;
    EXPECT_EQ(t.splitLine.idIndex, p.idIndex) << p.line;
  }
}

TEST(ProcsLineLookup, AnEmptyTableHasNoField) {
  const IdTable empty;  // a table no reader has filled
  Translation t(empty, Quotes::kToApostrophe);
  EXPECT_EQ(classOf(t, "UI  - x\n"), -1);
  EXPECT_EQ(t.splitLine.idIndex, 0);
}

// Each translation looks up in its own table, however many tables are set up.
TEST(ProcsLineLookup, GoesByTheTableOfTheTranslation) {
  struct Expect {
    const char* line;
    int result;
    int idIndex;  // afterwards
  };
  struct TableCase {
    const char* what;
    IdTable table;
    std::vector<Expect> lines;
  };
  IdTable withoutSo;
  IdTable soThird;
  ASSERT_NO_FATAL_FAILURE(
      readIds({"UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT", "LA"}, &withoutSo));
  ASSERT_NO_FATAL_FAILURE(
      readIds({"UI", "AU", "SO", "RF", "CM", "AD", "AB", "MH", "PT", "LA", "XX"}, &soThird));
  const TableCase cases[] = {
      {"built-in", unit::builtin("medline"), {{"SO  - x\n", 1, 11}}},
      {"no SO", withoutSo, {{"SO  - x\n", -1, 0}}},
      {"SO third", soThird, {{"SO  - x\n", 1, 3}, {"XX  - x\n", 1, 11}, {"TI  - x\n", -1, 0}}},
      {"PubMed", unit::tableOf(kPubmedCfg), {{"PMID- x\n", 1, 5}, {"SO  - x\n", -1, 0}}},
      // A four-letter tag is no tag line in a table without a four-letter ID.
      {"built-in again", unit::builtin("medline"), {{"SO  - x\n", 1, 11}, {"PMID- x\n", -2, 11}}},
  };
  for (const TableCase& c : cases) {
    Translation t(c.table, Quotes::kToApostrophe);
    for (const Expect& e : c.lines) {
      EXPECT_EQ(classOf(t, e.line), e.result) << c.what << ": " << e.line;
      EXPECT_EQ(t.splitLine.idIndex, e.idIndex) << c.what << ": " << e.line;
    }
  }
}

// The length bounds of a tag line, in each mode: after a tag line of TI (field 1 in
// both tables), a line that is no tag line (-2) leaves that line in place; an old
// table stops the run on the longest tag lines, whose text does not fit.
TEST(ProcsLine, LengthBoundsOfATagLine) {
  constexpr int kTooLong = 20;  // the run ends with "Bad input line."
  struct Bound {
    std::string line;
    int plain, pubmed;  // procsLine in each table
  };
  const Bound bounds[] = {
      {"      \n", 1, 1},
      {"      ", -2, 1},
      {"     ", -2, -2},
      {of(98, "TI  - "), 1, 1},
      {of(100, "TI  - "), kTooLong, 1},
      {of(101, "TI  - "), -2, 1},
      {of(1 << 20, "TI  - "), -2, 1},
  };
  const IdTable plainTable = unit::tableOf(kThreeLetterCfg);
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  for (const Bound& b : bounds) {
    for (const bool pubmed : {false, true}) {
      SCOPED_TRACE(std::to_string(b.line.size()) + (pubmed ? " (PubMed)" : ""));
      Translation t(pubmed ? pubmedTable : plainTable, Quotes::kToApostrophe);
      ASSERT_EQ(classOf(t, "TI  - t\n"), 1);
      const int want = pubmed ? b.pubmed : b.plain;
      if (want == kTooLong) {
        expectFatal([&] { classOf(t, b.line); }, "lnSplitr", "Bad input line.", 20);
        continue;
      }
      EXPECT_EQ(classOf(t, b.line), want);
      EXPECT_EQ(t.splitLine.idIndex, 1);
      if (want == -2) {
        EXPECT_STREQ(t.splitLine.id, "TI");
        EXPECT_EQ(textOf(t.splitLine), "t");
      } else if (b.line.size() > 7) {
        EXPECT_EQ(textOf(t.splitLine).size(), b.line.size() - 7);  // prefix and line feed
      }
    }
  }
}

// Every start of a line over a few bytes of each kind, in each of its first six
// columns, in an old table: a line with the tag prefix (letters or blanks, a
// blank, a dash or blank, a blank) is split at column 7, its ID up to its first
// blank and looked up, a line with a blank in column 1 keeps the field of the tag
// line before (set to TI, 1, or to an ID the table lacks, 0); any other start
// leaves the split line as it was. Two-letter tags and six blanks, the common
// lines, are among them, next to each near miss.
TEST(ProcsLine, EveryLineStartAgainstTheRuleOfThePrefix) {
  const std::string_view bytes("AZz @[`-\x80\0", 10);
  auto idChar = [](char c) { return c == ' ' || allLetters(std::string_view(&c, 1)); };
  const IdTable table = unit::tableOf(kThreeLetterCfg + std::string("AZ\nZ\n"));
  Translation t(table, Quotes::kToApostrophe);
  std::string line = "123456text\n";
  long tagLines = 0;
  long continuations = 0;
  std::size_t k[6] = {};
  for (;;) {
    for (std::size_t c = 0; c < 6; ++c) line[c] = bytes[k[c]];
    const bool prefix = idChar(line[0]) && idChar(line[1]) && idChar(line[2]) &&
                        line[3] == ' ' && (line[4] == ' ' || line[4] == '-') && line[5] == ' ';
    std::string id = line.substr(0, 3);
    if (line[0] != ' ') id = id.substr(0, id.find(' '));
    for (const int before : {1, 0}) {
      ASSERT_EQ(classOf(t, before == 1 ? "TI  - t\n" : "QQ  - t\n"), before == 1 ? 1 : -1);
      const int got = classOf(t, line);
      const SplitLine& sl = t.splitLine;
      if (!prefix) {
        ASSERT_EQ(got, -2) << line;
        ASSERT_STREQ(sl.id, before == 1 ? "TI" : "QQ") << line;
        ASSERT_EQ(textOf(sl), "t") << line;
        continue;
      }
      const int want = line[0] == ' ' ? before : naiveLookup(table, id);
      ASSERT_EQ(got, want != 0 ? 1 : -1) << line;
      ASSERT_EQ(sl.idIndex, want) << line;
      ASSERT_STREQ(sl.id, id.c_str()) << line;
      ASSERT_EQ(sl.textAt, line.data() + 6) << line;
      ASSERT_EQ(textOf(sl), "text") << line;
      (line[0] == ' ' ? continuations : tagLines) += 1;
    }
    std::size_t c = 0;
    while (c < 6 && ++k[c] == bytes.size()) k[c++] = 0;
    if (c == 6) break;
  }
  // Of the 10 bytes, 4 are letters or a blank in columns 1 to 3 (3 letters), and
  // columns 4 to 6 take 1, 2 and 1 of them; each start is tried twice.
  EXPECT_EQ(tagLines, 2L * 3 * 4 * 4 * 2);
  EXPECT_EQ(continuations, 2L * 1 * 4 * 4 * 2);
}

TEST(HasNamedTag, FindsTheTagOfALine) {
  struct Named {
    std::string line;
    const char* plain;   // the tag found without four-letter tags, "" for none
    const char* pubmed;  // and with them
  };
  const Named cases[] = {
      {"PMID- 1\n", "", "PMID"},
      {"PMC - PMC1\n", "PMC", "PMC"},
      {"UI  - 9\n", "UI", "UI"},
      {"A B - x\n", "A", "A"},
      {"      cont\n", "", ""},
      {" AU - cont\n", "", ""},
      {"\n", "", ""},
      {"Title of the search\n", "", ""},
      {"PMID-", "", ""},
      {"AU  - " + std::string(300, 'x'), "AU", "AU"},
      {"AU  -x\n", "", ""},
      {"PMID+ 1\n", "", ""},
  };
  for (const Named& c : cases) {
    for (const bool four : {false, true}) {
      std::string_view id;
      const char* want = four ? c.pubmed : c.plain;
      EXPECT_EQ(hasNamedTag(c.line, four, &id), *want != '\0') << c.line;
      if (*want != '\0') {
        EXPECT_EQ(id, want) << c.line;
      }
    }
  }
}

}  // namespace
}  // namespace kirolane
