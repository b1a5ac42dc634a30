// End-to-end cases of --unique: a reference whose record-start value (PMID, or UI
// in an old download) was written before in the run is left out, across the
// inputs of -o and of -d in input order, and the summary counts those left out.
// The threads of -j give the same bytes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "downloads.h"
#include "e2e_support.h"

namespace {

using e2e::Case;
using e2e::row11;
using testing_support::download;

// An old download: a reference of UI `ui` and title `title` for each pair.
std::string refsOf(const std::vector<std::pair<std::string, std::string>>& refs) {
  std::string s;
  for (const auto& [ui, title] : refs) s += "UI  - " + ui + "\nTI  - " + title + "\n\n";
  return s;
}

std::string rowsOf(const std::vector<std::pair<std::string, std::string>>& refs) {
  std::string s;
  for (const auto& [ui, title] : refs) s += row11({{1, ui}, {3, title}});
  return s;
}

// A PubMed export's reference, and its row of the built-in PubMed table.
std::string pubmedRef(const std::string& pmid, const std::string& title) {
  return "PMID- " + pmid + "\nTI  - " + title + "\n\n";
}
std::string pubmedRow(const std::string& pmid, const std::string& title) {
  std::vector<std::string> values(35);  // the built-in PubMed table's columns
  values[0] = pmid;
  values[1] = title;
  return e2e::row(values);
}

std::string leftOut(int n) { return "Duplicates left out: " + std::to_string(n) + "\n"; }

const std::string kA = refsOf({{"1", "a1"}, {"2", "a2"}, {"3", "a3"}, {"4", "a4"}});
const std::string kB = refsOf({{"3", "b3"}, {"5", "b5"}, {"4", "b4"}, {"6", "b6"}});

const Case kCases[] = {
    {.name = "OverlappingInputsKeepTheFirstOfEachId",
     .args = {"--unique", "-o", "out.csv", "a.med", "b.med"},
     .files = {{"a.med", kA}, {"b.med", kB}},
     .outName = "out.csv",
     .outBytes =
         rowsOf({{"1", "a1"}, {"2", "a2"}, {"3", "a3"}, {"4", "a4"}, {"5", "b5"}, {"6", "b6"}}),
     // The progress counts the references read, the summary those written.
     .out = e2e::progress(8) + e2e::summary(6) + leftOut(2)},
    {.name = "WithoutTheOptionEveryReferenceIsWritten",
     .args = {"-o", "out.csv", "a.med", "b.med"},
     .files = {{"a.med", kA}, {"b.med", kB}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"1", "a1"},
                         {"2", "a2"},
                         {"3", "a3"},
                         {"4", "a4"},
                         {"3", "b3"},
                         {"5", "b5"},
                         {"4", "b4"},
                         {"6", "b6"}}),
     .out = e2e::progress(8) + e2e::summary(8)},
    {.name = "AFolderTakesTheIdsOfTheInputsBefore",
     .args = {"-q", "--unique", "-d", "out", "a.med", "b.med"},
     .files = {{"a.med", kA}, {"b.med", kB}, {"out/.keep", ""}},
     .moreFiles = {{"out/a.csv", rowsOf({{"1", "a1"}, {"2", "a2"}, {"3", "a3"}, {"4", "a4"}})},
                   {"out/b.csv", rowsOf({{"5", "b5"}, {"6", "b6"}})}}},
    {.name = "RepeatsWithinOneInput",
     .args = {"--unique", "in.med", "out.csv"},
     .files = {{"in.med", refsOf({{"9", "x"}, {"8", "y"}, {"9", "z"}, {"9", "w"}})}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"9", "x"}, {"8", "y"}}),
     .out = e2e::summary(2) + leftOut(2)},
    {.name = "EmptyIdsAreNeverDuplicates",
     .args = {"-q", "--unique", "in.med", "out.csv"},
     .files = {{"in.med", refsOf({{"", "x"}, {"", "y"}, {"1", "z"}})}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"", "x"}, {"", "y"}, {"1", "z"}})},
    // The value is compared without the blanks at its ends ("UI  -  7" repeats
    // "UI  - 7"), and as text: a leading zero makes another ID.
    {.name = "BlanksAtTheEndsDoNotCountLeadingZerosDo",
     .args = {"-q", "--unique", "in.med", "out.csv"},
     .files = {{"in.med", refsOf({{"7  ", "x"},
                                  {"7", "y"},
                                  {"07", "z"},
                                  {"A7", "u"},
                                  {"A7 ", "v"},
                                  {"  7", "w"},
                                  {" A7", "t"}})}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"7  ", "x"}, {"07", "z"}, {"A7", "u"}})},
    // The value is compared as it is written: where double quotes become
    // apostrophes, an ID with one repeats the ID with the other (short IDs and one
    // longer than a 16-byte group); where they are kept, it does not.
    {.name = "QuotesInTheIdCountAsTheyAreWritten",
     .args = {"-q", "--unique", "in.med", "out.csv"},
     .files = {{"in.med", refsOf({{"1\"2", "x"},
                                  {"1'2", "y"},
                                  {"\"a-long-identifier-in-quotes\"", "z"},
                                  {"'a-long-identifier-in-quotes'", "w"}})}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"1'2", "x"}, {"'a-long-identifier-in-quotes'", "z"}})},
    {.name = "KeptQuotesMakeAnotherId",
     .args = {"-q", "--unique", "--keep-quotes", "in.med", "out.csv"},
     .files = {{"in.med", refsOf({{"1\"2", "x"}, {"1'2", "y"}, {"1\"2", "z"}})}},
     .outName = "out.csv",
     .outBytes = rowsOf({{"1\"\"2", "x"}, {"1'2", "y"}})},
};

class UniqueEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(UniqueEndToEnd, Run) { e2e::checkCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, UniqueEndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// PubMed exports are told apart by their PMID; the header row comes once.
TEST(UniqueEndToEnd, PubmedExportsByTheirPmid) {
  e2e::Sandbox box;
  box.write("p1.txt", pubmedRef("31000001", "one") + pubmedRef("31000002", "two"));
  box.write("p2.txt", pubmedRef("31000002", "two again") + pubmedRef("31000003", "three"));
  const e2e::RunResult r = box.run({"--unique", "-H", "-o", "out.csv", "p1.txt", "p2.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, e2e::dos("\nAll 2 inputs are PubMed exports: using the built-in PubMed table." +
                            e2e::summary(3) + leftOut(1)));
  const std::string out = box.read("out.csv").value_or("");
  const std::size_t headerEnd = out.find("\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_EQ(out.rfind("\"pmid\",", 0), 0u);
  EXPECT_EQ(out.substr(headerEnd + 2), pubmedRow("31000001", "one") + pubmedRow("31000002", "two") +
                                           pubmedRow("31000003", "three"));
}

// The record-start value is read from the line that starts the reference, also
// when the table keeps no column of its tag (its text is then not split), with a
// PubMed table and with an old one.
TEST(UniqueEndToEnd, RecordStartTagThatIsNoColumn) {
  struct Kind {
    const char* cfg;
    std::string a, b, rows;
  };
  const Kind kinds[] = {
      {"PMID\nTI \" \" title\n", pubmedRef("31000001", "one") + pubmedRef("31000002", "two"),
       pubmedRef("31000002", "two again") + pubmedRef("31000003", "three"),
       e2e::row({"one"}) + e2e::row({"two"}) + e2e::row({"three"})},
      {"UI\nTI \" \" title\n", refsOf({{"1", "one"}, {"2", "two"}}),
       refsOf({{"2", "two again"}, {"3", "three"}}),
       e2e::row({"one"}) + e2e::row({"two"}) + e2e::row({"three"})},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.cfg);
    e2e::Sandbox box;
    box.write("t.cfg", k.cfg);
    box.write("a.txt", k.a);
    box.write("b.txt", k.b);
    const e2e::RunResult r =
        box.run({"-q", "--unique", "-c", "t.cfg", "-o", "out.csv", "a.txt", "b.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.read("out.csv").value_or(""), k.rows);
  }
}

// The UI values of a download's references, in order.
std::vector<std::string> uisOf(const std::string& download) {
  std::vector<std::string> uis;
  std::istringstream in(download);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("UI  - ", 0) == 0) uis.push_back(line.substr(6));
  }
  return uis;
}

// The first value of each row (the UI with the built-in table).
std::vector<std::string> firstValues(const std::string& csv) {
  std::vector<std::string> ids;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1) ids.push_back(line.substr(1, line.find('"', 1) - 1));
  }
  return ids;
}

// Larger overlapping downloads: the output holds each UI once, the first met in
// input order, and says how many were left out, with one job and with four.
TEST(UniqueEndToEnd, OverlappingDownloadsWithAndWithoutJobs) {
  const std::vector<std::string> inputs = {
      download(3000, 10000000), download(1000, 20000000) + download(300, 20000500),
      download(800, 10002500) + download(800, 30000000), download(600, 40000000)};
  std::vector<std::string> expected;
  std::set<std::string> seen;
  int all = 0;
  for (const std::string& in : inputs) {
    for (const std::string& ui : uisOf(in)) {
      ++all;
      if (seen.insert(ui).second) expected.push_back(ui);
    }
  }
  const int dups = all - static_cast<int>(expected.size());
  ASSERT_GT(dups, 0);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    e2e::Sandbox box;
    std::vector<std::string> args = {"-j", jobs, "--unique", "--duplicates=dups.tsv",
                                     "--progress=numbers", "-o", "out.csv"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string name = "in" + std::to_string(i) + ".med";
      box.write(name, inputs[i]);
      args.push_back(name);
    }
    const e2e::RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0);
    // Each reference of the downloads has a line of a tag no table takes (XY).
    EXPECT_TRUE(r.out == e2e::dos(e2e::progress(all) + e2e::notices({3}, "XY") +
                                  e2e::summary(static_cast<int>(expected.size())) + leftOut(dups)))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(firstValues(box.read("out.csv").value_or("")), expected);
    // Every reference left out, each kept in the first input that has its UI.
    std::string dups = "id\tleft_out_of\tkept_in\n";
    std::vector<std::set<std::string>> held(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      for (const std::string& ui : uisOf(inputs[i])) {
        std::size_t kept = i;
        for (std::size_t j = 0; j < i && kept == i; ++j) kept = held[j].count(ui) ? j : kept;
        if (kept < i || held[i].count(ui)) {
          dups += ui + "\tin" + std::to_string(i) + ".med\tin" + std::to_string(kept) + ".med\n";
        }
        held[i].insert(ui);
      }
    }
    EXPECT_EQ(box.read("dups.tsv").value_or(""), dups);
  }
}


// --duplicates lists each reference left out, in input order: its PMID, the input
// it was left out of and the input of the copy kept (the first that has it, the
// same input for a repeat within one), with -o and -d, in every format, with one
// job and with four; a tab in a name is escaped.
TEST(UniqueEndToEnd, DuplicatesListsEachReferenceLeftOut) {
  const std::string want =
      "id\tleft_out_of\tkept_in\n"
      "2\tp2.txt\tp1.txt\n"
      "3\tp2.txt\tp2.txt\n"
      "1\tp\\t3.txt\tp1.txt\n"
      "3\tp\\t3.txt\tp2.txt\n";
  for (const char* jobs : {"1", "4"}) {
    for (const bool perInput : {false, true}) {
      for (const char* format : {"csv", "ris"}) {
        SCOPED_TRACE(std::string("-j ") + jobs + (perInput ? " -d " : " -o ") + format);
        e2e::Sandbox box;
        box.write("p1.txt", pubmedRef("1", "one") + pubmedRef("2", "two"));
        box.write("p2.txt", pubmedRef("2", "two") + pubmedRef("3", "three") + pubmedRef("3", "3"));
        box.write("p\t3.txt", pubmedRef("1", "one") + pubmedRef("4", "four") + pubmedRef("3", "x"));
        std::vector<std::string> args = {"-q", "-j", jobs, "--unique", "--duplicates=left-out.tsv",
                                         std::string("--format=") + format};
        if (perInput) {
          args.insert(args.end(), {"-d", "."});
        } else {
          args.insert(args.end(), {"-o", std::string("all.") + format});
        }
        args.insert(args.end(), {"p1.txt", "p2.txt", "p\t3.txt"});
        const e2e::RunResult r = box.run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(box.read("left-out.tsv").value_or("(none)"), want);
      }
    }
  }
}

// The list's file is opened before any output: one that cannot be written ends
// the run before anything is translated.
TEST(UniqueEndToEnd, DuplicatesFileThatCannotBeWrittenEndsTheRunFirst) {
  e2e::Sandbox box;
  box.write("p1.txt", pubmedRef("1", "one"));
  box.write("folder/x", "");
  const e2e::RunResult r =
      box.run({"-q", "--unique", "--duplicates=folder", "-o", "out.csv", "p1.txt"});
  EXPECT_EQ(r.status, 10);
  EXPECT_NE(r.err.find("cannot open write file 'folder'"), std::string::npos) << r.err;
  EXPECT_FALSE(box.read("out.csv").has_value());
}

}  // namespace
