// End-to-end cases for the kinds of input the program tells apart by their
// bytes: gzip data are inflated as read, whatever they hold, and give what the
// same bytes uncompressed give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gzip_test_data.h"

namespace {

namespace fs = std::filesystem;
using e2e::dos;
using testing_support::gzipMember;

std::string sample() { return e2e::readFile(std::string(KIROLANE_TEST_DATA) + "/pubmed_sample.txt"); }
std::string classicSample() { return e2e::readFile(std::string(KIROLANE_EXAMPLES) + "/medline.txt"); }

// Runs `args` twice, once over the plain inputs and once over the same inputs
// gzipped (each split into `members` members), and expects the same status,
// console and output files.
void expectSameAsPlain(const std::vector<std::pair<std::string, std::string>>& inputs,
                       const std::vector<std::string>& args, const std::vector<std::string>& outs,
                       int members = 1) {
  e2e::Sandbox plain;
  e2e::Sandbox gz;
  fs::create_directory(plain.path("out"));
  fs::create_directory(gz.path("out"));
  for (const auto& [name, bytes] : inputs) {
    plain.write(name, bytes);
    std::string packed;
    const std::size_t piece = bytes.size() / static_cast<std::size_t>(members) + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) packed += gzipMember(bytes.substr(at, piece));
    gz.write(name, packed);
  }
  const e2e::RunResult a = plain.run(args);
  const e2e::RunResult b = gz.run(args);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  for (const std::string& out : outs) {
    const auto pa = plain.read(out);
    ASSERT_TRUE(pa.has_value()) << out;
    EXPECT_FALSE(pa->empty()) << out;
    EXPECT_EQ(pa, gz.read(out)) << out;
  }
}

TEST(GzipInputs, TranslateAsTheirTextDoes) {
  // A PubMed export, the classic form's old MEDLINE text, several members.
  expectSameAsPlain({{"in.txt", sample()}}, {"in.txt", "out.csv"}, {"out.csv"});
  expectSameAsPlain({{"in.txt", classicSample()}}, {"in.txt", "out.csv"}, {"out.csv"});
  expectSameAsPlain({{"in.txt", sample()}}, {"in.txt", "-o", "out.csv", "-H"}, {"out.csv"}, 7);
  // Threads of -j, one output per input and one output for all.
  std::vector<std::pair<std::string, std::string>> four;
  for (int i = 0; i < 4; ++i) four.push_back({"in" + std::to_string(i) + ".txt", sample()});
  expectSameAsPlain(four, {"-j", "3", "-d", "out", "in0.txt", "in1.txt", "in2.txt", "in3.txt"},
                    {"out/in0.csv", "out/in3.csv"}, 3);
  expectSameAsPlain(four, {"-j", "3", "-o", "all.csv", "in0.txt", "in1.txt", "in2.txt", "in3.txt"},
                    {"all.csv"}, 2);
}

TEST(GzipInputs, FromStandardInput) {
  e2e::Sandbox box;
  box.write("in.txt", sample());
  const e2e::RunResult plain = box.run({"-q", "-o", "-", "in.txt"});
  const e2e::RunResult gz = box.run({"-q", "-o", "-", "-"}, gzipMember(sample()));
  EXPECT_EQ(plain.status, 0);
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(gz.out, plain.out);
  EXPECT_EQ(gz.status, 0);
}

TEST(GzipInputs, CutOrCorruptEndsTheRunAfterTheRowsBefore) {
  // Twelve references; the data cut inside the last one's member.
  const std::string text = sample();
  std::string all;
  for (int i = 0; i < 12; ++i) all += text;
  e2e::Sandbox whole;
  whole.write("in.txt", all);
  ASSERT_EQ(whole.run({"-q", "in.txt", "-o", "out.csv"}).status, 0);
  const std::string rows = *whole.read("out.csv");

  const std::string first = gzipMember(all.substr(0, all.size() / 2));
  const std::string second = gzipMember(all.substr(all.size() / 2));
  const std::string cut = first + second.substr(0, second.size() / 2);
  e2e::Sandbox box;
  box.write("in.txt.gz", cut);
  const e2e::RunResult r = box.run({"-q", "in.txt.gz", "-o", "out.csv"});
  EXPECT_EQ(r.status, 40);
  EXPECT_EQ(r.err, dos("kirolane: the gzip data are corrupt or cut short in 'in.txt.gz' at byte " +
                       std::to_string(cut.size()) + "\n"));
  const std::string got = box.read("out.csv").value_or("");
  // Some rows, each whole, the first ones of the uncut output; not all of them.
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), rows.size());
  EXPECT_EQ(rows.substr(0, got.size()), got);
  EXPECT_TRUE(got.ends_with("\r\n"));

  // Bytes after the first member that start no other: broken there.
  box.write("bad.gz", first + "PMID- 1\n");
  const e2e::RunResult bad = box.run({"-q", "bad.gz", "-o", "bad.csv"});
  EXPECT_EQ(bad.status, 40);
  EXPECT_EQ(bad.err, dos("kirolane: the gzip data are corrupt or cut short in 'bad.gz' at byte " +
                         std::to_string(first.size()) + "\n"));
}

TEST(GzipInputs, HoldingNeitherTextNorXmlIsSaidPlainly) {
  e2e::Sandbox box;
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 37) % 251 + 1);
  binary = std::string("\x89PNG", 4) + binary;
  box.write("image.gz", gzipMember(binary));
  const e2e::RunResult r = box.run({"image.gz", "-o", "out.csv"});
  EXPECT_NE(r.out.find("\n  notice code: 13 -- A gzip input holds neither tagged text nor PubMed XML."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Nothing translated"), std::string::npos) << r.out;
  // A plain empty file says what it said before.
  box.write("empty.txt", "");
  const e2e::RunResult e = box.run({"empty.txt", "-o", "out.csv"});
  EXPECT_NE(e.out.find(dos(e2e::notices({6}))), std::string::npos) << e.out;
}

}  // namespace

namespace {

std::string pairedXml() { return e2e::readFile(std::string(KIROLANE_TEST_DATA) + "/xml/paired_article.xml"); }
std::string pairedText() { return e2e::readFile(std::string(KIROLANE_TEST_DATA) + "/xml/paired_article.txt"); }

// The output of one run over `input` (written as `name`) with `args` before it.
std::string outputOf(const std::string& name, const std::string& input,
                     std::vector<std::string> args, int* status = nullptr) {
  e2e::Sandbox box;
  box.write(name, input);
  args.insert(args.begin(), "-q");
  args.push_back(name);
  args.push_back("-o");
  args.push_back("out");
  const e2e::RunResult r = box.run(args);
  if (status != nullptr) *status = r.status;
  return box.read("out").value_or("");
}

TEST(XmlInputs, ARecordGivesTheRowItsTaggedTextGives) {
  // Two journal articles (and deleted citations), and a book's chapter (whose
  // editors are none of its authors).
  for (const std::string pair : {"paired_article", "paired_book"}) {
    const std::string data = std::string(KIROLANE_TEST_DATA) + "/xml/" + pair;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-H"}, {"--format", "jsonl"}, {"--format", "tsv", "-H"}}) {
      int xs = -1;
      int ts = -1;
      const std::string fromXml = outputOf("in.xml", e2e::readFile(data + ".xml"), args, &xs);
      const std::string fromText = outputOf("in.txt", e2e::readFile(data + ".txt"), args, &ts);
      EXPECT_EQ(xs, 0);
      EXPECT_EQ(ts, 0);
      EXPECT_FALSE(fromText.empty());
      EXPECT_EQ(fromXml, fromText) << pair << " " << args[0];
    }
  }
  // Two rows: the deleted citations are none.
  const std::string rows = outputOf("in.xml", pairedXml(), {});
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2);
  EXPECT_EQ(rows.find("38000001"), std::string::npos);
  // Compressed, in members, the same.
  const std::string xml = pairedXml();
  const std::string packed = gzipMember(xml.substr(0, 1000)) + gzipMember(xml.substr(1000));
  EXPECT_EQ(outputOf("in.xml.gz", packed, {}), rows);
}

TEST(XmlInputs, EverySharedSampleGivesOneRowPerRecord) {
  const fs::path folder = fs::path(KIROLANE_CORPUS).parent_path() / "xml";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no samples at " << folder;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xml") continue;
    ++files;
    const std::string xml = e2e::readFile(entry.path());
    // The PMIDs of the records, in order, as a reader of the file finds them.
    std::vector<std::string> pmids;
    for (std::size_t at = xml.find("<MedlineCitation"); at != std::string::npos;
         at = xml.find("<MedlineCitation", at + 1)) {
      const std::size_t p = xml.find('>', xml.find("<PMID", at)) + 1;
      pmids.push_back(xml.substr(p, xml.find('<', p) - p));
    }
    int status = -1;
    const std::string rows = outputOf("in.xml", xml, {"--format", "jsonl"}, &status);
    EXPECT_EQ(status, 0) << entry.path();
    std::vector<std::string> got;
    for (std::size_t at = rows.find("{\"pmid\":\""); at != std::string::npos;
         at = rows.find("{\"pmid\":\"", at + 1)) {
      got.push_back(rows.substr(at + 9, rows.find('"', at + 9) - at - 9));
    }
    EXPECT_EQ(got, pmids) << entry.path();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), static_cast<long>(pmids.size()));
  }
  EXPECT_GT(files, 0);
}

TEST(XmlInputs, AFaultEndsTheRunAfterTheRecordsBeforeIt) {
  const std::string xml = pairedXml();
  const std::string rows = outputOf("in.txt", pairedText(), {});
  const std::string firstRow = rows.substr(0, rows.find('\n') + 1);
  // Cut inside the second record: the first one's row, then the report.
  const std::size_t second = xml.find("<PubmedArticle><MedlineCitation Status=\"PubMed-not");
  ASSERT_NE(second, std::string::npos);
  struct Case {
    std::string bytes;
    std::string report;
  };
  const std::string cut = xml.substr(0, second + 200);
  const std::string mismatched = xml.substr(0, second) + "<PubmedArticle></Other>";
  const std::size_t line = static_cast<std::size_t>(std::count(xml.begin(), xml.begin() + static_cast<long>(second), '\n')) + 1;
  const std::size_t column = second - xml.rfind('\n', second);
  const Case cases[] = {
      // Where the token that the cut leaves unfinished begins.
      {cut, "ill-formed XML (the document is cut short) in 'in.xml' at line " + std::to_string(line) +
                ", column " + std::to_string(column + (cut.rfind('<') - second))},
      {mismatched, "ill-formed XML (an end tag that does not match its start) in 'in.xml' at line " +
                       std::to_string(line) + ", column " + std::to_string(column + 15)},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    box.write("in.xml", c.bytes);
    const e2e::RunResult r = box.run({"-q", "in.xml", "-o", "out.csv"});
    EXPECT_EQ(r.status, 40);
    EXPECT_EQ(r.err, dos("kirolane: " + c.report + "\n"));
    EXPECT_EQ(box.read("out.csv").value_or(""), firstRow);
  }
  // Gzip data cut inside the second record: the same row, and where the data broke.
  const std::string first = gzipMember(xml.substr(0, second + 200));
  const std::string rest = gzipMember(xml.substr(second + 200));
  const std::string packed = first + rest.substr(0, rest.size() / 2);
  e2e::Sandbox box;
  box.write("in.xml.gz", packed);
  const e2e::RunResult r = box.run({"-q", "in.xml.gz", "-o", "out.csv"});
  EXPECT_EQ(r.status, 40);
  EXPECT_EQ(r.err, dos("kirolane: the gzip data are corrupt or cut short in 'in.xml.gz' at byte " +
                       std::to_string(packed.size()) + "\n"));
  EXPECT_EQ(box.read("out.csv").value_or(""), firstRow);

  // A whole document whose gzip check at the end is wrong: every row, then the
  // same report (not a read error), whichever inflate finds it.
  std::string checked = gzipMember(xml);
  checked[checked.size() - 8] = static_cast<char>(checked[checked.size() - 8] ^ 0x5A);
  box.write("crc.xml.gz", checked);
  const e2e::RunResult c = box.run({"-q", "crc.xml.gz", "-o", "crc.csv"});
  EXPECT_EQ(c.status, 40);
  EXPECT_TRUE(c.err.starts_with("kirolane: the gzip data are corrupt or cut short in "
                                "'crc.xml.gz' at byte "))
      << c.err;
  EXPECT_EQ(c.out.find("Error reading input file"), std::string::npos) << c.out;
}

TEST(XmlInputs, ThreadsAndUniqueReadThemAsTheirText) {
  // Two inputs with the same records: --unique leaves the second's out, read
  // again from its start by the run when its thread's translation is dropped.
  for (const std::vector<std::string>& opts :
       std::vector<std::vector<std::string>>{{"-j", "2", "--unique"}, {"-j", "2"}, {"--unique"}}) {
    e2e::Sandbox xml;
    e2e::Sandbox text;
    xml.write("a", pairedXml());
    xml.write("b", gzipMember(pairedXml()));
    text.write("a", pairedText());
    text.write("b", pairedText());
    std::vector<std::string> args = opts;
    for (const char* a : {"a", "b", "-o", "out.csv"}) args.push_back(a);
    const e2e::RunResult rx = xml.run(args);
    const e2e::RunResult rt = text.run(args);
    EXPECT_EQ(rx.status, 0) << rx.err;
    // The XML's summary adds the deleted citations of both inputs.
    EXPECT_EQ(rx.out, rt.out + dos("Deleted citations: 4\n"));
    EXPECT_EQ(xml.read("out.csv"), text.read("out.csv"));
    EXPECT_FALSE(text.read("out.csv").value_or("").empty());
  }
}

}  // namespace

namespace {

TEST(XmlInputs, DeletedCitationsAreCountedAndWrittenWithDeleted) {
  e2e::Sandbox box;
  box.write("update.xml", pairedXml());
  const e2e::RunResult r = box.run({"update.xml", "-o", "out.csv", "--deleted", "gone.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(dos("References translated: 2\nDeleted citations: 2\n")), std::string::npos)
      << r.out;
  EXPECT_EQ(box.read("gone.txt"), dos("38000001.1\n38000002.3\n"));
  // No line for a run without any.
  box.write("plain.txt", pairedText());
  const e2e::RunResult t = box.run({"plain.txt", "-o", "out.csv", "--deleted=none.txt"});
  EXPECT_EQ(t.out.find("Deleted citations"), std::string::npos);
  EXPECT_EQ(box.read("none.txt"), "");
}

TEST(XmlInputs, InputForcesTheKind) {
  e2e::Sandbox box;
  box.write("a.xml", pairedXml());
  box.write("a.txt", pairedText());
  // Tagged text read as XML is ill-formed from its first line on.
  const e2e::RunResult x = box.run({"-q", "--input=xml", "a.txt", "-o", "x.csv"});
  EXPECT_EQ(x.status, 40);
  EXPECT_EQ(x.err, dos("kirolane: ill-formed XML (text outside the root element) in 'a.txt' at line "
                       "2, column 1\n"));
  // XML read as tagged text is what it was before XML was read.
  const e2e::RunResult t = box.run({"--input=text", "a.xml", "-o", "t.csv"});
  EXPECT_NE(t.out.find("Odd input line"), std::string::npos) << t.out;
  EXPECT_EQ(box.run({"-q", "--input=auto", "a.xml", "-o", "auto.csv"}).status, 0);
  const std::string rows = box.read("auto.csv").value_or("");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2);
  const e2e::RunResult bad = box.run({"--input=json", "a.xml"});
  EXPECT_EQ(bad.status, 130);
  EXPECT_NE(bad.err.find("option '--input' takes"), std::string::npos) << bad.err;
}

}  // namespace
