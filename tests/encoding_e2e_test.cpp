// End-to-end cases of --encoding: an old download in Latin-1, cp1252 or a DOS code
// page comes out as UTF-8, with the line ends, Ctrl-Z, the byte-order mark and the
// table choice working on the converted text; bytes without a character become
// U+FFFD under notice 11. The Latin-1 sample download is read from the corpus
// folder beside the source tree (required under CI=true).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e_support.h"
#include "latin1.h"

namespace {

namespace fs = std::filesystem;

using e2e::Case;
using e2e::row11;

const std::string kFffd = "\xEF\xBF\xBD";

// Two references of an old download whose titles are `title1` and `title2`.
std::string twoRefs(const std::string& title1, const std::string& title2,
                    const std::string& eol = "\n") {
  return "UI  - 1" + eol + "TI  - " + title1 + eol + eol + "UI  - 2" + eol + "TI  - " + title2 +
         eol;
}

std::string twoRows(const std::string& title1, const std::string& title2) {
  return row11({{1, "1"}, {3, title1}}) + row11({{1, "2"}, {3, title2}});
}

const Case kCases[] = {
    {.name = "Latin1AccentsBecomeTwoBytes",
     .args = {"--encoding=latin1", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xFCnther", "Caf\xE9 \xC5ngstr\xF6m \xA9")}},
     .outName = "out.csv",
     .outBytes = twoRows("Günther", "Café Ångström ©"),
     .out = e2e::summary(2)},
    {.name = "Cp1252EuroAndAnUndefinedByteUnderNotice11",
     .args = {"-q", "--encoding=cp1252", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("\x80 5 \x93q\x94", "a\x81z \x8D\x8F\x90\x9D")}},
     .outName = "out.csv",
     .outBytes = twoRows("€ 5 “q”", "a" + kFffd + "z " + kFffd + kFffd + kFffd + kFffd),
     .out = e2e::notices({11}) + "\n"},
    // However few: one byte without a character raises the notice.
    {.name = "Cp1252OneUndefinedByteUnderNotice11",
     .args = {"-q", "--encoding=cp1252", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("\x80", "a\x90z")}},
     .outName = "out.csv",
     .outBytes = twoRows("€", "a" + kFffd + "z"),
     .out = e2e::notices({11}) + "\n"},
    {.name = "Cp437BoxAndAccents",
     .args = {"-q", "--encoding=cp437", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("\xDA\xC4\xBF \x81"
                                  "ber",
                                  "\xE1"
                                  "eta \x9C")}},
     .outName = "out.csv",
     .outBytes = twoRows("┌─┐ über", "ßeta £")},
    {.name = "Cp850AccentsWhereCp437HasOthers",
     .args = {"-q", "--encoding=cp850", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("\x9D \xD1 caf\x82", "\xB5 \xC4")}},
     .outName = "out.csv",
     .outBytes = twoRows("Ø Ð café", "Á ─")},
    // Without the option the bytes stay as they are, and bytes that are not UTF-8
    // are said to be there (notice 12, naming --encoding) in csv and tsv; JSON
    // Lines replaces them (notice 10). The classic form with an old table says
    // nothing new; with a PubMed table it does.
    {.name = "WithoutTheOptionTheBytesStayAsTheyAre",
     .args = {"-q", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xFCnther", "\x80\x81")}},
     .outName = "out.csv",
     .outBytes = twoRows("G\xFCnther", "\x80\x81"),
     .out = e2e::notices({12}) + "\n"},
    {.name = "Utf8NamedIsTheDefault",
     .args = {"-q", "--encoding=utf-8", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xFCnther", "G\xC3\xBCnther")}},
     .outName = "out.csv",
     .outBytes = twoRows("G\xFCnther", "Günther"),
     .out = e2e::notices({12}) + "\n"},
    {.name = "Utf8InputRaisesNoNotice",
     .args = {"-q", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xC3\xBCnther \xF0\x9F\x98\x80", "\xE2\x82\xAC")}},
     .outName = "out.csv",
     .outBytes = twoRows("Günther 😀", "€")},
    {.name = "BytesNotInUtf8SaidInTsv",
     .args = {"-q", "--format=tsv", "in.med", "out.tsv"},
     .files = {{"in.med", twoRefs("ok", "caf\xE9")}},
     .out = e2e::notices({12}) + "\n"},
    {.name = "BytesNotInUtf8ReplacedInJsonLines",
     .args = {"-q", "--format=jsonl", "in.med", "out.jsonl"},
     .files = {{"in.med", twoRefs("ok", "caf\xE9")}},
     .out = e2e::notices({10}) + "\n"},
    {.name = "ClassicFormWithAnOldTableSaysNothingNew",
     .args = {"in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xFCnther", "x")}},
     .outName = "out.csv",
     .outBytes = twoRows("G\xFCnther", "x"),
     .out = e2e::summary(2)},
    {.name = "ClassicFormWithAPubmedTableSaysIt",
     .args = {"in.txt", "out.csv"},
     .files = {{"in.txt", "PMID- 1\nTI  - caf\xE9\n"}},
     .out = "\nInput is a PubMed export: using the built-in PubMed table." +
            e2e::notices({12}) + e2e::summary(1)},
    {.name = "ConvertedInputIsUtf8",
     .args = {"-q", "--encoding=latin1", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("G\xFCnther", "x")}},
     .outName = "out.csv",
     .outBytes = twoRows("Günther", "x")},
    {.name = "CrLfAndCtrlZWorkOnTheConvertedText",
     .args = {"-q", "--encoding=cp437", "in.med", "out.csv"},
     .files = {{"in.med", twoRefs("\x81", "\x94", "\r\n") + "\x1a" + "UI  - 3\r\n"}},
     .outName = "out.csv",
     .outBytes = twoRows("ü", "ö"),
     .out = e2e::notices({9}) + "\n"},
    // A UTF-8 byte-order mark is passed over under utf-8 only: in Latin-1 the three
    // bytes are characters, which make the first line no tag line, so the first
    // reference has no start and is not written.
    {.name = "ByteOrderMarkSkippedUnderUtf8",
     .args = {"-q", "in.med", "out.csv"},
     .files = {{"in.med", "\xEF\xBB\xBF" + twoRefs("one", "two")}},
     .outName = "out.csv",
     .outBytes = twoRows("one", "two")},
    {.name = "ByteOrderMarkIsTextUnderLatin1",
     .args = {"-q", "--encoding=latin1", "in.med", "out.csv"},
     .files = {{"in.med", "\xEF\xBB\xBF" + twoRefs("one", "two")}},
     .outName = "out.csv",
     .outBytes = row11({{1, "2"}, {3, "two"}})},
    {.name = "StandardInputIsConvertedToo",
     .args = {"-q", "--encoding=latin1"},
     .stdinText = twoRefs("\xE6", "\xF8"),
     .stdoutBytes = twoRows("æ", "ø")},
    {.name = "UnknownEncodingIsAUsageError",
     .args = {"--encoding=latin2", "in.med"},
     .err = "kirolane: option '--encoding' takes utf-8, latin1, cp1252, cp437 or cp850, not "
            "'latin2' (see kirolane --help)\n",
     .status = 130},
    {.name = "EncodingNeedsAName",
     .args = {"--encoding="},
     .err = "kirolane: option '--encoding' needs a value (see kirolane --help)\n",
     .status = 130},
};

class EncodingEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EncodingEndToEnd, Run) { e2e::checkCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, EncodingEndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A PubMed export is known by its first tag line after the conversion: the
// built-in PubMed table takes it, and its text is UTF-8.
TEST(EncodingEndToEnd, PubmedExportFoundInConvertedText) {
  e2e::Sandbox box;
  box.write("in.txt",
            "PMID- 7\nTI  - Gr\xFC\xDF"
            "e\nFAU - M\xFCller, Hans\n");
  const e2e::RunResult r = box.run({"-q", "-H", "--encoding=latin1", "in.txt", "out.csv"});
  EXPECT_EQ(r.status, 0);
  const std::string out = box.read("out.csv").value_or("");
  EXPECT_EQ(out.rfind("\"pmid\",\"title\",", 0), 0u) << out;
  EXPECT_NE(out.find("\"7\",\"Grüße\",\"\",\"Müller, Hans\""), std::string::npos) << out;
}

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

TEST(EncodingEndToEnd, Latin1SampleDownloadGivesUtf8) {
  const fs::path sample = fs::path(KIROLANE_CORPUS) / "pybliographer_medline_latin1.med";
  if (!fs::is_regular_file(sample)) {
    // CI runs beside the samples: there, their absence is a fault, not a skip.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << "sample download not found at " << sample.string() << " (CI=true)";
    }
    GTEST_SKIP() << "sample download not found at " << sample.string();
  }
  const std::string bytes = e2e::readFile(sample);
  e2e::Sandbox box;
  box.write("old.med", bytes);
  const e2e::RunResult plain = box.run({"-q", "old.med", "plain.csv"});
  const e2e::RunResult converted = box.run({"-q", "--encoding=latin1", "old.med", "out.csv"});
  ASSERT_EQ(converted.status, 0);
  // The same notices, but that the raw bytes are not UTF-8: no byte lacks a
  // character.
  const std::string notUtf8 =
      "\r\n  notice code: 12 -- Bytes not in UTF-8 written as they are (see --encoding).";
  std::string plainOut = plain.out;
  const std::size_t at = plainOut.find(notUtf8);
  ASSERT_NE(at, std::string::npos) << plainOut;
  plainOut.erase(at, notUtf8.size());
  EXPECT_EQ(converted.out, plainOut);
  const std::string out = box.read("out.csv").value_or("");
  EXPECT_TRUE(validUtf8(out));
  EXPECT_FALSE(validUtf8(box.read("plain.csv").value_or("")));  // the raw Latin-1 bytes
  EXPECT_NE(out.find("\"Gobry F\",\"cECI est un TÅSTÉOéO Günther\""), std::string::npos);
  // The conversion changes the characters and nothing else.
  EXPECT_EQ(out, testing_support::latin1ToUtf8(box.read("plain.csv").value_or("")));
}

}  // namespace
