// --latest's rule and its first pass: which form of each PMID is written, from
// the namings of the inputs in order; and the namings the scan finds in PubMed
// XML and tagged text, which must be those the translation sees.
#include "records/latest_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/line_reader.h"
#include "records/pmid_scan.h"
#include "records/pubmed_xml.h"

namespace kirolane {
namespace {

// Namings written "R5 D5 R7": a record, a deletion.
std::vector<PmidNaming> namingsOf(std::string_view text) {
  std::vector<PmidNaming> n;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    n.push_back(
        {static_cast<std::uint32_t>(std::stoul(std::string(word.substr(1)))), word[0] == 'D'});
    at = end + 1;
  }
  return n;
}

// What becomes of each record of each input, in order: W written, R replaced by
// a later form, D deleted; inputs separated by '|'.
std::string fatesOf(const std::vector<std::string>& inputs) {
  LatestForms forms;
  for (std::size_t i = 0; i < inputs.size(); ++i) forms.add(i, namingsOf(inputs[i]));
  std::string fates;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) fates += '|';
    LatestFilter filter(forms, i);
    for (const PmidNaming& n : namingsOf(inputs[i])) {
      if (n.deletes) continue;
      filter.startRef();
      filter.pmidLine(n.pmid);
      const LatestFate f = filter.fate();
      fates += f == LatestFate::kWrite ? 'W' : f == LatestFate::kReplaced ? 'R' : 'D';
    }
  }
  return fates;
}

TEST(LatestForms, TheLastNamingOfEachPmidDecides) {
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    const char* fates;
  };
  const Case cases[] = {
      {"a revision in a later input", {"R1 R2 R3", "R2"}, "WRW|W"},
      {"a revision later in the same input", {"R1 R2 R1"}, "RWW"},
      {"repeats of several PMIDs interleaved", {"R1 R2 R1 R2 R3 R1"}, "RRRWWW"},
      {"a deletion after a revision", {"R1", "R1", "D1"}, "D|D|"},
      {"a deletion before a revision", {"R1", "D1", "R1"}, "R||W"},
      {"deleted, then added again in the same input", {"R1", "D1 R1"}, "R|W"},
      {"deleted later in its own input", {"R1 R2 D1"}, "DW"},
      {"a record, a deletion and the record again in one input", {"R1 D1 R1"}, "RW"},
      {"added again, then deleted again", {"R1", "D1 R1", "R1 D1"}, "D|D|D"},
      {"a deletion of a PMID never seen", {"R1", "D9"}, "W|"},
      {"the same PMID in every input", {"R4", "R4", "R4 R4"}, "R|R|RW"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatesOf(c.inputs), c.fates) << c.what;
}

TEST(LatestForms, AReferenceTheFirstPassDidNotSeeIsWritten) {
  LatestForms forms;
  forms.add(0, namingsOf("R1"));
  forms.add(1, namingsOf("R2"));
  LatestFilter filter(forms, 1);
  filter.startRef();  // no PMID line
  EXPECT_EQ(filter.fate(), LatestFate::kWrite);
  filter.startRef();
  filter.pmidLine(77);  // named by no input
  EXPECT_EQ(filter.fate(), LatestFate::kWrite);
  filter.startRef();
  filter.pmidLine(1);  // named last by an earlier input
  EXPECT_EQ(filter.fate(), LatestFate::kWrite);
}

// The table holds the pages of the PMIDs named, not the span below the largest.
TEST(LatestForms, PmidsFarApartTakeAPageEach) {
  LatestForms forms;
  forms.add(0, namingsOf("R3 R4000000000 R4294967294"));
  forms.add(1, namingsOf("D4000000000"));
  EXPECT_EQ(forms.entry(3), 2u);
  EXPECT_EQ(forms.entry(4000000000u), 5u);
  EXPECT_EQ(forms.entry(kMaxPmid), 2u);
  EXPECT_EQ(forms.entry(5), 0u);
  EXPECT_EQ(forms.entry(3999999999u), 0u);
  EXPECT_LT(forms.tableBytes(), std::size_t{2} << 20);
}

TEST(LatestForms, PmidValues) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t pmid;
  };
  const Case cases[] = {
      {"12345", true, 12345},   {" 7 \r\n", true, 7},
      {"\t0012\t", true, 12},   {"4294967294", true, kMaxPmid},
      {"4294967295", false, 0}, {"99999999999", false, 0},
      {"", false, 0},           {"  ", false, 0},
      {"12a", false, 0},        {"1 2", false, 0},
      {"-5", false, 0},         {"+5", false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t pmid = 0;
    EXPECT_EQ(pmidOf(c.text, &pmid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pmid, c.pmid) << c.text;
    }
  }
  // The longest line that names a PMID, and one byte more.
  const std::string longest = "PMID- " + std::string(kPmidLineMax - 7, ' ') + "5";
  const std::string longLine = "PMID- " + std::string(kPmidLineMax - 6, ' ') + "5";
  const struct {
    std::string line;
    bool ok;
  } lines[] = {
      {"PMID- 5\n", true},
      {"PMID- 5\r\n", true},
      {"PMID  5\n", true},  // a blank for the dash, as in any tag line
      {"PMID-5", false},    // no blank in column 6: no tag line, the translation skips it
      {"PMID-\t5", false},
      {"PMID 5", false},
      {"PMIDX 5", false},
      {" PMID- 5", false},
      {"pmid- 5", false},
      {"PMID- ", false},
      {longLine, false},
      {longest + "\r\n", true},
  };
  for (const auto& l : lines) {
    std::uint32_t pmid = 0;
    EXPECT_EQ(pmidOfTagLine(l.line, &pmid), l.ok) << l.line;
    if (l.ok) {
      EXPECT_EQ(pmid, 5u) << l.line;
    }
  }
}

std::string namesOf(const std::vector<PmidNaming>& n) {
  std::string s;
  for (const PmidNaming& x : n)
    s += (s.empty() ? "" : " ") + std::string(x.deletes ? "D" : "R") + std::to_string(x.pmid);
  return s;
}

std::string scanned(const std::string& bytes, DataKind kind) {
  DosReader in(bytes);
  std::vector<PmidNaming> n;
  EXPECT_TRUE(scanPmids(in, kind, &n));
  return namesOf(n);
}

// The PMIDs of the tagged text that the translation reads for the same XML: the
// record namings the scan must find.
std::string translatedPmids(const std::string& xml) {
  DosReader bytes(xml);
  PubmedXmlSource source(bytes);
  DosReader tagged(source);
  std::string s;
  std::string_view line;
  while (tagged.readCLine(1 << 20, &line)) {
    std::uint32_t pmid = 0;
    if (pmidOfTagLine(line, &pmid)) s += (s.empty() ? "R" : " R") + std::to_string(pmid);
  }
  return s;
}

const std::string kXml =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE PubmedArticleSet PUBLIC \"-//NLM//DTD PubMedArticle, 1st "
    "January 2025//EN\" \"https://dtd.nlm.nih.gov/ncbi/pubmed/out/pubmed_250101.dtd\">\n"
    "<PubmedArticleSet>\n"
    // The record's own PMID, then the PMIDs of the comments on it.
    "<PubmedArticle><MedlineCitation Owner=\"NLM\"><PMID Version=\"1\">101</PMID>"
    "<CommentsCorrectionsList><CommentsCorrections RefType=\"ErratumIn\"><RefSource>x</RefSource>"
    "<PMID Version=\"1\">900</PMID></CommentsCorrections></CommentsCorrectionsList>"
    "</MedlineCitation><PubmedData><ReferenceList><Reference><Citation>c</Citation>"
    "<ArticleIdList><ArticleId IdType=\"pubmed\">901</ArticleId></ArticleIdList></Reference>"
    "</ReferenceList></PubmedData></PubmedArticle>\n"
    // Its PMID written with white space and a character reference.
    "<PubmedArticle><MedlineCitation><PMID Version=\"2\">\n  1&#48;2 </PMID>"
    "<Article><ArticleTitle>t</ArticleTitle></Article></MedlineCitation></PubmedArticle>\n"
    // The comments before the record's own PMID.
    "<PubmedArticle><MedlineCitation><CommentsCorrectionsList><CommentsCorrections>"
    "<PMID>902</PMID></CommentsCorrections></CommentsCorrectionsList><PMID>104</PMID>"
    "</MedlineCitation></PubmedArticle>\n"
    // A book.
    "<PubmedBookArticle><BookDocument><PMID Version=\"1\">103</PMID></BookDocument>"
    "</PubmedBookArticle>\n"
    // No PMID that is a number: no naming.
    "<PubmedArticle><MedlineCitation><PMID>x1</PMID></MedlineCitation></PubmedArticle>\n"
    "<DeleteCitation><PMID Version=\"1\">101</PMID><PMID Version=\"3\">55</PMID>"
    "</DeleteCitation>\n"
    "<PubmedArticle><MedlineCitation><PMID>101</PMID></MedlineCitation></PubmedArticle>\n"
    "</PubmedArticleSet>\n";

TEST(PmidScan, PubmedXmlNamesTheRecordsOwnPmids) {
  EXPECT_EQ(scanned(kXml, DataKind::kPubmedXml), "R101 R102 R104 R103 D101 D55 R101");
  // The records named are those the translation writes, with the same PMIDs.
  EXPECT_EQ(translatedPmids(kXml), "R101 R102 R104 R103 R101");
}

TEST(PmidScan, TaggedTextNamesEachPmidLine) {
  const std::string longLine = "PMID- " + std::string(60, ' ') + "9\n";
  EXPECT_EQ(
      scanned("PMID- 1\r\nTI  - x\n      PMID- 8\n\nPMID-  2  \nPMID-6\nPMID  7\n" + longLine +
                  "PMIDS- 3\nPMID- 4",
              DataKind::kTaggedText),
      "R1 R2 R7 R4");
}

// A source that hands out `piece` bytes at a time, so that markup and text fall
// across the reader's blocks.
class Pieces final : public DosReader::Source {
 public:
  Pieces(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  long read(char* dst, std::size_t n) override {
    const std::size_t take = std::min({n, piece_, bytes_.size() - at_});
    std::memcpy(dst, bytes_.data() + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Markup that only looks like a PMID's, and a PMID written in odd ways: the
// scan finds what the translation reads, whole and a few bytes at a time.
TEST(PmidScan, MarkupThatOnlyLooksLikeAPmid) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!-- <PubmedArticle><MedlineCitation><PMID>7</PMID> -->\n"
      "<PubmedArticleSet><?pi <PMID>8</PMID>?>\n"
      "<PubmedArticle><MedlineCitation a='x>y' b=\"/>\"><![CDATA[<PMID>9</PMID>]]>"
      "<PMID Version='1' z='>'>2<!-- c -->1<![CDATA[3]]>&#x34;&#053;</PMID></MedlineCitation>"
      "</PubmedArticle>\n"
      "<PubmedArticle><MedlineCitation><PMID/><PMID>31</PMID></MedlineCitation></PubmedArticle>\n"
      "<PubmedArticle><MedlineCitation><Other><PMID>32</PMID></Other><PMID>33</PMID>"
      "</MedlineCitation></PubmedArticle>\n"
      "<PubmedArticle><MedlineCitation><PMID>3&amp;4</PMID></MedlineCitation></PubmedArticle>\n"
      // After the PMID, a comment that holds what looks like the record's end
      // and a deletion.
      "<PubmedArticle><MedlineCitation><PMID>50</PMID><!-- </PubmedArticle><DeleteCitation>"
      "<PMID>50</PMID></DeleteCitation> --></MedlineCitation></PubmedArticle>\n"
      "<DeleteCitation><PMID>40</PMID>\n<PMID>&#52;1</PMID></DeleteCitation>\n"
      "</PubmedArticleSet>\n";
  const std::string expected = "R21345 R33 R50 D40 D41";
  EXPECT_EQ(scanned(xml, DataKind::kPubmedXml), expected);
  for (const std::size_t piece : {1u, 2u, 7u}) {
    Pieces source(xml, piece);
    DosReader in(source);
    std::vector<PmidNaming> n;
    EXPECT_TRUE(scanPmids(in, DataKind::kPubmedXml, &n));
    EXPECT_EQ(namesOf(n), expected) << piece;
  }
  // The record PMIDs are those of the tagged text the translation reads.
  EXPECT_EQ(translatedPmids(xml), "R21345 R33 R50");
}

}  // namespace
}  // namespace kirolane
