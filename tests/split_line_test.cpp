// Line classification and splitting.
#include <gtest/gtest.h>

#include <string>

#include "config/id_table.h"
#include "records/records.h"
#include "run/fatal.h"
#include "run/run.h"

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

TEST(ProcsLine, TooLongTextIsFatal) {
  for (const std::size_t n : {99, 100}) {
    resetRunState();
    useBuiltinIds();
    SplitLine sl{};
    try {
      procsLine(of(n, "AB  - "), sl);
      ADD_FAILURE() << "no fatal error for a tag line of " << n;
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.where, "lnSplitr");
      EXPECT_STREQ(e.what, "Bad input line.");
      EXPECT_EQ(e.status, 20);
    }
  }
}

TEST(NotTagLine, LengthBounds) {
  EXPECT_EQ(notTagLine("      \n"), 0);
  EXPECT_EQ(notTagLine("      "), 1);
  EXPECT_EQ(notTagLine(of(100, "AB  - ")), 0);
  EXPECT_EQ(notTagLine(of(101, "AB  - ")), 1);
}

}  // namespace
}  // namespace kirolane
