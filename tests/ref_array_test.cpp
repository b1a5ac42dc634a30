// The ref array: gathering a reference's values and writing it as one line.
#include "records/ref_array.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/id_table.h"
#include "failing_source.h"
#include "fatal_expect.h"
#include "output/csv_writer.h"
#include "output/format_writer.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/record_start.h"
#include "records/split_line.h"
#include "records/translation.h"
#include "run/translator.h"
#include "unit_support.h"

namespace kirolane {
namespace {

// Adds the text of `line` to the field of its ID, as the run does for a tag line.
void addTo(Translation& t, const std::string& line) {
  ASSERT_EQ(procsLine(t, line), LineClass::kInField) << line;
  EXPECT_EQ(AppdLnToRef(t), 0);
}

// Hands t's reference to the comma-delimited writer into `out`.
void writeCsv(Translation& t, DosWriter& out) {
  CsvWriter csv(out);
  WriteRecToFile(t, csv);
}

// What WriteRecToFile writes of t's reference.
std::string writtenOf(Translation& t) {
  std::string sink;
  DosWriter out(&sink);
  writeCsv(t, out);
  out.close();
  return sink;
}

// A translation of its own with the built-in table, its ref array set up.
class RefArrayTest : public testing::Test {
 protected:
  RefArrayTest() { InitRef(t); }
  void add(const std::string& line) { addTo(t, line); }
  std::string written() { return writtenOf(t); }

  const IdTable table = unit::builtin("medline");
  Translation t{table, Quotes::kToApostrophe};
  RefArray& ref = t.ref;
};

TEST_F(RefArrayTest, RepeatedAndContinuedFieldsJoinWithSeparator) {
  add("UI  - 1\n");
  add("AU  - Smith J\n");
  add("AU  - Doe R\n");
  add("      Jr\n");
  add("MH  - A\n");
  add("MH  - B\n");
  add("TI  - x\n");
  add("      \n");
  EXPECT_EQ(ref[2], "Smith J, Doe R, Jr");
  EXPECT_EQ(ref[8], "A; B");
  EXPECT_EQ(ref[3], "x ");
  EXPECT_EQ(written(),
            "\"1\",\"Smith J, Doe R, Jr\",\"x \",\"\",\"\",\"\",\"\",\"A; B\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, EmptyTextOnEmptyFieldLeavesItEmpty) {
  add("AU  - \n");
  EXPECT_EQ(ref[2], "");
  add("AU  - a\n");
  add("AU  - \n");
  EXPECT_EQ(ref[2], "a, ");
}

TEST_F(RefArrayTest, InitRefEmptiesEveryField) {
  add("UI  - 1\n");
  add("SO  - s\n");
  InitRef(t);
  EXPECT_EQ(written(), "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, FieldLimitCountsValueAndTextNotSeparator) {
  // 9998 characters of value and text pass (plus one separator); 9999 do not.
  const std::string chunk(90, 'a');
  add("AB  - " + chunk + "\n");
  while (ref[7].size() + 91 <= 9998) add("      " + chunk + "\n");
  const std::size_t room = 9998 - ref[7].size();
  add("      " + std::string(room, 'b') + "\n");
  EXPECT_EQ(ref[7].size(), 9999u);
  ASSERT_EQ(procsLine(t, "      \n"), LineClass::kInField);
  expectFatal([&] { AppdLnToRef(t); }, "AppdLnToRef", "Field far too large to be part of MEDLINE",
              30);
  EXPECT_EQ(ref[7].size(), 9999u);
}

// Fields 1 MH ("; ") and 2 AU (a line feed) in both tables; the PubMed table only
// adds a third field, PMID.
const char* const kPlainCfg = "UI\nMH \"; \"\nAU \nUI\n";
const char* const kPubmedCfg = "UI\nMH \"; \"\nAU \nPMID\n";

// Runs `lines` through the record handling as the run does, into t's ref array
// made empty first.
void gather(Translation& t, const std::vector<std::string>& lines) {
  InitRef(t);
  for (const std::string& line : lines) {
    if (procsLine(t, line) == LineClass::kInField) AppdLnToRef(t);
  }
}

struct JoinCase {
  const char* what;
  std::vector<std::string> lines;
  std::string plainMh, plainAu;    // fields 1 and 2 without a four-letter ID
  std::string pubmedMh, pubmedAu;  // and with one
};

TEST(AppdLnToRef, PubmedContinuationJoinsWithBlank) {
  const JoinCase cases[] = {
      {"wrapped heading stays one heading",
       {"MH  - Ablation/adverse\n", "      effects/*methods\n", "MH  - Humans\n"},
       "Ablation/adverse; effects/*methods; Humans",
       "",
       "Ablation/adverse effects/*methods; Humans",
       ""},
      {"separator with a line feed only between tag lines",
       {"AU  - Smith J\n", "      Jr\n", "AU  - Doe R\n"},
       "",
       "Smith J\nJr\nDoe R",
       "",
       "Smith J Jr\nDoe R"},
      {"several continuation lines",
       {"MH  - a\n", "      b\n", "      c\n"},
       "a; b; c",
       "",
       "a b c",
       ""},
      {"empty continuation adds a trailing joiner, in a PubMed table nothing",
       {"MH  - a\n", "      \n"},
       "a; ",
       "",
       "a",
       ""},
      {"line of blanks adds its blanks, in a PubMed table nothing",
       {"MH  - a\n", "         \n", "      b\n"},
       "a;    ; b",
       "",
       "a b",
       ""},
      {"continuation beyond column 7 keeps its blanks, in a PubMed table one blank",
       {"MH  - a\n", "        b\n"},
       "a;   b",
       "",
       "a b",
       ""},
      {"wrapped line ending in a blank, in a PubMed table one blank",
       {"MH  - a \n", "      b  \n", "MH  - c\n"},
       "a ; b  ; c",
       "",
       "a b; c",
       ""},
      {"continuation of an empty item, in a PubMed table without a blank",
       {"MH  - a\n", "MH  - \n", "      b\n"},
       "a; ; b",
       "",
       "a; b",
       ""},
      {"continuation of an empty field starts it", {"MH  - \n", "      b\n"}, "b", "", "b", ""},
      {"continuation after skipped lines",
       {"MH  - a\n", "\n", "not a tag line\n", "      b\n"},
       "a; b",
       "",
       "a b",
       ""},
      {"empty tag line still adds the separator", {"MH  - a\n", "MH  - \n"}, "a; ", "", "a; ", ""},
      {"blank and letters make a continuation too",
       {"MH  - a\n", " AU - b\n"},
       "a; b",
       "",
       "a b",
       ""},
  };
  const IdTable plainTable = unit::tableOf(kPlainCfg);
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  ASSERT_FALSE(plainTable.pubmed);
  ASSERT_TRUE(pubmedTable.pubmed);
  for (const JoinCase& c : cases) {
    Translation plain(plainTable, Quotes::kToApostrophe);
    gather(plain, c.lines);
    EXPECT_EQ(plain.ref[1], c.plainMh) << c.what;
    EXPECT_EQ(plain.ref[2], c.plainAu) << c.what;
    Translation pubmed(pubmedTable, Quotes::kToApostrophe);
    gather(pubmed, c.lines);
    EXPECT_EQ(pubmed.ref[1], c.pubmedMh) << c.what << " (PubMed table)";
    EXPECT_EQ(pubmed.ref[2], c.pubmedAu) << c.what << " (PubMed table)";
  }
}

TEST(AppdLnToRef, PubmedFieldHasNoSizeLimit) {
  // 250 author lines of 80 characters and an abstract of 300 wrapped lines: both
  // far beyond the old 9999-character limit, joined as usual.
  std::vector<std::string> lines;
  std::string au, mh;
  for (int i = 0; i < 250; ++i) {
    const std::string name = "Author" + std::to_string(1000 + i) + std::string(70, 'a');
    lines.push_back("AU  - " + name + "\n");
    au += (i == 0 ? "" : "\n") + name;
  }
  lines.push_back("MH  - " + std::string(90, 'm') + "\n");
  mh = std::string(90, 'm');
  for (int i = 0; i < 300; ++i) {
    const std::string text = std::to_string(100000 + i) + std::string(84, 'w');
    lines.push_back("      " + text + "\n");
    mh += " " + text;
  }
  const IdTable pubmedTable = unit::tableOf(kPubmedCfg);
  Translation pubmed(pubmedTable, Quotes::kToApostrophe);
  gather(pubmed, lines);
  EXPECT_GT(au.size(), 20000u);
  EXPECT_GT(mh.size(), 27000u);
  EXPECT_EQ(pubmed.ref[2], au);
  EXPECT_EQ(pubmed.ref[1], mh);
  // The same lines in a table without a four-letter ID stop at the old limit.
  const IdTable plainTable = unit::tableOf(kPlainCfg);
  Translation plain(plainTable, Quotes::kToApostrophe);
  expectFatal([&] { gather(plain, lines); }, "AppdLnToRef",
              "Field far too large to be part of MEDLINE", 30);
  EXPECT_LT(plain.ref[2].size(), 10000u);
}

TEST(AppdLnToRef, PubmedLongTextIsTakenWhole) {
  // Texts past the 92 characters a tag line holds, quotes made apostrophes, as the
  // first item, after a separator and as a continuation.
  std::string a(300, 'a'), b(5000, 'b'), c(93, 'c');
  a[150] = '"';
  b[0] = '"';
  const IdTable table = unit::tableOf(kPubmedCfg);
  Translation t(table, Quotes::kToApostrophe);
  gather(t, {"MH  - " + a + "\n", "MH  - " + b + "   \n", "      " + c + "\n"});
  a[150] = '\'';
  b[0] = '\'';
  EXPECT_EQ(t.ref[1], a + "; " + b + " " + c);
}

// One reference through a table with qualifier and per-author columns; the
// columns, in order: plain AID, AID[doi], AID(pii) that no item ends with, plain
// IS, IS(Linking), AD@FAU, plain AD, plain FAU.
const char* const kItemCfg =
    "PMID\nAID \"; \"\nAID[doi] \"; \"\nAID(pii)\nIS \"; \"\nIS(Linking)\n"
    "AD@FAU \"; \"\nAD \"; \"\nFAU \"; \"\nPMID\n";

struct ItemCase {
  const char* what;
  std::vector<std::string> lines;
  // AID, AID[doi], AID(pii), IS, IS(Linking), AD@FAU, AD, FAU
  std::vector<std::string> values;
};

// Gathers one reference as the run does and writes it, which routes its last item.
std::vector<std::string> itemColumns(const std::vector<std::string>& lines) {
  const IdTable table = unit::tableOf(kItemCfg);
  Translation t(table, Quotes::kToApostrophe);
  gather(t, lines);
  std::string sink;
  DosWriter out(&sink);
  writeCsv(t, out);
  std::vector<std::string> values;
  for (int i = 1; i <= 8; ++i) values.emplace_back(t.ref[static_cast<std::size_t>(i)].view());
  return values;
}

TEST(AppdLnToRef, QualifierColumnsTakeTheItemsThatEndWithTheirQualifier) {
  using V = std::vector<std::string>;
  const ItemCase cases[] = {
      {"doi and pii items; the plain column takes both with their endings",
       {"AID - 10.1/x [doi]\n", "AID - S0-1 [pii]\n"},
       V{"10.1/x [doi]; S0-1 [pii]", "10.1/x", "", "", "", "", "", ""}},
      {"the qualifier on an item's last line counts",
       {"AID - 10.1/a-very-long-\n", "      identifier [doi]\n", "TI  - t\n"},
       V{"10.1/a-very-long-identifier [doi]", "10.1/a-very-long-identifier", "", "", "", "", "",
         ""}},
      {"a qualifier inside the item does not",
       {"AID - 10.1/x [doi]\n", "      more\n"},
       V{"10.1/x [doi] more", "", "", "", "", "", "", ""}},
      {"the item ends at the reference's end",
       {"AID - a [doi]\n"},
       V{"a [doi]", "a", "", "", "", "", "", ""}},
      {"two items of one qualifier",
       {"AID - a [doi]\n", "AID - b [doi]\n"},
       V{"a [doi]; b [doi]", "a; b", "", "", "", "", "", ""}},
      {"the blank before the bracket belongs to the qualifier",
       {"AID - a[doi]\n", "AID - [doi]\n", "AID - b [DOI]\n"},
       V{"a[doi]; [doi]; b [DOI]", "", "", "", "", "", "", ""}},
      {"round brackets",
       {"IS  - 1234-5678 (Print)\n", "IS  - 8765-4321 (Electronic)\n",
        "IS  - 1234-5678 (Linking)\n"},
       V{"", "", "", "1234-5678 (Print); 8765-4321 (Electronic); 1234-5678 (Linking)", "1234-5678",
         "", "", ""}},
      {"a line of an unknown tag ends no item, its continuation adds nothing",
       {"AID - a\n", "XX  - b\n", "      [doi]\n"},
       V{"a", "", "", "", "", "", "", ""}},
      {"trailing blanks do not hide the qualifier",
       {"AID - a [doi]   \n"},
       V{"a [doi]", "a", "", "", "", "", "", ""}},
      {"quotes become apostrophes in the item too",
       {"AID - say \"x\" [doi]\n", "      \"\n"},
       V{"say 'x' [doi] '", "", "", "", "", "", "", ""}},
      {"items longer than a line's text, wrapped",
       {"AID - " + std::string(120, 'a') + "\n", "      " + std::string(95, 'b') + " [doi]\n",
        "AID - " + std::string(96, 'c') + " [doi]\n"},
       V{std::string(120, 'a') + " " + std::string(95, 'b') + " [doi]; " + std::string(96, 'c') +
             " [doi]",
         std::string(120, 'a') + " " + std::string(95, 'b') + "; " + std::string(96, 'c'), "", "",
         "", "", "", ""}},
  };
  for (const ItemCase& c : cases) EXPECT_EQ(itemColumns(c.lines), c.values) << c.what;
}

// A+B takes the items of both tags in the reference's order, each after its tag;
// TAG:N the first N characters of each item, never half a character. The
// columns: RIN+ROF, DP:4, plain DP, TI:2, plain RIN.
TEST(AppdLnToRef, JoinedAndLeadingColumnsTakeTheirItems) {
  const IdTable table = unit::tableOf("PMID\nRIN+ROF \" | \"\nDP:4\nDP\nTI:2\nRIN \"; \"\n");
  ASSERT_EQ(table.idCount, 5);
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::vector<std::string> lines;
    V values;
  } cases[] = {
      {"both tags, in order, a wrapped item whole",
       {"ROF - Old paper. PMID: 1\n", "RIN - Lancet.\n", "      2020. PMID: 2\n"},
       V{"ROF: Old paper. PMID: 1 | RIN: Lancet. 2020. PMID: 2", "", "", "", "Lancet. 2020. PMID: 2"}},
      {"the year of a date, the date kept whole in its own column",
       {"DP  - 2019 Mar 15\n"}, V{"", "2019", "2019 Mar 15", "", ""}},
      {"an item shorter than N is kept whole", {"DP  - 20\n"}, V{"", "20", "20", "", ""}},
      {"a character is not cut in two", {"TI  - a\xC3\xA9" "b\n"}, V{"", "", "", "a", ""}},
      {"no item, no text", {"TI  - t\n"}, V{"", "", "", "t", ""}},
  };
  for (const auto& c : cases) {
    Translation t(table, Quotes::kKeep);
    gather(t, c.lines);
    std::string sink;
    DosWriter out(&sink);
    writeCsv(t, out);
    V got;
    for (std::size_t i = 1; i <= 5; ++i) got.emplace_back(t.ref[i].view());
    EXPECT_EQ(got, c.values) << c.what;
  }
}

// IDs that are neither A+B nor TAG:N stay plain: they never match a line.
TEST(ReadCfgFile, OddJoinedAndLeadingIdsArePlain) {
  for (const char* id : {"RIN+", "+ROF", "RIN++ROF", "R1N+ROF", "DP:", "DP:0", "DP:123", "DP:4x",
                         ":4", "DPXYZ:4"}) {
    const IdTable table = unit::tableOf(std::string("UI\n") + id + "\n");
    EXPECT_TRUE(table.routes.empty()) << id;
  }
  const IdTable joined = unit::tableOf("UI\nCIN+CON+CIN\n");
  ASSERT_EQ(joined.routes.size(), 2u);
  EXPECT_EQ(joined.routes[0].qualified.size(), 1u) << "a tag named twice takes an item once";
}

TEST(AppdLnToRef, RoutedTagWithoutPlainColumnTakesItsItemsFromTheLine) {
  // AID and AD have no plain column here: their items come from the lines alone,
  // quotes taken as the translation takes them, short and long.
  const IdTable table = unit::tableOf("PMID\nAID[doi]\nAD@FAU \"; \"\nFAU \"; \"\nPMID\n");
  const std::string longAd(200, 'd');
  for (const Quotes quotes : {Quotes::kToApostrophe, Quotes::kKeep}) {
    Translation t(table, quotes);
    gather(t, {"FAU - A\n", "AD  - \"Dept\"\n", "      " + longAd + "\n", "AID - a\"b [doi]\n",
               "FAU - B\n", "AD  - x\n"});
    std::string sink;
    DosWriter out(&sink);
    writeCsv(t, out);
    const bool keep = quotes == Quotes::kKeep;
    EXPECT_EQ(t.ref[1], keep ? "a\"b" : "a'b");
    EXPECT_EQ(t.ref[2], (keep ? "\"Dept\" " : "'Dept' ") + longAd + "; x");
    EXPECT_EQ(t.ref[3], "A; B");
    EXPECT_EQ(t.ref.quoted, keep);
  }
}

// Texts of every length an old tag line holds, with double quotes and the bytes
// next to them in value (and with the high bit set) at every place, added after a
// value the field holds: only the quotes change (none where they are kept), the
// value before stays, and the array knows whether a quote was kept.
TEST(AppdLnToRef, QuotesAreTakenAtEveryPlaceAndLength) {
  const IdTable table = unit::builtin("medline");
  const char kBytes[] = {'"', '\'', '!', '#', 'x', '\xa2', '\x22', '\x02', '\xff', ' '};
  for (const Quotes quotes : {Quotes::kToApostrophe, Quotes::kKeep}) {
    const bool keep = quotes == Quotes::kKeep;
    Translation t(table, quotes);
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
          if (c == '"' && !keep) c = '\'';
        }
        InitRef(t);
        addTo(t, "AU  - first\n");
        const std::string line = "AU  - " + text + "\n";
        addTo(t, line);
        EXPECT_EQ(t.ref[2], "first, " + want) << "length " << n << ", round " << round;
        EXPECT_EQ(t.ref.quoted, keep && text.find('"') != std::string::npos) << n;
      }
    }
  }
}

TEST(AppdLnToRef, PerAuthorColumnHasOneItemPerAuthor) {
  using V = std::vector<std::string>;
  const ItemCase cases[] = {
      {"two, no and one affiliation",
       {"FAU - A\n", "AD  - Dept A\n", "AD  - Dept B\n", "FAU - B\n", "FAU - C\n",
        "AD  - Inst C\n"},
       V{"", "", "", "", "", "Dept A | Dept B; ; Inst C", "Dept A; Dept B; Inst C", "A; B; C"}},
      {"an affiliation before the first author is the first author's",
       {"AD  - Shared\n", "      lab\n", "FAU - A\n", "FAU - B\n", "AD  - Own\n"},
       V{"", "", "", "", "", "Shared lab; Own", "Shared lab; Own", "A; B"}},
      {"affiliations and no author", {"AD  - Lone\n"}, V{"", "", "", "", "", "Lone", "Lone", ""}},
      {"authors and no affiliation: one empty item each",
       {"FAU - A\n", "FAU - B\n", "FAU - C\n"},
       V{"", "", "", "", "", "; ; ", "", "A; B; C"}},
      {"other lines between do not end an author",
       {"FAU - A\n", "AU  - A\n", "AD  - x\n", "AU  - B\n", "AD  - y\n", "FAU - B\n"},
       V{"", "", "", "", "", "x | y; ", "x; y", "A; B"}},
      {"no author and no affiliation", {"TI  - t\n"}, V{"", "", "", "", "", "", "", ""}},
  };
  for (const ItemCase& c : cases) EXPECT_EQ(itemColumns(c.lines), c.values) << c.what;
}

TEST(AppdLnToRef, ItemsEndWithTheirReference) {
  // A held item and the authors of one reference stay out of the next.
  const IdTable table = unit::tableOf(kItemCfg);
  Translation t(table, Quotes::kToApostrophe);
  gather(t, {"FAU - A\n", "AD  - x\n", "AID - a [doi]\n"});
  std::string sink;
  DosWriter out(&sink);
  writeCsv(t, out);
  EXPECT_EQ(t.ref[2], "a");
  EXPECT_EQ(t.ref[6], "x");
  InitRef(t);
  for (const char* line : {"AD  - y\n", "FAU - B\n", "FAU - C\n"}) {
    ASSERT_EQ(procsLine(t, line), LineClass::kInField);
    AppdLnToRef(t);
  }
  writeCsv(t, out);
  EXPECT_EQ(t.ref[2], "");
  EXPECT_EQ(t.ref[6], "y; ");
  out.close();
  EXPECT_EQ(sink,
            "\"a [doi]\",\"a\",\"\",\"\",\"\",\"x\",\"x\",\"A\",\"\"\r\n"
            "\"\",\"\",\"\",\"\",\"\",\"y; \",\"y\",\"B; C\",\"\"\r\n");
}

TEST(AppdLnToRef, ItemColumnsInATableWithoutFourLetterIds) {
  // Qualifier and per-author columns work in any table; its other rules stay (the
  // plain column joins a continuation with its separator, the field limit holds).
  const IdTable table = unit::tableOf("UI\nAB \"; \"\nAB[x]\nMH@AU \"; \"\n");
  ASSERT_FALSE(table.pubmed);
  Translation t(table, Quotes::kToApostrophe);
  gather(t, {"AB  - a\n", "      b [x]\n", "AU  - A\n", "MH  - m\n", "AU  - B\n"});
  std::string sink;
  DosWriter out(&sink);
  writeCsv(t, out);
  EXPECT_EQ(t.ref[1], "a; b [x]");
  EXPECT_EQ(t.ref[2], "a b");
  EXPECT_EQ(t.ref[3], "m; ");
}

TEST_F(RefArrayTest, UnsetSlotZeroIsFatal) {
  ref[0] = "x";
  ASSERT_EQ(procsLine(t, "AU  - a\n"), LineClass::kInField);
  expectFatal([&] { AppdLnToRef(t); }, "appdLnToRef", "Failure to initialize ref array", 60);
}

TEST(WriteRecToFile, NoFieldsWritesOneEmptyValue) {
  const IdTable table = unit::tableOf("UI\n");
  ASSERT_EQ(table.idCount, 0);
  Translation t(table, Quotes::kToApostrophe);
  InitRef(t);
  EXPECT_EQ(writtenOf(t), "\"\"\r\n");
}

TEST(WriteRecToFile, LineFeedInSeparatorIsWrittenAsLineEnd) {
  // The built-in table with "AU " alone on its line: the separator is a line feed.
  const IdTable table = unit::tableOf("UI\nUI\nAU \nTI\nRF\nCM\nAD\nAB\nMH\nPT\nLA\nSO\n");
  ASSERT_EQ(table.seps[2], "\n");
  Translation t(table, Quotes::kToApostrophe);
  InitRef(t);
  addTo(t, "AU  - a\n");
  addTo(t, "AU  - b\n");
  EXPECT_EQ(writtenOf(t), "\"\",\"a\r\nb\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST(CountRecordEnds, RecordEndsAreTheEndsOfTheLinesWritten) {
  // A header row and records whose values hold double quotes and the line feeds of
  // a separator, written with each quote rule: counted in two pieces split at every
  // offset, the ends before the split are those of the lines written before it.
  struct TableCase {
    const char* what;
    const char* cfg;  // nullptr: the built-in table
  };
  const TableCase tables[] = {
      {"built-in table", nullptr},
      {"a line feed as the separator of AU", "UI\nUI id\nAU \nTI \" \" title\n"},
      {"no fields", "UI\n"},
  };
  for (const TableCase& t : tables) {
    for (const Quotes quotes : {Quotes::kToApostrophe, Quotes::kKeep}) {
      SCOPED_TRACE(std::string(t.what) + (quotes == Quotes::kKeep ? ", quotes kept" : ""));
      const IdTable table = t.cfg == nullptr ? unit::builtin("medline") : unit::tableOf(t.cfg);
      Translation tr(table, quotes);
      std::string sink;
      std::vector<std::size_t> lineEnds;
      {
        DosWriter out(&sink);
        writeHeaderRow(table, quotes, OutputFormat::kCsv, out);
        out.flush();
        lineEnds.push_back(sink.size());
        for (int n = 1; n <= 3; ++n) {
          InitRef(tr);
          const std::vector<std::string> lines = {"UI  - " + std::to_string(n) + "\n",
                                                  "AU  - \"a\"\n", "AU  - b\"\n", "TI  - \"\n",
                                                  "      \"x\" \"\"\n"};
          for (const std::string& line : lines) {
            if (procsLine(tr, line) == LineClass::kInField) AppdLnToRef(tr);
          }
          writeCsv(tr, out);
          out.flush();
          lineEnds.push_back(sink.size());
        }
      }
      for (std::size_t k = 0; k <= sink.size(); ++k) {
        bool quoted = false;
        const std::size_t before = countRecordEnds(std::string_view(sink).substr(0, k), OutputFormat::kCsv, &quoted);
        const std::size_t after = countRecordEnds(std::string_view(sink).substr(k), OutputFormat::kCsv, &quoted);
        const auto ended = static_cast<std::size_t>(
            std::upper_bound(lineEnds.begin(), lineEnds.end(), k) - lineEnds.begin());
        EXPECT_EQ(before, ended) << "split at " << k;
        EXPECT_EQ(before + after, lineEnds.size()) << "split at " << k;
        EXPECT_FALSE(quoted);
      }
    }
  }
}

// One input's side of the test below: its translation and output, and the line
// being handled.
struct Side {
  Side(const IdTable& table, Quotes quotes) : t(table, quotes), out(&sink) { InitRef(t); }
  Translation t;
  std::string sink;
  DosWriter out;
  LineClass rc = LineClass::kSkipped;  // procsLine of the line being handled
  int count = 0;  // references started
};

// Two translations on different tables, one line of each in turn, and each step
// of a line (split, record start, adding the text) taken for both before the next:
// every line goes by its own table, split line, previous ID and ref array, and
// each output is what a translation of that input alone writes.
TEST(Translation, TwoSideBySideDoNotDisturbEachOther) {
  // The built-in table (UI, AU, TI, ...; double quotes made apostrophes) beside a
  // PubMed table whose TI and AU stand at other columns (double quotes kept). Each
  // input repeats its record-start line, wraps a title and has an author list,
  // where a shared previous ID, split line or ref array would show.
  const IdTable medline = unit::builtin("medline");
  const IdTable pubmed = unit::tableOf("PMID\nPMID\nTI\nAU \"; \"\n");
  ASSERT_TRUE(pubmed.pubmed);
  const std::string longTitle = std::string(150, 'L') + " \"q\"";
  const std::vector<std::string> a = {
      "UI  - 1\n",       "UI  - 1\n",     "TI  - say \"a\"\n", "      wrapped\n",
      "AU  - Smith J\n", "AU  - Doe R\n", "UI  - 2\n",         "TI  - b\n",
  };
  const std::vector<std::string> b = {
      "PMID- 10\n",   "PMID- 10\n",    "TI  - " + longTitle + "\n",
      "      more\n", "AU  - Roe S\n", "AU  - Poe T\n",
      "PMID- 11\n",   "TI  - c\n",
  };
  ASSERT_EQ(a.size(), b.size());
  Side sa(medline, Quotes::kToApostrophe);
  Side sb(pubmed, Quotes::kKeep);
  Side* const sides[] = {&sa, &sb};
  for (std::size_t i = 0; i < a.size(); ++i) {
    sa.rc = procsLine(sa.t, a[i]);
    sb.rc = procsLine(sb.t, b[i]);
    for (Side* s : sides) {
      if (startsNewRef(s->t) == 1) {
        if (s->count++ >= 1) writeCsv(s->t, s->out);
        InitRef(s->t);
      }
    }
    for (Side* s : sides) {
      if (s->rc == LineClass::kInField) AppdLnToRef(s->t);
    }
  }
  for (Side* s : sides) {
    writeCsv(s->t, s->out);
    s->out.close();
  }
  EXPECT_EQ(sa.count, 2);
  EXPECT_EQ(sb.count, 2);
  EXPECT_EQ(
      sa.sink,
      "\"1 1\",\"Smith J, Doe R\",\"say 'a' wrapped\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
      "\"2\",\"\",\"b\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_EQ(sb.sink, "\"10 10\",\"" + std::string(150, 'L') +
                         " \"\"q\"\" more\",\"Roe S; Poe T\"\r\n\"11\",\"c\",\"\"\r\n");

  // Each input translated alone, as a run translates it.
  struct Alone {
    const IdTable& table;
    const std::vector<std::string>& lines;
    const std::string& interleaved;
  };
  for (const Alone& alone : {Alone{medline, a, sa.sink}, Alone{pubmed, b, sb.sink}}) {
    std::string input;
    for (const std::string& line : alone.lines) input += line;
    DosReader in(input);
    std::string csv;
    DosWriter out(&csv);
    const Translated r = translateReader(alone.table, in, out, TranslateOptions{});
    out.close();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(csv, alone.interleaved);
  }
}

TEST_F(RefArrayTest, WriteFailureIsFatal) {
  add("UI  - 1\n");
  DosWriter out(open("/dev/full", O_WRONLY), 1, false, true);
  expectFatal([&] { writeCsv(t, out); }, "fcn WriteRecToFile", "write failed", 80);
}

// A PubMed export's continuation lines, taken a run at a time from the reader's
// buffer, join as line by line: from memory (whole blocks) and from a source that
// gives the bytes in reads of random sizes, so that runs are cut at every place.
std::string translatedFrom(const IdTable& table, DosReader& in, OutputFormat format,
                           int status = 0) {
  std::string sink;
  DosWriter out(&sink);
  TranslateOptions options;
  options.settings.format = format;
  EXPECT_EQ(translateReader(table, in, out, options).status, status);
  out.close();
  return sink;
}

void expectSameInShortReads(const IdTable& table, const std::string& input,
                            const std::string& wantCsv) {
  for (const OutputFormat format : {OutputFormat::kCsv, OutputFormat::kJsonl}) {
    DosReader whole{std::string_view(input)};
    const std::string want = translatedFrom(table, whole, format);
    // (Compared as a whole: a long value is not printed.)
    if (format == OutputFormat::kCsv) {
      EXPECT_TRUE(want == wantCsv) << want.substr(0, 300);
    }
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      FailingSource source(input, input.size() + 1, seed);  // no failure
      DosReader pieces(source);
      EXPECT_TRUE(translatedFrom(table, pieces, format) == want) << "seed " << seed;
    }
  }
}

TEST(ContinuationRuns, JoinAsLineByLine) {
  const IdTable table = unit::tableOf("PMID\nPMID\nTI\nAB\nAD@FAU\n");
  ASSERT_TRUE(table.pubmed);
  // Hyphen breaks (the line as written decides, before its blanks are dropped),
  // lines of blanks, quotes kept for doubling, a routed tag's wrapped item, and
  // runs broken by a lone CR, a zero byte (the line ends there) and a CR LF.
  static const char kInput[] =
      "PMID- 1\n"
      "TI  - a nature-\n      themed \"anti-\n      LKM-1 Br\xc3\xbc-\n      ck\n"
      "AB  - pre- \n      and post x -\n      \n      y  \n         \n      -\n      z\"\n"
      "FAU - Doe, J\nAD  - Dept of Wisconsin-\n      Milwaukee\n"
      "PMID- 2\n"
      "AB  - one\n      two\rthree\n      fo\0ur\n      five\r\n      six\n";
  const std::string input(kInput, sizeof kInput - 1);
  expectSameInShortReads(
      table, input,
      "\"1\",\"a nature-themed \"\"anti-LKM-1 Br\xc3\xbc-ck\",\"pre- and post x - y - z\"\"\","
      "\"Dept of Wisconsin-Milwaukee\"\r\n"
      "\"2\",\"\",\"one twothree fo five six\",\"\"\r\n");
}

TEST(ContinuationRuns, AnOddLineStopsTheRunAndTheTranslation) {
  // A line that begins with a zero byte is an empty line, which stops the
  // translation: the run ends before it, and nothing after it is taken.
  const IdTable table = unit::tableOf("PMID\nPMID\nAB\n");
  static const char kInput[] = "PMID- 1\nAB  - one\n      two\n\0      three\n      four\n";
  const std::string input(kInput, sizeof kInput - 1);
  DosReader whole{std::string_view(input)};
  const std::string want = translatedFrom(table, whole, OutputFormat::kCsv, 40);
  EXPECT_EQ(want, "\"1\",\"one two\"\r\n");
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    FailingSource source(input, input.size() + 1, seed);
    DosReader pieces(source);
    EXPECT_EQ(translatedFrom(table, pieces, OutputFormat::kCsv, 40), want) << "seed " << seed;
  }
}

TEST(ContinuationRuns, LongRunsAcrossTheReadersBlocks) {
  // Abstracts and affiliations of thousands of wrapped lines, each longer than a
  // block of the reader: every run straddles refills.
  const IdTable table = unit::tableOf("PMID\nPMID\nAB\nAD@FAU\n");
  std::string input;
  std::string want;
  for (int ref = 1; ref <= 3; ++ref) {
    std::string ab = "start";
    std::string ad = "dept";
    bool broke = false;
    input += "PMID- " + std::to_string(ref) + "\nAB  - start\n";
    for (int i = 0; i < 2500; ++i) {
      if (i % 13 == 0) {
        input += "      " + std::string(static_cast<std::size_t>(i % 5), ' ') + "\r\n";
        continue;  // adds nothing, and leaves a hyphen break as it was
      }
      std::string word = "w" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 60), 'x');
      if (i % 10 == 0) word += "-";  // a word broken at its hyphen
      input += "      " + word + (i % 7 == 0 ? "  \r\n" : "\r\n");
      ab += (broke ? "" : " ") + word;
      broke = i % 10 == 0 && i % 7 != 0;  // blanks after the hyphen: no break
    }
    input += "FAU - Doe, J\nAD  - dept\n";
    for (int i = 0; i < 1200; ++i) {
      const std::string word = "u" + std::to_string(i) + "\"q\"";
      input += "      " + word + "\n";
      ad += " " + word;
    }
    auto quoted = [](std::string v) {
      std::string q;
      for (const char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      return "\"" + q + "\"";
    };
    want += quoted(std::to_string(ref)) + "," + quoted(ab) + "," + quoted(ad) + "\r\n";
  }
  ASSERT_GT(input.size(), std::size_t{3} * 65536);  // each reference more than a block
  expectSameInShortReads(table, input, want);
}

}  // namespace
}  // namespace kirolane
