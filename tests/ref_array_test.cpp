// The ref array: gathering a reference's values and writing it as one line.
#include "records/ref_array.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/id_table.h"
#include "fatal_expect.h"
#include "platform/dos_text.h"
#include "records/split_line.h"
#include "run/test_reset.h"

namespace kirolane {
namespace {

class RefArrayTest : public testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    useBuiltinIds();
    InitRef(ref);
  }
  // Adds `text` to the field of `line`'s ID, as the run does for a tag line.
  static void add(const std::string& line) {
    ASSERT_EQ(procsLine(line, splitLine), 1) << line;
    EXPECT_EQ(AppdLnToRef(ref, splitLine), 0);
  }
  static std::string written() {
    std::string sink;
    DosWriter out(&sink);
    WriteRecToFile(ref, out);
    out.close();
    return sink;
  }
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
  InitRef(ref);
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
  ASSERT_EQ(procsLine("      \n", splitLine), 1);
  expectFatal([] { AppdLnToRef(ref, splitLine); }, "AppdLnToRef",
              "Field far too large to be part of MEDLINE", 30);
  EXPECT_EQ(ref[7].size(), 9999u);
}

// Fields 1 MH ("; ") and 2 AU (a line feed) in both tables; the PubMed table only
// adds a third field, PMID.
const char* const kPlainCfg = "UI\nMH \"; \"\nAU \nUI\n";
const char* const kPubmedCfg = "UI\nMH \"; \"\nAU \nPMID\n";

// Runs `lines` through the record handling as the run does, into a fresh ref array.
void gather(const char* cfg, const std::vector<std::string>& lines) {
  resetRunState();
  setupIdsFromText(cfg);
  InitRef(ref);
  for (const std::string& line : lines) {
    if (procsLine(line, splitLine) == 1) AppdLnToRef(ref, splitLine);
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
      {"empty continuation adds a trailing joiner", {"MH  - a\n", "      \n"}, "a; ", "", "a ", ""},
      {"continuation beyond column 7 keeps its blanks",
       {"MH  - a\n", "        b\n"},
       "a;   b",
       "",
       "a   b",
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
  for (const JoinCase& c : cases) {
    gather(kPlainCfg, c.lines);
    ASSERT_FALSE(idTable.pubmed);
    EXPECT_EQ(ref[1], c.plainMh) << c.what;
    EXPECT_EQ(ref[2], c.plainAu) << c.what;
    gather(kPubmedCfg, c.lines);
    ASSERT_TRUE(idTable.pubmed);
    EXPECT_EQ(ref[1], c.pubmedMh) << c.what << " (PubMed table)";
    EXPECT_EQ(ref[2], c.pubmedAu) << c.what << " (PubMed table)";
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
  gather(kPubmedCfg, lines);
  EXPECT_GT(au.size(), 20000u);
  EXPECT_GT(mh.size(), 27000u);
  EXPECT_EQ(ref[2], au);
  EXPECT_EQ(ref[1], mh);
  // The same lines in a table without a four-letter ID stop at the old limit.
  expectFatal([&] { gather(kPlainCfg, lines); }, "AppdLnToRef",
              "Field far too large to be part of MEDLINE", 30);
  EXPECT_LT(ref[2].size(), 10000u);
}

TEST_F(RefArrayTest, UnsetSlotZeroIsFatal) {
  ref[0] = "x";
  ASSERT_EQ(procsLine("AU  - a\n", splitLine), 1);
  expectFatal([] { AppdLnToRef(ref, splitLine); }, "appdLnToRef", "Failure to initialize ref array",
              60);
}

TEST_F(RefArrayTest, NoFieldsWritesOneEmptyValue) {
  setupIdsFromText("UI\n");
  ASSERT_EQ(idTable.idCount, 0);
  InitRef(ref);
  EXPECT_EQ(written(), "\"\"\r\n");
}

TEST_F(RefArrayTest, LineFeedInSeparatorIsWrittenAsLineEnd) {
  // The built-in table with "AU " alone on its line: the separator is a line feed.
  setupIdsFromText("UI\nUI\nAU \nTI\nRF\nCM\nAD\nAB\nMH\nPT\nLA\nSO\n");
  ASSERT_EQ(idTable.seps[2], "\n");
  add("AU  - a\n");
  add("AU  - b\n");
  EXPECT_EQ(written(), "\"\",\"a\r\nb\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, WriteFailureIsFatal) {
  add("UI  - 1\n");
  DosWriter out(open("/dev/full", O_WRONLY), 1, false, true);
  expectFatal([&] { WriteRecToFile(ref, out); }, "fcn WriteRecToFile", "write failed", 80);
}

}  // namespace
}  // namespace kirolane
