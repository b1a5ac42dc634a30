// The XML reader held to libxml2: the same bytes read by both give the same
// events, or are refused by both; and the reader's own reports of a fault.
#include "records/xml_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_events.h"

namespace kirolane {
namespace {

using testing_support::kirolaneXml;
using testing_support::libxmlXml;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Documents both read alike, whole and in pieces of one, two and seven bytes.
TEST(XmlReader, ReadsAsLibxml2Does) {
  const std::vector<std::string> accepted = {
      "<a/>",
      kDecl + "<a>t</a>\n",
      "\xEF\xBB\xBF<a>bom</a>",
      "<?xml version='1.0'?><!DOCTYPE a PUBLIC \"-//X//DTD Y//EN\" 'http://x/y.dtd'><a/>",
      "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
      "<!DOCTYPE a><a/>",
      "<!-- c --><?pi data?><a><!-- in --><?p?>x<!---->y</a><!-- after --><?q?>\n",
      "<a b=\"1\" c='2' d=\"it's\" e='say \"x\"'/>",
      "<a  b = \"1\"\n\tc='x&amp;y&lt;&gt;&quot;&apos;'></a >",
      "<a>&lt;&gt;&amp;&quot;&apos;</a>",
      "<a>&#65;&#x42;&#x00e0;&#8364;&#x1F600;&#1114111;</a>",
      "<a b='&#x3b1;&#10;&#9;x'/>",
      "<a><![CDATA[<not> & markup]]]]><![CDATA[>]]></a>",
      "<a>one\r\ntwo\rthree\n</a>",
      "<a b='x\r\ny\tz\nw'/>",
      "<mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\"><mml:mi>x</mml:mi></mml:math>",
      "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xEF\xBF\xBD</a>",
      "<a><b><c>deep</c></b><b/>tail</a>",
      "<_x.y-z:w>v</_x.y-z:w>",
      "<a>]] ] ]></a>",
      "<a>\n  <b>x</b>\n  <c>y</c>\n</a>\n\n",
      "<PubmedArticleSet><PubmedArticle><MedlineCitation><PMID Version=\"1\">1</PMID>"
      "</MedlineCitation></PubmedArticle></PubmedArticleSet>",
  };
  for (const std::string& doc : accepted) {
    const auto lx = libxmlXml(doc);
    ASSERT_TRUE(lx.accepted) << doc;
    for (const std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      const auto k = kirolaneXml(doc, block);
      EXPECT_TRUE(k.accepted) << doc << "\n" << k.fault << " at " << k.line << ":" << k.column;
      EXPECT_EQ(k.events, lx.events) << doc << " in blocks of " << block;
    }
  }
}

// Documents both refuse, each with the program's report and where it points.
TEST(XmlReader, RefusesWhatLibxml2RefusesAndSaysWhere) {
  struct Case {
    std::string doc;
    std::string fault;
    long long line;
    long long column;
  };
  const Case cases[] = {
      {"<a><b></a>", "an end tag that does not match its start", 1, 7},
      {"<a>\n<b>\n</c></a>", "an end tag that does not match its start", 3, 1},
      {"<a>", "the document is cut short", 1, 4},
      {"<a><b>text", "the document is cut short", 1, 11},
      {"<a b='1", "the document is cut short", 1, 1},
      {"<a><!-- no end", "the document is cut short", 1, 4},
      {"<a>&nbsp;</a>", "an undefined entity", 1, 4},
      {"<a>&amp</a>", "an undefined entity", 1, 4},
      {"<a>&#xD800;</a>", "a bad character reference", 1, 4},
      {"<a>&#0;</a>", "a bad character reference", 1, 4},
      {"<a>&#x110000;</a>", "a bad character reference", 1, 4},
      {"<a>&#12a;</a>", "a bad character reference", 1, 4},
      {"<a>\xC3</a>", "bytes that are not UTF-8", 1, 4},
      {"<a>\xC0\xAF</a>", "bytes that are not UTF-8", 1, 4},
      {"<a>\xED\xA0\x80</a>", "bytes that are not UTF-8", 1, 4},
      {"<a>x\x01y</a>", "a character XML does not allow", 1, 5},
      {"<a>\xEF\xBF\xBE</a>", "a character XML does not allow", 1, 4},
      {"<a/>\n\x1a<b/>", "a character XML does not allow", 2, 1},
      {"<a>x\x1ay</a>", "a character XML does not allow", 1, 5},
      {"<a b='1' b='2'/>", "an attribute given twice", 1, 10},
      {"<a b=1/>", "a malformed tag", 1, 6},
      {"<a b='<'/>", "a malformed tag", 1, 7},
      {"<a b='1'c='2'/>", "a malformed tag", 1, 9},
      {"<a/><b/>", "markup out of place", 1, 5},
      {"<a/>text", "text outside the root element", 1, 5},
      {"text<a/>", "text outside the root element", 1, 1},
      {"<a>]]></a>", "markup out of place", 1, 4},
      {"<a><!DOCTYPE a></a>", "markup out of place", 1, 4},
      {"<![CDATA[x]]><a/>", "markup out of place", 1, 1},
      {"<a><?xml version='1.0'?></a>", "markup out of place", 1, 4},
      {" <?xml version='1.0'?><a/>", "markup out of place", 1, 2},
      {"<a><!-- a -- b --></a>", "a malformed comment", 1, 11},
      {"<1a/>", "a name expected", 1, 2},
      {"<a></ a>", "a name expected", 1, 6},
      {"", "no root element", 1, 1},
      {"<!-- only -->", "no root element", 1, 14},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(libxmlXml(c.doc).accepted) << c.doc;
    const auto k = kirolaneXml(c.doc);
    EXPECT_FALSE(k.accepted) << c.doc;
    EXPECT_EQ(k.fault, "ill-formed XML (" + c.fault + ") in") << c.doc;
    EXPECT_EQ(k.line, c.line) << c.doc;
    EXPECT_EQ(k.column, c.column) << c.doc;
    // The same wherever the blocks end.
    EXPECT_EQ(kirolaneXml(c.doc, 1).fault, k.fault) << c.doc;
  }
}

// Where the two differ, on purpose: what libxml2 reads and the program refuses.
TEST(XmlReader, RefusesInternalSubsetsDtdEntitiesAndOtherEncodings) {
  struct Case {
    std::string doc;
    std::string fault;
  };
  const Case cases[] = {
      // An internal subset may define entities and defaults, which a reader of
      // PubMed's files need not know: refused, plainly.
      {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
       "ill-formed XML (an internal DTD subset, which is not read) in"},
      {"<!DOCTYPE a [ ]><a/>", "ill-formed XML (an internal DTD subset, which is not read) in"},
      // An entity a DTD would define: with an external DTD named, which is never
      // read, libxml2 lets it pass (empty); the program cannot know its text.
      {"<!DOCTYPE a SYSTEM 'a.dtd'><a>&ent;</a>", "ill-formed XML (an undefined entity) in"},
      // PubMed writes UTF-8 only.
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
       "XML in an encoding other than UTF-8 in"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(libxmlXml(c.doc).accepted) << c.doc;
    const auto k = kirolaneXml(c.doc);
    EXPECT_FALSE(k.accepted) << c.doc;
    EXPECT_EQ(k.fault, c.fault) << c.doc;
  }
}

// A record far larger than a block, and a text longer than the buffer: read
// whole, in any pieces.
TEST(XmlReader, ReadsRecordsOfAnySize) {
  std::string doc = "<PubmedArticleSet><PubmedArticle><AuthorList>";
  for (int i = 0; i < 3000; ++i) {
    doc += "<Author><LastName>Name&#233;" + std::to_string(i) +
           "</LastName><AffiliationInfo><Affiliation>An institute, a city, a country &amp; "
           "more</Affiliation></AffiliationInfo></Author>";
  }
  doc += "</AuthorList><AbstractText>" + std::string(300000, 'x') + "</AbstractText>";
  doc += "</PubmedArticle></PubmedArticleSet>";
  const auto lx = libxmlXml(doc);
  ASSERT_TRUE(lx.accepted);
  const auto k = kirolaneXml(doc);
  ASSERT_TRUE(k.accepted) << k.fault;
  EXPECT_EQ(k.events, lx.events);
  EXPECT_EQ(kirolaneXml(doc, 4093).events, lx.events);
}

}  // namespace
}  // namespace kirolane

#include <fstream>
#include <sstream>

#include "gzip_test_data.h"
#include "records/pubmed_xml.h"

namespace kirolane {
namespace {

// The tagged text's reader counts the bytes of the XML under it, compressed ones
// for gzip data: the progress line's share of the input's size.
TEST(PubmedXmlSource, CountsTheBytesOfTheXmlItReads) {
  std::ifstream f(std::string(KIROLANE_TEST_DATA) + "/xml/paired_article.xml", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string xml = ss.str();
  const std::string gz = testing_support::gzipMember(xml);
  for (const std::string* bytes : {&xml, &gz}) {
    DosReader raw{std::string_view(*bytes)};
    raw.inflateGzip();
    PubmedXmlSource source(raw);
    DosReader tagged(source);
    std::string text;
    std::string_view line;
    while (tagged.readLine(DosReader::kMaxLimit, &line)) text.append(line);
    EXPECT_TRUE(text.starts_with("PMID- 39000001\nOWN - NLM\n")) << text.substr(0, 40);
    EXPECT_EQ(tagged.bytesRead(), bytes->size());
    EXPECT_LT(text.size(), xml.size());
  }
}

}  // namespace
}  // namespace kirolane
