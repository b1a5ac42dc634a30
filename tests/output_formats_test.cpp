// The outputs other than the comma-delimited one: the JSON and tsv escapes at
// their edges, and whole translations into tsv and JSON Lines (items found where
// they ended, per-author entries, list and string columns, notice 10).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/reports.h"
#include "output/format_writer.h"
#include "output/text_escapes.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/ref_array.h"
#include "run/translator.h"
#include "unit_support.h"

namespace kirolane {
namespace {

// With `readable` past the text's end, bytes after it may be looked at (and must
// not change what is written).
std::string json(std::string_view text, bool* replaced, std::size_t readable) {
  std::string sink;
  DosWriter out(&sink);
  *replaced = putJsonText(out, text, readable);
  out.close();
  return sink;
}

std::string json(std::string_view text, bool* replaced) {
  std::string sink;
  DosWriter out(&sink);
  *replaced = putJsonText(out, text, text.size());
  out.close();
  return sink;
}

std::string tsv(std::string_view text) {
  std::string sink;
  DosWriter out(&sink);
  putTsvText(out, text, text.size());
  out.close();
  return sink;
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonText, EscapesAndRepairsAtTheEdges) {
  const struct {
    const char* name;
    std::string in;
    std::string want;
    bool replaced;
  } cases[] = {
      {"plain ASCII", "Smith J", "Smith J", false},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", false},
      {"named control escapes", "\n\t\r\b\f", "\\n\\t\\r\\b\\f", false},
      {"NUL", std::string("a\0b", 3), "a\\u0000b", false},
      {"0x01 and 0x1F", "\x01\x1f", "\\u0001\\u001f", false},
      {"0x7F stays", "\x7f", "\x7f", false},
      {"a line feed in a line of quotes", "\"\n\"", "\\\"\\n\\\"", false},
      {"U+0080, the first two-byte", "\xC2\x80", "\xC2\x80", false},
      {"U+07FF, the last two-byte", "\xDF\xBF", "\xDF\xBF", false},
      {"U+0800, the first three-byte", "\xE0\xA0\x80", "\xE0\xA0\x80", false},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF", false},
      {"U+E000, above the surrogates", "\xEE\x80\x80", "\xEE\x80\x80", false},
      {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBF", false},
      {"U+10000, the first four-byte", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80", false},
      {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", false},
      {"curly quotes of a PMC record", "\xE2\x80\x9Cx\xE2\x80\x9D", "\xE2\x80\x9Cx\xE2\x80\x9D",
       false},
      {"Latin-1 e acute", "Caf\xE9", "Caf" + kFffd, true},
      {"Latin-1 between ASCII", "G\xFCnther", "G" + kFffd + "nther", true},
      {"overlong NUL C0 80: two pieces", "\xC0\x80", kFffd + kFffd, true},
      {"overlong C1 BF", "\xC1\xBF", kFffd + kFffd, true},
      {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF", kFffd + kFffd + kFffd, true},
      {"overlong four-byte F0 8F BF BF", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd, true},
      {"surrogate U+D800", "\xED\xA0\x80", kFffd + kFffd + kFffd, true},
      {"surrogate U+DFFF", "\xED\xBF\xBF", kFffd + kFffd + kFffd, true},
      {"past U+10FFFF: F4 90 80 80", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, true},
      {"lead byte F5", "\xF5\x80\x80\x80", kFffd + kFffd + kFffd + kFffd, true},
      {"byte FF", "\xFF", kFffd, true},
      {"stray continuation byte", "a\x80z", "a" + kFffd + "z", true},
      {"two-byte cut at the end", "x\xC3", "x" + kFffd, true},
      {"three-byte cut after two: one piece", "x\xE2\x82", "x" + kFffd, true},
      {"four-byte cut after three: one piece", "\xF0\x9F\x98", kFffd, true},
      {"three-byte broken by ASCII", "\xE2\x82z", kFffd + "z", true},
      {"four-byte broken by a quote", "\xF0\x9F\"", kFffd + "\\\"", true},
      {"a well-formed one after a piece", "\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC", true},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    bool replaced = !c.replaced;
    EXPECT_EQ(json(c.in, &replaced), c.want) << c.name;
    EXPECT_EQ(replaced, c.replaced) << c.name;
  }
}

// The scan for bytes that need a look goes 16 at a time: a quote, a control byte
// or a piece of UTF-8 is found at every offset of a long text, also in its last
// few bytes, and each one alone changes only itself.
TEST(JsonText, FindsWhatNeedsEscapingAtEveryOffset) {
  const struct {
    std::string_view byte;
    std::string_view want;
    bool replaced;
  } marks[] = {
      {"\"", "\\\"", false},          {"\\", "\\\\", false},
      {"\x1f", "\\u001f", false},     {"\xC3\xA9", "\xC3\xA9", false},
      {"\xE9", "\xEF\xBF\xBD", true}, {"\xE2\x80", "\xEF\xBF\xBD", true},
  };
  for (const auto& m : marks) {
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string head(at, 'a');
      const std::string tail(40 - at, 'z');
      bool replaced = !m.replaced;
      EXPECT_EQ(json(head + std::string(m.byte) + tail, &replaced),
                head + std::string(m.want) + tail)
          << "mark " << m.want << " at " << at;
      EXPECT_EQ(replaced, m.replaced) << "mark " << m.want << " at " << at;
      // Bytes that need escaping right after the text, in the same buffer.
      const std::string text = head + std::string(m.byte) + tail;
      const std::string buffer = text + std::string(80, '"') + "\x01\xff";
      EXPECT_EQ(json(std::string_view(buffer).substr(0, text.size()), &replaced, buffer.size()),
                head + std::string(m.want) + tail)
          << "mark " << m.want << " at " << at << ", more bytes readable";
      EXPECT_EQ(replaced, m.replaced) << "mark " << m.want << " at " << at;
    }
  }
  // Short texts with such bytes after them, each length up to a vector's.
  for (std::size_t n = 0; n <= 17; ++n) {
    const std::string buffer = std::string(n, 'a') + std::string(40, '\\');
    bool replaced = true;
    EXPECT_EQ(json(std::string_view(buffer).substr(0, n), &replaced, buffer.size()),
              std::string(n, 'a'))
        << n;
    EXPECT_FALSE(replaced) << n;
  }
}

TEST(TsvText, EscapesTabsLineEndsAndBackslashes) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain, with \"quotes\"; and commas", "plain, with \"quotes\"; and commas"},
      {"a\tb", "a\\tb"},
      {"CR LF\r\n", "CR LF\\r\\n"},
      {"\\", "\\\\"},
      {"\\t is no tab", "\\\\t is no tab"},
      {"\t\t", "\\t\\t"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tsv(c.in), c.want) << c.in;
}

struct Outcome {
  std::string out;
  Translated t;
};

Outcome translated(const IdTable& table, const std::string& input, OutputFormat format,
                   bool header = false) {
  DosReader in{std::string_view(input)};
  Outcome r;
  DosWriter out(&r.out);
  TranslateOptions options;
  options.settings.format = format;
  options.settings.header = header;
  r.t = translateReader(table, in, out, options);
  out.close();
  return r;
}

// A PubMed record with what the JSON lines must keep apart: a wrapped MeSH
// heading, an affiliation that holds the column's separator, an author with two
// affiliations and one with none, a quote, an empty list and a DOI among the IDs.
const char kPubmedRecord[] =
    "PMID- 1\n"
    "TI  - A \"quoted\" title\n"
    "      wrapped.\n"
    "FAU - Lee, Ann\n"
    "AU  - Lee A\n"
    "AD  - Dept A | Unit B, Oslo.\n"
    "AD  - Second place.\n"
    "FAU - Roe, Bo\n"
    "AU  - Roe B\n"
    "FAU - Poe, Cy\n"
    "AU  - Poe C\n"
    "AD  - Third.\n"
    "AID - 10.1/x [doi]\n"
    "AID - S1 [pii]\n"
    "MH  - Ultrasound Ablation/adverse\n"
    "      effects/*methods\n"
    "MH  - Humans\n"
    "LA  - eng\n"
    "\n";

TEST(JsonLines, PubmedRecordKeepsItemsApart) {
  const Outcome r = translated(unit::builtin("pubmed"), kPubmedRecord, OutputFormat::kJsonl);
  EXPECT_EQ(r.t.status, 0);
  EXPECT_EQ(r.t.count, 1);
  EXPECT_EQ(
      r.out,
      "{\"pmid\":\"1\",\"title\":\"A \\\"quoted\\\" title wrapped.\",\"abstract\":\"\","
      "\"authors_full\":[\"Lee, Ann\",\"Roe, Bo\",\"Poe, Cy\"],"
      "\"authors\":[\"Lee A\",\"Roe B\",\"Poe C\"],"
      "\"affiliations\":[\"Dept A | Unit B, Oslo.\",\"Second place.\",\"Third.\"],"
      "\"publication_date\":\"\",\"journal_abbrev\":\"\",\"journal\":\"\",\"volume\":\"\","
      "\"issue\":\"\",\"pages\":\"\",\"location_ids\":[],"
      "\"article_ids\":[\"10.1/x [doi]\",\"S1 [pii]\"],"
      "\"mesh_terms\":[\"Ultrasound Ablation/adverse effects/*methods\",\"Humans\"],"
      "\"keywords\":[],\"publication_types\":[],\"language\":[\"eng\"],\"source\":\"\","
      "\"doi\":\"10.1/x\",\"issn_linking\":\"\","
      "\"author_affiliations\":[[\"Dept A | Unit B, Oslo.\",\"Second place.\"],[],[\"Third.\"]],"
      "\"pmc\":\"\",\"group_authors\":[],\"author_orcids\":[[],[],[]],\"grants\":[],"
      "\"date_electronic\":\"\",\"date_entrez\":\"\",\"issn_print\":\"\","
      "\"issn_electronic\":\"\",\"conflict_of_interest\":\"\",\"retractions\":[],"
      "\"errata\":[],\"comments\":[],\"year\":\"\"}"
      "\n");
}

// Records before about 2002 name their authors by AU lines only: there the
// affiliations go by author along the AU lines, one entry per AU line (an AD line
// before the first to the first), in every format; the next references start
// afresh, and one with FAU lines goes by them.
TEST(Formats, AffiliationsGoByAuLinesWithoutFau) {
  const std::string input =
      "PMID- 1\n"
      "AD  - Whole paper, Oslo.\n"
      "AU  - Lee A\n"
      "AU  - Roe B\n"
      "AD  - Dept B | Unit B\n"
      "AD  - Lab B\n"
      "AU  - Poe C\n"
      "\n"
      "PMID- 2\n"
      "AU  - Kim D\n"
      "AD  - Dept D\n"
      "\n"
      "PMID- 3\n"
      "AU  - Early E\n"
      "AD  - Dept E\n"
      "FAU - Fry, F\n"
      "AU  - Fry F\n"
      "FAU - Gee, G\n"
      "AD  - Dept G\n"
      "\n";
  const IdTable table = unit::builtin("pubmed");
  const Outcome csv = translated(table, input, OutputFormat::kCsv);
  EXPECT_EQ(csv.t.status, 0);
  const std::vector<std::string> want = {"Whole paper, Oslo. || Dept B | Unit B | Lab B || ",
                                         "Dept D", "Dept E || Dept G"};
  std::istringstream lines(csv.out);
  std::string line;
  for (const std::string& w : want) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find(",\"" + w + "\","), std::string::npos) << line;
  }
  const Outcome tsv = translated(table, input, OutputFormat::kTsv);
  std::istringstream tsvLines(tsv.out);
  for (const std::string& w : want) {
    ASSERT_TRUE(std::getline(tsvLines, line));
    EXPECT_NE(line.find("\t" + w + "\t"), std::string::npos) << line;
  }
  const Outcome json = translated(table, input, OutputFormat::kJsonl);
  EXPECT_EQ(json.t.status, 0);
  const std::vector<std::string> wantJson = {
      "\"author_affiliations\":[[\"Whole paper, Oslo.\"],[\"Dept B | Unit B\",\"Lab B\"],[]],",
      "\"author_affiliations\":[[\"Dept D\"]],",
      "\"author_affiliations\":[[\"Dept E\"],[\"Dept G\"]],"};
  std::istringstream jsonLines(json.out);
  for (const std::string& w : wantJson) {
    ASSERT_TRUE(std::getline(jsonLines, line));
    EXPECT_NE(line.find(w), std::string::npos) << line;
  }
}

// An old table: a continuation line carries on its tag line's item, joined with a
// blank (the CSV has the separator there); a string column is the CSV value; a
// double quote stays one (the CSV makes it an apostrophe).
TEST(JsonLines, OldTableItemsAreTagLinesWithTheirContinuations) {
  const std::string input =
      "UI  - 7\n"
      "AU  - Smith J\n"
      "AU  - O\"Neil K\n"
      "TI  - First line\n"
      "      second line\n"
      "MH  - Liver Cirrhosis, Biliary/*IMMUNOLOGY ; Mitochondria,\n"
      "      Liver/IMMUNOLOGY\n"
      "MH  - Humans\n"
      "\n";
  const IdTable table = unit::builtin("medline");
  const Outcome r = translated(table, input, OutputFormat::kJsonl);
  EXPECT_EQ(r.t.status, 0);
  EXPECT_EQ(r.out,
            "{\"UI\":\"7\",\"AU\":[\"Smith J\",\"O\\\"Neil K\"],"
            "\"TI\":\"First line second line\",\"RF\":\"\",\"CM\":\"\",\"AD\":\"\",\"AB\":\"\","
            "\"MH\":[\"Liver Cirrhosis, Biliary/*IMMUNOLOGY ; Mitochondria, Liver/IMMUNOLOGY\","
            "\"Humans\"],\"PT\":[],\"LA\":\"\",\"SO\":\"\"}\n");
  const Outcome csv = translated(table, input, OutputFormat::kCsv);
  EXPECT_NE(csv.out.find("\"Smith J, O'Neil K\""), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("IMMUNOLOGY ; Mitochondria,; Liver"), std::string::npos) << csv.out;
}

// A configuration file: a column is a list when its separator is other than a
// single blank (a line feed, "; "), one item per tag line even where the text
// holds the separator; X@Y gives one list per Y line, X lines before the first
// going to the first.
TEST(JsonLines, ConfigurationColumnsAreListsByTheirSeparator) {
  const IdTable table =
      unit::tableOf("ID\nID\nAU \"; \" names\nKW \nTI\nAD@AU \" || \" by_author\nXX[q] \"; \"\n");
  const std::string input =
      "ID  - 1\n"
      "AD  - Early\n"
      "AU  - A; B\n"
      "AD  - One\n"
      "AD  - Two\n"
      "AU  - C\n"
      "KW  - k1\n"
      "KW  - k2\n"
      "TI  - t\n"
      "XX  - v [q]\n"
      "XX  - w [r]\n"
      "\n"
      "ID  - 2\n"
      "\n";
  const Outcome r = translated(table, input, OutputFormat::kJsonl);
  EXPECT_EQ(r.t.status, 0);
  EXPECT_EQ(r.out,
            "{\"ID\":\"1\",\"names\":[\"A; B\",\"C\"],\"KW\":[\"k1\",\"k2\"],\"TI\":\"t\","
            "\"by_author\":[[\"Early\",\"One\",\"Two\"],[]],\"XX[q]\":[\"v\"]}\n"
            "{\"ID\":\"2\",\"names\":[],\"KW\":[],\"TI\":\"\",\"by_author\":[],\"XX[q]\":[]}\n");
}

// Short values go out by a quicker path that looks at 32 bytes at once: a quote
// or a control byte at the last byte of a value of every length around it is
// still escaped.
TEST(JsonLines, ShortValuesAreEscapedToTheirLastByte) {
  const IdTable table = unit::tableOf("UI\nUI\nTI\n");
  for (std::size_t n = 1; n <= 40; ++n) {
    for (const auto& [last, escaped] : {std::pair{"\"", "\\\""}, std::pair{"\t", "\\t"}}) {
      const std::string head(n - 1, 'x');
      const Outcome r = translated(table, "UI  - 1\nTI  - " + head + last + "\n", OutputFormat::kJsonl);
      EXPECT_EQ(r.out, "{\"UI\":\"1\",\"TI\":\"" + head + escaped + "\"}\n") << n;
    }
  }
}

// A key is the column's name as the header row (-H) writes it: a double quote in
// an ID an apostrophe unless quotes are kept (--keep-quotes, a PubMed table),
// though the values keep theirs. A per-author column whose ID repeats an earlier
// one's stays empty, as a repeated plain ID does, and is still an array.
TEST(JsonLines, KeysTakeQuotesAsTheHeaderAndARepeatedPerAuthorColumnIsAnArray) {
  struct Case {
    const char* cfg;
    bool keepQuotes;
    const char* wantHeader;  // the CSV header row
    const char* wantJson;
  };
  const Case cases[] = {
      {"UI\nUI\nAU\",\nAD@AU\nAD@AU\n", false, "\"UI\",\"AU',\",\"AD@AU\",\"AD@AU\"\r\n",
       "{\"UI\":\"1\",\"AU',\":\"\",\"AD@AU\":[[\"a \\\"b\\\"\"]],\"AD@AU\":[]}\n"},
      {"UI\nUI\nAU\",\nAD@AU\nAD@AU\n", true, "\"UI\",\"AU\"\",\",\"AD@AU\",\"AD@AU\"\r\n",
       "{\"UI\":\"1\",\"AU\\\",\":\"\",\"AD@AU\":[[\"a \\\"b\\\"\"]],\"AD@AU\":[]}\n"},
      {"PMID\nPMID\nAU\",\nAD@AU\nAD@AU\n", false,
       "\"PMID\",\"AU\"\",\",\"AD@AU\",\"AD@AU\"\r\n",
       "{\"PMID\":\"1\",\"AU\\\",\":\"\",\"AD@AU\":[[\"a \\\"b\\\"\"]],\"AD@AU\":[]}\n"},
  };
  for (const Case& c : cases) {
    const IdTable table = unit::tableOf(c.cfg);
    const std::string input = std::string(table.refId) + (table.pubmed ? "- 1\n" : "  - 1\n") +
                              "AU  - A\nAD  - a \"b\"\n";
    std::string csv;
    std::string json;
    for (const OutputFormat f : {OutputFormat::kCsv, OutputFormat::kJsonl}) {
      DosReader in{std::string_view(input)};
      std::string* to = f == OutputFormat::kCsv ? &csv : &json;
      DosWriter out(to);
      TranslateOptions options;
      options.settings.format = f;
      options.settings.header = f == OutputFormat::kCsv;
      options.settings.keepQuotes = c.keepQuotes;
      EXPECT_EQ(translateReader(table, in, out, options).status, 0) << c.cfg;
      out.close();
    }
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), c.wantHeader) << c.cfg << c.keepQuotes;
    EXPECT_EQ(json, c.wantJson) << c.cfg << c.keepQuotes;
  }
}

TEST(JsonLines, BytesNotInUtf8RaiseNoticeTenOnceAndStatusZero) {
  const IdTable table = unit::builtin("medline");
  const std::string latin1 = "UI  - 1\nTI  - Caf\xE9\nAU  - G\xFCnther\nUI  - 2\nTI  - \xE9t\xE9\n";
  const Outcome bad = translated(table, latin1, OutputFormat::kJsonl);
  EXPECT_EQ(bad.t.status, 0);
  EXPECT_EQ(bad.t.count, 2);
  EXPECT_TRUE(bad.t.notices.raised[kNoticeNotUtf8]);
  EXPECT_EQ(bad.t.notices.message[kNoticeNotUtf8], kNotUtf8Text);
  EXPECT_NE(bad.out.find("\"Caf\xEF\xBF\xBD\""), std::string::npos) << bad.out;
  // UTF-8 input, and the same Latin-1 input in the other formats, which copy bytes.
  const Outcome good = translated(table, "UI  - 1\nTI  - Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D\n",
                                  OutputFormat::kJsonl);
  EXPECT_FALSE(good.t.notices.raised[kNoticeNotUtf8]);
  EXPECT_FALSE(good.t.notices.any);
  for (const OutputFormat f : {OutputFormat::kCsv, OutputFormat::kTsv}) {
    const Outcome other = translated(table, latin1, f);
    EXPECT_FALSE(other.t.notices.raised[kNoticeNotUtf8]);
    EXPECT_NE(other.out.find("Caf\xE9"), std::string::npos);
  }
}

// tsv: the CSV values without quotes (the same quote rule), tabs between, LF line
// ends, the header the column names; a separator's line feed is escaped.
TEST(Tsv, ValuesAreTheCsvValuesEscaped) {
  const IdTable table = unit::tableOf("UI\nUI\nAU \nTI\n");
  const std::string input = "UI  - 1\nAU  - A\\B\nAU  - C\tD\nTI  - \"q\" x\n";
  const Outcome r = translated(table, input, OutputFormat::kTsv, true);
  EXPECT_EQ(r.t.status, 0);
  EXPECT_EQ(r.out, "UI\tAU\tTI\n1\tA\\\\B\\nC\\tD\t'q' x\n");
  const Outcome pubmed =
      translated(unit::builtin("pubmed"), "PMID- 9\nTI  - \"q\"\n", OutputFormat::kTsv);
  EXPECT_EQ(pubmed.out.substr(0, 7), "9\t\"q\"\t\t");
}

// The limits and fatal errors are those of the CSV: a field of an old table that
// outgrows its size ends the run with status 30 in every format.
TEST(Formats, FieldLimitEndsEveryFormatAsTheCsv) {
  std::string input = "UI  - 1\n";
  for (int i = 0; i < 200; ++i) input += "AB  - " + std::string(60, 'x') + "\n";
  const IdTable table = unit::builtin("medline");
  const Outcome csv = translated(table, input, OutputFormat::kCsv);
  ASSERT_EQ(csv.t.status, kExitFieldTooBig);
  for (const OutputFormat f : {OutputFormat::kTsv, OutputFormat::kJsonl}) {
    const Outcome r = translated(table, input, f);
    EXPECT_EQ(r.t.status, kExitFieldTooBig);
    EXPECT_EQ(r.t.count, csv.t.count);
    EXPECT_EQ(r.out, "");
  }
}


// ---- RIS ----

// A PubMed reference with what a RIS record must get right: full and short
// author names and a group, a page range written short, a DOI and an ISSN that
// two columns give, links of both kinds, a quote, affiliations twice over.
const std::string kRisRecord =
    "PMID- 7\n"
    "IS  - 1111-2222 (Print)\n"
    "IS  - 3333-4444 (Electronic)\n"
    "IS  - 1111-2222 (Linking)\n"
    "VI  - 12\n"
    "IP  - 3\n"
    "DP  - 2019 Mar 5\n"
    "TI  - A \"quoted\" title\n"
    "      wrapped.\n"
    "PG  - 101-9; discussion 110\n"
    "LID - 10.1/x [doi]\n"
    "AB  - An abstract.\n"
    "FAU - Lee, Ann\n"
    "AU  - Lee A\n"
    "AD  - Dept A.\n"
    "FAU - Roe, Bo\n"
    "AU  - Roe B\n"
    "CN  - Trial Group\n"
    "LA  - eng\n"
    "PT  - Journal Article\n"
    "TA  - Ex J\n"
    "JT  - Example journal\n"
    "MH  - Humans\n"
    "OT  - iron\n"
    "RIN - Ex J. 2020;1:2. PMID: 9\n"
    "EFR - Ex J. 2018;1:1. PMID: 5\n"
    "CIN - Ex J. 2019;1:3. PMID: 8\n"
    "AID - 10.1/x [doi]\n"
    "AID - S1 [pii]\n"
    "SO  - Ex J. 2019 Mar 5;12(3):101-9.\n";

TEST(Ris, PubmedReferenceIsOneRecordOfItsTags) {
  const Outcome r = translated(unit::builtin("pubmed"), kRisRecord, OutputFormat::kRis);
  EXPECT_EQ(r.t.status, 0);
  EXPECT_EQ(r.t.count, 1);
  EXPECT_EQ(r.out,
            "TY  - JOUR\r\n"
            "AU  - Lee, Ann\r\n"
            "AU  - Roe, Bo\r\n"
            "AU  - Trial Group\r\n"
            "TI  - A \"quoted\" title wrapped.\r\n"
            "T2  - Example journal\r\n"
            "JF  - Example journal\r\n"
            "J2  - Ex J\r\n"
            "PY  - 2019\r\n"
            "DA  - 2019/03/05/\r\n"
            "VL  - 12\r\n"
            "IS  - 3\r\n"
            "SP  - 101\r\n"
            "EP  - 109\r\n"
            "SN  - 1111-2222\r\n"
            "SN  - 3333-4444\r\n"
            "DO  - 10.1/x\r\n"
            "AB  - An abstract.\r\n"
            "KW  - Humans\r\n"
            "KW  - iron\r\n"
            "AD  - Dept A.\r\n"
            "LA  - eng\r\n"
            "AN  - 7\r\n"
            "UR  - https://pubmed.ncbi.nlm.nih.gov/7/\r\n"
            "DB  - PubMed\r\n"
            "N1  - Retraction in: Ex J. 2020;1:2. PMID: 9\r\n"
            "N1  - Erratum for: Ex J. 2018;1:1. PMID: 5\r\n"
            "ER  - \r\n"
            "\r\n");
}

// The lines of `ris` (one record, CR LF ended) with the tag `tag`, values only.
std::vector<std::string> risValues(const std::string& ris, const std::string& tag) {
  std::vector<std::string> values;
  std::size_t at = 0;
  for (std::size_t end; (end = ris.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = ris.substr(at, end - at);
    if (line.starts_with(tag + "  - ")) values.push_back(line.substr(tag.size() + 4));
  }
  return values;
}

TEST(Ris, TagsThatNeedARule) {
  using V = std::vector<std::string>;
  const struct {
    const char* what;
    std::string input;  // after "PMID- 1\n"
    const char* tag;
    V want;
  } cases[] = {
      {"authors by AU where no FAU", "AU  - Lee A\nAU  - Roe B\n", "AU", V{"Lee A", "Roe B"}},
      {"no FAU author: AU, then the group", "CN  - Group\nAU  - Lee A\n", "AU",
       V{"Lee A", "Group"}},
      {"a journal article by default", "PT  - Letter\n", "TY", V{"JOUR"}},
      {"a book chapter", "PT  - Book\nPT  - Book Chapter\n", "TY", V{"CHAP"}},
      {"a book", "PT  - Book\n", "TY", V{"BOOK"}},
      {"a season", "DP  - 2020 Winter\n", "DA", V{"2020///Winter"}},
      {"a year alone", "DP  - 2021\n", "DA", V{"2021///"}},
      {"two months", "DP  - 2019 Mar-Apr\n", "DA", V{"2019///Mar-Apr"}},
      {"a day of one digit", "DP  - 2018 Dec 1\n", "DA", V{"2018/12/01/"}},
      {"no year first: no PY", "DP  - Spring 2020\n", "PY", V{}},
      {"no year first: no DA", "DP  - Spring 2020\n", "DA", V{}},
      {"an article number", "PG  - e123\n", "SP", V{"e123"}},
      {"an article number has no end", "PG  - e123\n", "EP", V{}},
      {"pages with letters are not made whole", "PG  - S10-5\n", "EP", V{"5"}},
      {"an end page written short", "PG  - 1234-56\n", "EP", V{"1256"}},
      {"an end page written whole", "PG  - 98-102\n", "EP", V{"102"}},
      {"an ISSN of each kind, once each", "IS  - 1-2 (Print)\nIS  - 1-2 (Linking)\n", "SN",
       V{"1-2"}},
      {"a DOI from the article IDs only where marked", "AID - S1 [pii]\nAID - 10.2/y [doi]\n",
       "DO", V{"10.2/y"}},
      {"two DOIs, one line each", "AID - 10.1/a [doi]\nAID - 10.1/b [doi]\n", "DO",
       V{"10.1/a", "10.1/b"}},
      {"the PMCID", "PMC - PMC123\n", "C2", V{"PMC123"}},
      {"a control character inside a text is a blank", "TI  - a\x1f" "b\n", "TI", V{"a b"}},
      {"a tab inside a text is a blank", "TI  - a\tb\n", "TI", V{"a b"}},
      {"comments have no place", "CIN - x\nCON - y\n", "N1", V{}},
      {"a retraction of another paper", "ROF - Old. PMID: 2\n", "N1",
       V{"Retraction of: Old. PMID: 2"}},
      {"an erratum", "EIN - Fix. PMID: 3\n", "N1", V{"Erratum in: Fix. PMID: 3"}},
  };
  const IdTable table = unit::builtin("pubmed");
  for (const auto& c : cases) {
    const Outcome r = translated(table, "PMID- 1\n" + c.input, OutputFormat::kRis);
    EXPECT_EQ(risValues(r.out, c.tag), c.want) << c.what;
    EXPECT_EQ(r.out.find('\n'), r.out.find("\r\n") + 1) << c.what;
    EXPECT_TRUE(r.out.ends_with("ER  - \r\n\r\n")) << c.what;
  }
}

TEST(Ris, ConfigurationTableColumnsGoByTheirTags) {
  // An old table: UI as AN, no address, DB MEDLINE; a column without a RIS tag is
  // left out; a continuation line carries on its item; a plain RIN column and an
  // A+B one give notes.
  const IdTable old = unit::tableOf("UI\nUI\nAU \", \"\nSO\nTI\nRIN\n");
  const Outcome r = translated(
      old, "UI  - 5\nAU  - Lee A\n      jr\nAU  - Roe B\nSO  - Src\nTI  - T\nRIN - R. PMID: 2\n",
      OutputFormat::kRis);
  EXPECT_EQ(r.out,
            "TY  - JOUR\r\nAU  - Lee A jr\r\nAU  - Roe B\r\nTI  - T\r\nAN  - 5\r\n"
            "DB  - MEDLINE\r\nN1  - Retraction in: R. PMID: 2\r\nER  - \r\n\r\n");
  const IdTable joined = unit::tableOf("PMID\nEIN+RIN \" | \"\nPMID\n");
  const Outcome j =
      translated(joined, "PMID- 3\nRIN - R. PMID: 2\nEIN - E. PMID: 4\n", OutputFormat::kRis);
  EXPECT_EQ(risValues(j.out, "N1"), (std::vector<std::string>{"Retraction in: R. PMID: 2",
                                                               "Erratum in: E. PMID: 4"}));
  EXPECT_EQ(risValues(j.out, "AN"), std::vector<std::string>{"3"});
}

TEST(Ris, BytesNotInUtf8AreReplacedWithANotice) {
  const Outcome bad =
      translated(unit::builtin("pubmed"), "PMID- 1\nTI  - caf\xE9 au lait\n", OutputFormat::kRis);
  EXPECT_EQ(risValues(bad.out, "TI"), std::vector<std::string>{"caf" + kFffd + " au lait"});
  EXPECT_TRUE(bad.t.notices.raised[kNoticeNotUtf8]);
  const Outcome good =
      translated(unit::builtin("pubmed"), "PMID- 1\nTI  - caf\xC3\xA9\n", OutputFormat::kRis);
  EXPECT_EQ(risValues(good.out, "TI"), std::vector<std::string>{"caf\xC3\xA9"});
  EXPECT_FALSE(good.t.notices.raised[kNoticeNotUtf8]);
}

TEST(Ris, RecordEndsAreCountedAtEverySplit) {
  // Three records, one with empty values: counted in two pieces split at every
  // offset, the ends before the split are those of the records written before it.
  const Outcome r = translated(unit::builtin("pubmed"),
                               "PMID- 1\nTI  - a\nPMID- 2\nTI  - \nPMID- 3\nAB  - b\n",
                               OutputFormat::kRis);
  ASSERT_EQ(r.t.count, 3);
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; (at = r.out.find("ER  - \r\n\r\n", at)) != std::string::npos;) {
    at += 10;
    ends.push_back(at);
  }
  ASSERT_EQ(ends.size(), 3u);
  for (std::size_t k = 0; k <= r.out.size(); ++k) {
    bool state = false;
    const std::string_view all = r.out;
    const std::size_t before = countRecordEnds(all.substr(0, k), OutputFormat::kRis, &state);
    const std::size_t after = countRecordEnds(all.substr(k), OutputFormat::kRis, &state);
    std::size_t want = 0;
    for (const std::size_t e : ends) want += e <= k ? 1 : 0;
    EXPECT_EQ(before, want) << "split at " << k;
    EXPECT_EQ(before + after, 3u) << "split at " << k;
  }
}

TEST(Ris, NoHeaderIsWritten) {
  const Outcome r = translated(unit::builtin("pubmed"), "PMID- 1\n", OutputFormat::kRis, true);
  EXPECT_TRUE(r.out.starts_with("TY  - JOUR\r\n")) << r.out;
}

}  // namespace
}  // namespace kirolane
