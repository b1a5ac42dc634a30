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
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/text_escapes.h"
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
  options.format = format;
  options.header = header;
  r.t = translate(table, in, out, options);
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
      "\"author_affiliations\":[[\"Dept A | Unit B, Oslo.\",\"Second place.\"],[],[\"Third.\"]]}"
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
    EXPECT_TRUE(line.ends_with(",\"" + w + "\"\r")) << line;
  }
  const Outcome tsv = translated(table, input, OutputFormat::kTsv);
  std::istringstream tsvLines(tsv.out);
  for (const std::string& w : want) {
    ASSERT_TRUE(std::getline(tsvLines, line));
    EXPECT_TRUE(line.ends_with("\t" + w)) << line;
  }
  const Outcome json = translated(table, input, OutputFormat::kJsonl);
  EXPECT_EQ(json.t.status, 0);
  const std::vector<std::string> wantJson = {
      "\"author_affiliations\":[[\"Whole paper, Oslo.\"],[\"Dept B | Unit B\",\"Lab B\"],[]]}",
      "\"author_affiliations\":[[\"Dept D\"]]}",
      "\"author_affiliations\":[[\"Dept E\"],[\"Dept G\"]]}"};
  std::istringstream jsonLines(json.out);
  for (const std::string& w : wantJson) {
    ASSERT_TRUE(std::getline(jsonLines, line));
    EXPECT_TRUE(line.ends_with(w)) << line;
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
      options.format = f;
      options.header = f == OutputFormat::kCsv;
      options.keepQuotes = c.keepQuotes;
      EXPECT_EQ(translate(table, in, out, options).status, 0) << c.cfg;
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
  EXPECT_EQ(bad.t.notices.flag[kNoticeNotUtf8], 'Y');
  EXPECT_EQ(bad.t.notices.message[kNoticeNotUtf8], kNotUtf8Text);
  EXPECT_NE(bad.out.find("\"Caf\xEF\xBF\xBD\""), std::string::npos) << bad.out;
  // UTF-8 input, and the same Latin-1 input in the other formats, which copy bytes.
  const Outcome good = translated(table, "UI  - 1\nTI  - Caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D\n",
                                  OutputFormat::kJsonl);
  EXPECT_NE(good.t.notices.flag[kNoticeNotUtf8], 'Y');
  EXPECT_EQ(good.t.notices.any, 'N');
  for (const OutputFormat f : {OutputFormat::kCsv, OutputFormat::kTsv}) {
    const Outcome other = translated(table, latin1, f);
    EXPECT_NE(other.t.notices.flag[kNoticeNotUtf8], 'Y');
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

}  // namespace
}  // namespace kirolane
