// End-to-end cases of --latest: over the inputs in order, each PMID written once,
// in its last form, at the place of that form, and none that a DeleteCitation
// after it names; PubMed XML (plain and gzipped) and tagged text alike, into one
// output and into one per input, with one thread and with four; the summary's
// counts; the inputs it cannot read twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gzip_test_data.h"

namespace {

namespace fs = std::filesystem;

// An item of an XML file: a record of `pmid` titled `title`, or with an empty
// title a DeleteCitation of it.
struct Item {
  int pmid;
  std::string title;
};

std::string xmlOf(const std::vector<Item>& items) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PubmedArticleSet>\n";
  for (const Item& it : items) {
    const std::string pmid = "<PMID Version=\"1\">" + std::to_string(it.pmid) + "</PMID>";
    if (it.title.empty()) {
      s += "<DeleteCitation>" + pmid + "</DeleteCitation>\n";
      continue;
    }
    // A comment on another PMID, which names nothing of this record.
    s += "<PubmedArticle><MedlineCitation Status=\"MEDLINE\" Owner=\"NLM\">" + pmid +
         "<Article><ArticleTitle>" + it.title +
         "</ArticleTitle></Article>"
         "<CommentsCorrectionsList><CommentsCorrections RefType=\"CommentIn\"><RefSource>x"
         "</RefSource><PMID Version=\"1\">" +
         std::to_string(it.pmid + 1) +
         "</PMID></CommentsCorrections></CommentsCorrectionsList></MedlineCitation>"
         "</PubmedArticle>\n";
  }
  return s + "</PubmedArticleSet>\n";
}

std::string taggedOf(const std::vector<Item>& items) {
  std::string s;
  for (const Item& it : items)
    s += "PMID- " + std::to_string(it.pmid) + "\nTI  - " + it.title + "\n\n";
  return s;
}

// "pmid title" of each row (its first two values), one a line.
std::string pairsOf(const std::string& csv) {
  std::string pairs;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2) continue;
    const std::size_t pmidEnd = line.find('"', 1);
    const std::size_t titleEnd = line.find('"', pmidEnd + 3);
    pairs +=
        line.substr(1, pmidEnd - 1) + " " + line.substr(pmidEnd + 3, titleEnd - pmidEnd - 3) + "\n";
  }
  return pairs;
}

struct File {
  std::string name;
  std::string bytes;
};

struct Case {
  const char* what;
  std::vector<File> files;
  std::string expected;  // the pairs of the output, in order
  int replaced;
  int deleted;
};

std::string summaryOf(int written, int replaced, int deleted) {
  return "\nkirolane 1.0.0 -- MEDLINE tagged text to comma-delimited fields\nReferences "
         "translated: " +
         std::to_string(written) + "\nReplaced by a later form: " + std::to_string(replaced) +
         "\nLeft out as deleted: " + std::to_string(deleted) + "\n";
}

const Case kCases[] = {
    {"a revision in a later file takes the place of the later form",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}, {3, "three"}})},
      {"upd.xml", xmlOf({{2, "two revised"}, {4, "four"}})}},
     "1 one\n3 three\n2 two revised\n4 four\n",
     1,
     0},
    {"a revision later in the same file",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}, {1, "one revised"}, {1, "one again"}})}},
     "2 two\n1 one again\n",
     2,
     0},
    {"a deletion after a revision removes every form",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}})},
      {"upd1.xml", xmlOf({{1, "one revised"}})},
      {"upd2.xml", xmlOf({{1, ""}})}},
     "2 two\n",
     0,
     2},
    {"a revision after a deletion is written",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}})},
      {"upd1.xml", xmlOf({{1, ""}})},
      {"upd2.xml", xmlOf({{1, "one back"}})}},
     "2 two\n1 one back\n",
     1,
     0},
    {"deleted and added again in one file, deleted later in its own",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}, {3, "three"}})},
      {"upd.xml", xmlOf({{1, ""}, {1, "one back"}, {3, "three revised"}, {3, ""}})}},
     "2 two\n1 one back\n",
     1,
     2},
    {"a deletion in a later file only, of a PMID never written",
     {{"base.xml", xmlOf({{1, "one"}})}, {"upd.xml", xmlOf({{9, ""}})}},
     "1 one\n",
     0,
     0},
    // "PMID  5" starts the reference of PMID 5 as any tag line with a blank for the
    // dash does; "PMID-8" is no tag line and names nothing (seven keeps its place).
    {"tagged text: its PMID lines are the tag lines the translation reads",
     {{"a.txt", "PMID  5\nTI  - five\n\nPMID- 7\nTI  - seven\nPMID-8\n\n"},
      {"b.txt", taggedOf({{5, "five revised"}, {8, "eight"}})}},
     "7 seven\n5 five revised\n8 eight\n",
     1,
     0},
    {"tagged text among XML takes part by its PMIDs",
     {{"base.xml", xmlOf({{1, "one"}, {2, "two"}, {3, "three"}})},
      {"export.txt", taggedOf({{2, "two tagged"}, {5, "five"}, {5, "five again"}})},
      {"upd.xml.gz", testing_support::gzipMember(xmlOf({{5, ""}, {3, "three xml"}}))}},
     "1 one\n2 two tagged\n3 three xml\n",
     2,
     2},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class LatestEndToEnd : public testing::TestWithParam<Case> {};

std::vector<std::string> namesOf(const Case& c) {
  std::vector<std::string> names;
  for (const File& f : c.files) names.push_back(f.name);
  return names;
}

// Into one output, with one thread and with four: the same bytes, the summary.
TEST_P(LatestEndToEnd, OneOutput) {
  const Case& c = GetParam();
  std::string first;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    e2e::Sandbox box;
    for (const File& f : c.files) box.write(f.name, f.bytes);
    std::vector<std::string> args = {"--latest", "--progress=numbers", "-j", jobs, "-o", "out.csv"};
    for (const std::string& n : namesOf(c)) args.push_back(n);
    const e2e::RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = box.read("out.csv").value_or("");
    EXPECT_EQ(pairsOf(out), c.expected);
    const int written = static_cast<int>(std::count(c.expected.begin(), c.expected.end(), '\n'));
    const std::string summary = summaryOf(written, c.replaced, c.deleted);
    EXPECT_NE(r.out.find(e2e::dos(summary)), std::string::npos) << r.out;
    if (first.empty()) {
      first = out;
    } else {
      EXPECT_EQ(out, first);
    }
  }
}

// One output per input: each holds the records of its input that survive, the
// same with one thread and with four, and together they are the one output.
TEST_P(LatestEndToEnd, OutputPerInput) {
  const Case& c = GetParam();
  std::string joined[2];
  int k = 0;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    e2e::Sandbox box;
    for (const File& f : c.files) box.write(f.name, f.bytes);
    fs::create_directory(box.path("out"));
    std::vector<std::string> args = {"-q", "--latest", "-j", jobs, "-d", "out"};
    for (const std::string& n : namesOf(c)) args.push_back(n);
    const e2e::RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const File& f : c.files) {
      const std::string stem = f.name.substr(0, f.name.rfind('.'));
      const auto out = box.read("out/" + stem + ".csv");
      ASSERT_TRUE(out.has_value()) << f.name;
      joined[k] += *out;
    }
    ++k;
  }
  EXPECT_EQ(pairsOf(joined[0]), c.expected);
  EXPECT_EQ(joined[0], joined[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, LatestEndToEnd, testing::ValuesIn(kCases));

// Without the option every form is written.
TEST(LatestEndToEnd, WithoutTheOptionEveryFormIsWritten) {
  e2e::Sandbox box;
  box.write("a.xml", xmlOf({{1, "one"}, {1, "one again"}}));
  box.write("b.xml", xmlOf({{1, ""}}));
  const e2e::RunResult r = box.run({"-q", "-o", "out.csv", "a.xml", "b.xml"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pairsOf(box.read("out.csv").value_or("")), "1 one\n1 one again\n");
}

// Many records over several inputs, revised and deleted at random places: one
// thread and four give the same bytes, and the PMIDs are those the rule gives.
TEST(LatestEndToEnd, LargerInputsWithAndWithoutJobs) {
  std::vector<std::vector<Item>> inputs(6);
  std::vector<int> lastInput(5000, -1);  // the input of each PMID's last form
  std::vector<std::string> lastTitle(5000);
  unsigned seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 5000; };
  for (int i = 0; i < 6; ++i) {
    for (int n = 0; n < 1500; ++n) {
      const int pmid = static_cast<int>(next()) + 1;
      // Input 3 is tagged text, which names no deletions.
      const bool del = i > 0 && i != 3 && n % 7 == 0;
      const std::string title = del ? "" : "t" + std::to_string(i) + "-" + std::to_string(n);
      inputs[static_cast<std::size_t>(i)].push_back({pmid, title});
      lastInput[static_cast<std::size_t>(pmid) - 1] = del ? -1 : i;
      lastTitle[static_cast<std::size_t>(pmid) - 1] = title;
    }
  }
  // The rule: the last form of each PMID at its place, in input order.
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    for (const Item& it : inputs[static_cast<std::size_t>(i)]) {
      const std::size_t p = static_cast<std::size_t>(it.pmid) - 1;
      if (!it.title.empty() && lastInput[p] == i && lastTitle[p] == it.title) {
        expected += std::to_string(it.pmid) + " " + it.title + "\n";
      }
    }
  }
  std::string outs[2];
  for (int k = 0; k < 2; ++k) {
    e2e::Sandbox box;
    std::vector<std::string> args = {"-q", "--latest", "-j", k == 0 ? "1" : "4", "-o", "out.csv"};
    for (int i = 0; i < 6; ++i) {
      const std::string name = "in" + std::to_string(i) + (i == 3 ? ".txt" : ".xml");
      const auto& items = inputs[static_cast<std::size_t>(i)];
      box.write(name, i == 3 ? taggedOf(items) : xmlOf(items));
      args.push_back(name);
    }
    const e2e::RunResult r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    outs[k] = box.read("out.csv").value_or("");
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(pairsOf(outs[0]), expected);
  EXPECT_EQ(outs[0], outs[1]);
}

// An input that cannot be read twice is refused before any output is made;
// standard input, and --unique beside it, are usage errors.
TEST(LatestEndToEnd, InputsItCannotReadTwice) {
  e2e::Sandbox box;
  box.write("a.xml", xmlOf({{1, "one"}}));
  // A device, as a pipe or a terminal would be.
  const e2e::RunResult device = box.run({"--latest", "-o", "out.csv", "a.xml", "/dev/null"});
  EXPECT_EQ(device.status, 10);
  EXPECT_EQ(device.err,
            e2e::dos("kirolane: --latest reads each input twice, and cannot read '/dev/null'\n"));
  EXPECT_FALSE(box.read("out.csv").has_value());
  const e2e::RunResult stdinRun = box.run({"--latest", "-o", "out.csv", "a.xml", "-"});
  EXPECT_EQ(stdinRun.status, 130);
  EXPECT_NE(stdinRun.err.find("option '--latest' needs input names"), std::string::npos);
  const e2e::RunResult both = box.run({"--latest", "--unique", "-o", "out.csv", "a.xml"});
  EXPECT_EQ(both.status, 130);
  EXPECT_NE(both.err.find("options '--latest' and '--unique' cannot be used together"),
            std::string::npos);
  EXPECT_FALSE(box.read("out.csv").has_value());
}

// --deleted still lists every DeleteCitation read, with its version, beside
// --latest's own counts.
TEST(LatestEndToEnd, DeletedCitationsAreStillListed) {
  e2e::Sandbox box;
  box.write("a.xml", xmlOf({{1, "one"}, {2, "two"}}));
  box.write("b.xml", xmlOf({{2, ""}, {7, ""}}));
  const e2e::RunResult r =
      box.run({"--latest", "--deleted=del.txt", "-o", "out.csv", "a.xml", "b.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pairsOf(box.read("out.csv").value_or("")), "1 one\n");
  EXPECT_EQ(box.read("del.txt").value_or(""), e2e::dos("2.1\n7.1\n"));
  EXPECT_NE(r.out.find(e2e::dos("Left out as deleted: 1\nDeleted citations: 2\n")),
            std::string::npos)
      << r.out;
}

// Broken gzip data end the run in the first pass, before any output is made,
// naming the input; an ill-formed document ends it where the translation meets
// the fault, after the rows before it.
TEST(LatestEndToEnd, FaultsOfTheInputs) {
  e2e::Sandbox box;
  box.write("a.xml", xmlOf({{1, "one"}, {2, "two"}}));
  const std::string gz = testing_support::gzipMember(xmlOf({{2, "two later"}}));
  box.write("cut.xml.gz", gz.substr(0, gz.size() / 2));
  const e2e::RunResult cut = box.run({"--latest", "-o", "out.csv", "a.xml", "cut.xml.gz"});
  EXPECT_EQ(cut.status, 40);
  EXPECT_TRUE(
      cut.err.starts_with("kirolane: the gzip data are corrupt or cut short in "
                          "'cut.xml.gz'"))
      << cut.err;
  EXPECT_FALSE(box.read("out.csv").has_value());
  box.write("b.xml", "<?xml version=\"1.0\"?>\n<PubmedArticleSet><PubmedArticle>\n");
  const e2e::RunResult r = box.run({"--latest", "-o", "out.csv", "a.xml", "b.xml"});
  EXPECT_EQ(r.status, 40);
  EXPECT_TRUE(r.err.starts_with("kirolane: ill-formed XML")) << r.err;
  EXPECT_NE(r.err.find(" in 'b.xml' at line 3, column 1"), std::string::npos) << r.err;
  EXPECT_EQ(pairsOf(box.read("out.csv").value_or("")), "1 one\n2 two\n");
}

}  // namespace
