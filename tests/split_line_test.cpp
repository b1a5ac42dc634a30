// Line classification and splitting.
#include "records/split_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/id_table.h"
#include "fatal_expect.h"
#include "records/record_start.h"
#include "run/test_reset.h"

namespace kirolane {
namespace {

struct LineCase {
  std::string line;  // as read, line feed included
  int result;        // of procsLine
  const char* id;    // splitLine.id afterwards ("" when untouched)
  const char* text;
  int idIndex;
};

std::string of(std::size_t n, const std::string& head) {
  return head + std::string(n - head.size() - 1, 'x') + "\n";
}

TEST(ProcsLine, ClassifiesAndSplits) {
  const LineCase cases[] = {
      {"UI  - 96000001\n", 1, "UI", "96000001", 1},
      {"AU  - Smith J\n", 1, "AU", "Smith J", 2},
      {"SO  - J Foo 1996\n", 1, "SO", "J Foo 1996", 11},
      {"TI    blank for the dash\n", 1, "TI", "blank for the dash", 3},
      {"TI  - say \"hi\"\n", 1, "TI", "say 'hi'", 3},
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
  for (const LineCase& c : cases) {
    resetRunState();
    useBuiltinIds();
    SplitLine sl{};
    EXPECT_EQ(procsLine(c.line, sl), c.result) << c.line;
    EXPECT_STREQ(sl.id, c.id) << c.line;
    if (std::string(c.id) == "AB") {
      EXPECT_EQ(std::string(sl.text), std::string(91, 'x')) << c.line;
    } else {
      EXPECT_STREQ(sl.text, c.text) << c.line;
    }
    EXPECT_EQ(sl.textLen, std::string(sl.text).size()) << c.line;
    EXPECT_EQ(sl.idIndex, c.idIndex) << c.line;
  }
}

TEST(ProcsLine, ContinuationKeepsFieldOfLastTagLine) {
  resetRunState();
  useBuiltinIds();
  SplitLine sl{};
  EXPECT_EQ(procsLine("      orphan\n", sl), -1);  // before any tag line
  EXPECT_EQ(procsLine("MH  - Alpha\n", sl), 1);
  EXPECT_EQ(procsLine("\n", sl), -2);
  EXPECT_EQ(procsLine("      wrapped\n", sl), 1);
  EXPECT_STREQ(sl.id, "   ");
  EXPECT_STREQ(sl.text, "wrapped");
  EXPECT_EQ(sl.idIndex, 8);
  EXPECT_EQ(procsLine(" AU - letters after a blank\n", sl), 1);
  EXPECT_STREQ(sl.id, " AU");
  EXPECT_EQ(sl.idIndex, 8);
  EXPECT_EQ(procsLine("       indented\n", sl), 1);
  EXPECT_STREQ(sl.text, " indented");
  EXPECT_EQ(procsLine("      \n", sl), 1);
  EXPECT_STREQ(sl.text, "");
  EXPECT_EQ(procsLine("XX  - unknown\n", sl), -1);
  EXPECT_EQ(procsLine("      after unknown\n", sl), -1);
}

// Texts of every length a tag line holds, with double quotes and the bytes next to
// them in value (and with the high bit set) at every place: only the quotes change.
TEST(ProcsLine, QuotesBecomeApostrophesAtEveryPlaceAndLength) {
  useBuiltinIds();
  const char kBytes[] = {'"', '\'', '!', '#', 'x', '\xa2', '\x22', '\x02', '\xff', ' '};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (std::size_t n = 0; n <= 91; ++n) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      for (std::size_t i = 0; i < n; ++i) {
        // Round 0: all quotes; round 1: one quote at each place in turn; then random.
        char c = kBytes[next() % sizeof kBytes];
        if (round == 0) c = '"';
        if (round == 1) c = (i == n / 2) ? '"' : 'y';
        text += c;
      }
      std::string want = text;
      for (char& c : want) {
        if (c == '"') c = '\'';
      }
      SplitLine sl{};
      std::memset(sl.text, '@', sizeof sl.text);
      ASSERT_EQ(procsLine("AB  - " + text + "\n", sl), 1) << n;
      EXPECT_EQ(std::string(sl.text, sl.textLen), want) << "length " << n << ", round " << round;
      EXPECT_EQ(sl.text[n], '\0') << n;
      if (n + 1 < sizeof sl.text) {
        EXPECT_EQ(sl.text[n + 1], '@') << "wrote past the text, " << n;
      }
    }
  }
}

TEST(ProcsLine, TooLongTextIsFatal) {
  for (const std::size_t n : {99, 100}) {
    resetRunState();
    useBuiltinIds();
    SplitLine sl{};
    SCOPED_TRACE(n);
    expectFatal([&] { procsLine(of(n, "AB  - "), sl); }, "lnSplitr", "Bad input line.", 20);
  }
}

// The same fields read once without and once with a four-letter ID; the tables
// differ only in the last field, PMID, so every other difference comes from the mode.
const char* const kThreeLetterCfg = "UI\nTI\nFAU\nAU \"; \"\nMH \"; \"\n";
const char* const kPubmedCfg = "UI\nTI\nFAU\nAU \"; \"\nMH \"; \"\nPMID\n";

void readTable(const char* cfg) {
  resetRunState();
  setupIdsFromText(cfg);
}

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
  for (const LineCase& c : cases) {
    readTable("X\nX\nXY\nXYZ\n");
    SplitLine sl{};
    EXPECT_EQ(procsLine(c.line, sl), c.result) << c.line;
    EXPECT_STREQ(sl.id, c.id) << c.line;
    EXPECT_STREQ(sl.text, c.text) << c.line;
    EXPECT_EQ(sl.idIndex, c.idIndex) << c.line;
  }
}

TEST(ProcsLine, FourLetterTagsOnlyInPubmedTables) {
  const ModeLineCase cases[] = {
      {"PMID- 12345678\n", -2, 1, "PMID", "12345678", 5},
      {"PMID  blank for the dash\n", -2, 1, "PMID", "blank for the dash", 5},
      {"PMID- say \"hi\"\n", -2, 1, "PMID", "say 'hi'", 5},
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
  for (const ModeLineCase& c : cases) {
    for (const bool pubmed : {false, true}) {
      readTable(pubmed ? kPubmedCfg : kThreeLetterCfg);
      ASSERT_EQ(idTable.pubmed, pubmed);
      const int want = pubmed ? c.pubmed : c.plain;
      const std::string where = c.line + (pubmed ? " (PubMed table)" : " (plain table)");
      SplitLine sl{};
      EXPECT_EQ(procsLine(c.line, sl), want) << where;
      EXPECT_EQ(notTagLine(c.line), want == -2 ? 1 : 0) << where;
      EXPECT_STREQ(sl.id, want == -2 ? "" : c.id) << where;
      // A PubMed table does not take the text of a line it has no field for.
      EXPECT_EQ(textOf(sl), want == -2 || (pubmed && want == -1) ? "" : c.text) << where;
      EXPECT_EQ(sl.idIndex, want == -2 ? 0 : c.idIndex) << where;
    }
  }
}

TEST(ProcsLine, PubmedContinuationKeepsFieldOfFourLetterTag) {
  readTable("PMID\nPMID\nEDAT\n");
  SplitLine sl{};
  EXPECT_EQ(procsLine("EDAT- 2012/10/09\n", sl), 1);
  EXPECT_EQ(sl.idIndex, 2);
  EXPECT_EQ(procsLine("      06:00\n", sl), 1);
  EXPECT_STREQ(sl.id, "   ");
  EXPECT_EQ(sl.idIndex, 2);
  EXPECT_EQ(procsLine("MHDA- 2012/12/10\n", sl), -1);
  EXPECT_EQ(procsLine("      after an unknown four-letter tag\n", sl), -1);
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
    int startsRef;  // isNewRefOf after the line
  };
  const Step steps[] = {
      {"PMID- 1\n", 1, "PMID", 1, 1},
      {"X   - one letter\n", 1, "X", 2, 0},
      {"ABCD- four\n", 1, "ABCD", 5, 0},
      {"XYZ - three after four\n", 1, "XYZ", 4, 0},
      {"ABCD- four again\n", 1, "ABCD", 5, 0},
      {"XY  - two after four\n", 1, "XY", 3, 0},
      {"      wrapped\n", 1, "   ", 3, 0},
      {"X Y - blank inside\n", 1, "X", 2, 0},
      {"PMI - three of four\n", -1, "PMI", 0, 0},
      {"PMID- 2\n", 1, "PMID", 1, 1},
      {"PMID- 2 again\n", 1, "PMID", 1, 0},
      {"      wrapped\n", 1, "   ", 1, 0},
      {"PMID- 3\n", 1, "PMID", 1, 1},
      {"ABCE- four unknown\n", -1, "ABCE", 0, 0},
      {"AB  - two of four\n", -1, "AB", 0, 0},
  };
  readTable("PMID\nPMID\nX\nXY\nXYZ\nABCD\n");
  ASSERT_TRUE(idTable.pubmed);
  const RefIdKey key = refIdKey();
  forgetPrevId();
  SplitLine sl{};
  for (const Step& s : steps) {
    EXPECT_EQ(procsLine(s.line, sl), s.result) << s.line;
    EXPECT_STREQ(sl.id, s.id) << s.line;
    EXPECT_EQ(sl.idIndex, s.idIndex) << s.line;
    EXPECT_EQ(isNewRefOf(sl, key), s.startsRef) << s.line;
  }
}

TEST(ProcsLine, PubmedTextHasNoLengthLimit) {
  // Around the 92 characters a tag line's text field holds, the old fatal lengths
  // and far beyond: the whole text, quotes made apostrophes at both ends.
  readTable(kPubmedCfg);
  for (const std::size_t n : {7, 91, 92, 93, 94, 99, 100, 254, 255, 4096, 70000}) {
    std::string text(n, 'y');
    text.front() = '"';
    text.back() = '"';
    SplitLine sl{};
    ASSERT_EQ(procsLine("TI  - " + text + "\n", sl), 1) << n;
    for (char& c : text) c = (c == '"') ? '\'' : c;
    EXPECT_EQ(textOf(sl), text) << n;
  }
  // The same lines of 99 and 100 characters stop a run without a four-letter ID.
  readTable(kThreeLetterCfg);
  for (const std::size_t n : {99, 100}) {
    SplitLine sl{};
    SCOPED_TRACE(n);
    expectFatal([&] { procsLine(of(n, "TI  - "), sl); }, "lnSplitr", "Bad input line.", 20);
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
  for (const TrimCase& c : cases) {
    for (const bool pubmed : {false, true}) {
      readTable(pubmed ? kPubmedCfg : kThreeLetterCfg);
      SplitLine sl{};
      ASSERT_EQ(procsLine("TI  - t\n", sl), 1);
      ASSERT_EQ(procsLine(c.line, sl), 1) << c.line;
      EXPECT_EQ(textOf(sl), pubmed ? c.pubmed : c.plain) << c.line << (pubmed ? " (PubMed)" : "");
      EXPECT_EQ(sl.idIndex, 1) << c.line;
    }
  }
}

// lookupId as the table defines it: the first of entries 1 to idCount that equals
// the C string in sl.id (at most five bytes), byte for byte.
int naiveLookup(const char* id) {
  std::size_t n = 0;
  while (n < 5 && id[n] != '\0') ++n;
  for (int i = 1; i <= idTable.idCount; ++i) {
    if (idTable.ids[static_cast<std::size_t>(i)] == std::string(id, n)) return i;
  }
  return 0;
}

// Sets up a table through the configuration reader: record start UI, then `ids` as
// fields 1 onwards, one line each.
void readIds(const std::vector<std::string>& ids) {
  std::string cfg = "UI\n";
  for (const std::string& id : ids) cfg += id + "\n";
  resetRunState();
  setupIdsFromText(cfg);
  ASSERT_EQ(idTable.idCount, static_cast<int>(ids.size()));
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(idTable.ids[i + 1], ids[i]);
}

struct LookupTable {
  const char* what;
  std::vector<std::string> ids;  // fields 1 onwards
};

// Every ID below against every table below, compared with the plain scan.
TEST(LookupId, AgreesWithTheScanInTableOrder) {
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
                                "PMID", "EDAT", "MHD", "FAU", "AD",  "A-B", "",    "Q"};
  for (const LookupTable& t : tables) {
    readIds(t.ids);
    for (const char* probe : probes) {
      SplitLine sl{};
      std::memcpy(sl.id, probe, std::strlen(probe) + 1);  // probes have at most 4
      sl.idIndex = 7;
      const int want = naiveLookup(sl.id);
      EXPECT_EQ(lookupId(sl), want != 0 ? 1 : -1) << t.what << ": " << probe;
      EXPECT_EQ(sl.idIndex, want) << t.what << ": " << probe;
    }
  }
}

TEST(LookupId, FiveBytesWithoutTerminatorAndEmptyId) {
  readIds({"ABCDE", "ABCD"});
  SplitLine sl{};
  std::memcpy(sl.id, "ABCDE", 5);  // no terminator: all five bytes count
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 1);
  std::memcpy(sl.id, "ABCD", 5);
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 2);
  std::memset(sl.id, 0, sizeof sl.id);  // no configuration line gives an empty ID
  EXPECT_EQ(lookupId(sl), -1);
  EXPECT_EQ(sl.idIndex, 0);
}

TEST(LookupId, BytesAfterTheTerminatorDoNotCount) {
  useBuiltinIds();
  SplitLine sl{};
  std::memcpy(sl.id, "AU\0TI", 5);
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 2);
  std::memcpy(sl.id, "A\0UI", 5);
  EXPECT_EQ(lookupId(sl), -1);
  EXPECT_EQ(sl.idIndex, 0);
  std::memcpy(sl.id, "SO\0\0X", 5);
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 11);
}

TEST(LookupId, AnEmptyTableHasNoField) {
  resetRunState();  // the table before any set-up
  SplitLine sl{};
  std::strcpy(sl.id, "UI");
  EXPECT_EQ(lookupId(sl), -1);
  EXPECT_EQ(sl.idIndex, 0);
}

// The index follows the table each time it is set up anew.
TEST(LookupId, FollowsTheTable) {
  useBuiltinIds();
  SplitLine sl{};
  std::strcpy(sl.id, "SO");
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 11);
  readIds({"UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT", "LA"});
  EXPECT_EQ(lookupId(sl), -1);
  EXPECT_EQ(sl.idIndex, 0);
  readIds({"UI", "AU", "SO", "RF", "CM", "AD", "AB", "MH", "PT", "LA", "XX"});
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 3);
  std::strcpy(sl.id, "XX");
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 11);
  std::strcpy(sl.id, "TI");
  EXPECT_EQ(lookupId(sl), -1);
  readTable(kPubmedCfg);
  std::strcpy(sl.id, "PMID");
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 5);
  std::strcpy(sl.id, "SO");
  EXPECT_EQ(lookupId(sl), -1);
  useBuiltinIds();
  EXPECT_EQ(lookupId(sl), 1);
  EXPECT_EQ(sl.idIndex, 11);
  std::strcpy(sl.id, "PMID");
  EXPECT_EQ(lookupId(sl), -1);
}

TEST(NotTagLine, LengthBounds) {
  struct Bound {
    std::string line;
    int plain, pubmed;  // notTagLine in each table
  };
  const Bound bounds[] = {
      {"      \n", 0, 0},        {"      ", 1, 0},          {"     ", 1, 1},
      {of(100, "AB  - "), 0, 0}, {of(101, "AB  - "), 1, 0}, {of(1 << 20, "AB  - "), 1, 0},
  };
  for (const Bound& b : bounds) {
    for (const bool pubmed : {false, true}) {
      readTable(pubmed ? kPubmedCfg : kThreeLetterCfg);
      EXPECT_EQ(notTagLine(b.line), pubmed ? b.pubmed : b.plain)
          << b.line.size() << (pubmed ? " (PubMed)" : "");
    }
  }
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
