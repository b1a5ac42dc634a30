// End-to-end cases for PubMed exports: the built binary run with a table that holds a
// four-letter ID, on a small export written for these tests and on real sample
// exports when they are at hand (KIROLANE_CORPUS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::dos;
using e2e::fatalReport;
using e2e::kHints;
using e2e::notices;
using e2e::plainReport;
using e2e::progress;
using e2e::row;
using e2e::row11;
using e2e::summary;

const std::vector<std::string> kInOut = {"in.txt", "out.csv"};

std::string bundledCfg() { return e2e::readFile(std::string(KIROLANE_EXAMPLES) + "/pubmed.cfg"); }

// The columns of examples/pubmed.cfg, from its lines after the first.
std::vector<std::string> bundledColumns() {
  std::vector<std::string> cols;
  const std::string cfg = bundledCfg();
  std::size_t p = cfg.find('\n') + 1;
  while (p < cfg.size()) {
    const std::size_t end = cfg.find('\n', p);
    const std::string line = cfg.substr(p, end - p);
    if (!line.empty()) cols.push_back(line.substr(0, line.find(' ')));
    p = end + 1;
  }
  return cols;
}

// The separator of each column of examples/pubmed.cfg, by column ID: what its line
// holds between its first two double quotes.
std::map<std::string, std::string> bundledSeps() {
  std::map<std::string, std::string> seps;
  std::istringstream cfg(bundledCfg());
  std::string line;
  std::getline(cfg, line);  // the record-start ID
  while (std::getline(cfg, line)) {
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) {
      seps[line.substr(0, line.find(' '))] = line.substr(open + 1, close - open - 1);
    }
  }
  return seps;
}

// `cell` cut at each `sep`: one piece more than it holds separators.
std::vector<std::string> splitOn(const std::string& cell, const std::string& sep) {
  std::vector<std::string> pieces;
  std::size_t p = 0;
  for (std::size_t q; (q = cell.find(sep, p)) != std::string::npos; p = q + sep.size()) {
    pieces.push_back(cell.substr(p, q - p));
  }
  pieces.push_back(cell.substr(p));
  return pieces;
}

// One output row of the bundled PubMed table; `set` gives values by column ID.
std::string pubmedRow(const std::map<std::string, std::string>& set) {
  const std::vector<std::string> cols = bundledColumns();
  std::vector<std::string> values(cols.size());
  for (const auto& [id, value] : set) {
    bool found = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (cols[i] == id) {
        values[i] = value;
        found = true;
        break;
      }
    }
    if (!found) ADD_FAILURE() << id << " is no column of examples/pubmed.cfg";
  }
  return row(values);
}

std::string sample() {
  return e2e::readFile(std::string(KIROLANE_TEST_DATA) + "/pubmed_sample.txt");
}

// What tests/data/pubmed_sample.txt gives with examples/pubmed.cfg.
std::string sampleOut() {
  return pubmedRow({
             {"PMID", "31000001"},
             {"TI",
              "Ferritin, transferrin and \"\"silent\"\" iron overload in long-term haemodialysis: "
              "a "
              "cohort study."},
             {"AB",
              "BACKGROUND: Iron overload is hard to detect. METHODS: We followed 120 patients for "
              "five years. RESULTS: Ferritin predicted mobilizable iron."},
             {"FAU", "Halvorsen, Kari M; O'Brien, Sean"},
             {"AU", "Halvorsen KM; O'Brien S"},
             {"AD",
              "Department of Nephrology, Ulleval Hospital, Oslo, Norway. | Renal Unit, St James's "
              "Hospital, Dublin, Ireland."},
             {"DP", "2019 Mar"},
             {"TA", "Kidney Res"},
             {"JT", "Kidney research"},
             {"VI", "12"},
             {"IP", "3"},
             {"PG", "101-9"},
             {"LID", "10.1000/kr.2019.001 [doi]"},
             {"AID", "10.1000/kr.2019.001 [doi]; S1234-5678(19)00001-1 [pii]"},
             {"MH",
              "Aged; Ferritins/*blood; Peritoneal Dialysis, Continuous Ambulatory/adverse "
              "effects/*methods; Renal Dialysis/*adverse effects"},
             {"OT", "ferritin; haemodialysis"},
             {"PT", "Journal Article; Research Support, Non-U.S. Gov't"},
             {"LA", "eng"},
             {"SO", "Kidney Res. 2019 Mar;12(3):101-9. doi: 10.1000/kr.2019.001."},
             {"AID[doi]", "10.1000/kr.2019.001"},
             {"AD@FAU",
              "Department of Nephrology, Ulleval Hospital, Oslo, Norway. || Renal Unit, St James's "
              "Hospital, Dublin, Ireland."},
             {"AUID@FAU", " || "},
             {"EDAT", "2019/03/01 06:00"},
             {"IS(Electronic)", "1234-5678"},
             {"DP:4", "2019"},
         }) +
         pubmedRow({{"PMID", "31000002"},
                    {"TI", "Short note."},
                    {"FAU", "Moen, Tor"},
                    {"AU", "Moen T"},
                    {"DP", "2020"},
                    {"TA", "Nord Med J"},
                    {"PT", "Letter"},
                    {"LA", "eng; nor"},
                    {"SO", "Nord Med J. 2020;4:7."},
                    {"COIS", "The author declares no competing interests."},
                    {"DP:4", "2020"}}) +
         pubmedRow({{"PMID", "31000003"},
                    {"TI", "An abstract left empty."},
                    {"FAU", "Brandt-Lindqvist, Anna"},
                    {"AU", "Brandt-Lindqvist A"},
                    {"DP", "2021 Jan"},
                    {"PT", "Journal Article"},
                    {"SO", "Open Med. 2021 Jan;1:e3."},
                    {"AUID@FAU", "ORCID: 0000-0000-0000-0001"},
                    {"PMC", "PMC7000003"},
                    {"DP:4", "2021"}});
}

std::string rulesSample() {
  return e2e::readFile(std::string(KIROLANE_TEST_DATA) + "/pubmed_rules.txt");
}

// The text of the line of more than 255 bytes in tests/data/pubmed_rules.txt: 80
// characters with its tag, 260 bytes.
std::string symbolsAbstract() {
  const std::string greek = "𝛼𝛽𝛾𝛿𝜀𝜁𝜂𝜃𝜄𝜅";
  std::string s = "Symbols:";
  for (int i = 0; i < 6; ++i) s += " " + greek;
  return s;
}

// What tests/data/pubmed_rules.txt gives with the built-in PubMed table: every
// character of every line, one blank where a line was wrapped, DOIs and the
// linking ISSN without their qualifiers, affiliations author by author.
std::string rulesSampleOut() {
  return pubmedRow({
             {"PMID", "32000001"},
             {"TI",
              "Υπερφόρτωση σιδήρου σε αιμοκάθαρση – ferritin ≥ 500 ng/mL: the Κρήτη study "
              "(2015–2021)."},
             {"AB",
              "BACKGROUND: This line ends in a blank and the next one goes on. RESULTS: A line of "
              "blanks came before this one."},
             {"FAU", "Øster, Åse; Ng, Li; Ruiz, José"},
             {"AU", "Øster Å; Ng L; Ruiz J"},
             {"AD", "Dept A, Oslo, Norway. | Dept B, Bergen, Norway. | Inst C, Madrid, Spain."},
             {"DP", "2024 May"},
             {"TA", "Ex Nephrol"},
             {"JT", "Example nephrology"},
             {"VI", "7"},
             {"IP", "2"},
             {"PG", "45-52"},
             {"LID", "10.5555/ex.2024.017 [doi]"},
             {"AID", "10.5555/ex.2024.017 [doi]; S0000-0000(24)00017-X [pii]"},
             {"MH", "Ferritins/*blood"},
             {"OT", "iron overload"},
             {"PT", "Journal Article"},
             {"LA", "eng"},
             {"SO", "Ex Nephrol. 2024 May;7(2):45-52. doi: 10.5555/ex.2024.017."},
             {"AID[doi]", "10.5555/ex.2024.017"},
             {"IS(Linking)", "1111-2222"},
             {"AD@FAU",
              "Dept A, Oslo, Norway. | Dept B, Bergen, Norway. ||  || Inst C, Madrid, Spain."},
             {"AUID@FAU", " ||  || "},
             {"IS(Print)", "1111-2222"},
             {"IS(Electronic)", "3333-4444"},
             {"DP:4", "2024"},
         }) +
         pubmedRow({
             {"PMID", "32000002"},
             {"TI", "Short report."},
             {"AB", symbolsAbstract()},
             {"FAU", "Berg, Anna; Dahl, Per"},
             {"AU", "Berg A; Dahl P"},
             {"AD",
              "Shared Laboratory, Example University, an affiliation long enough to wrap onto a "
              "second line."},
             {"DP", "2023"},
             {"AID",
              "10.5555/a-long-identifier-that-the-export-wraps-onto-the-next-line.2023.1 [doi]"},
             {"PT", "Letter"},
             {"SO", "Ex Nephrol. 2023;6:1."},
             {"AID[doi]",
              "10.5555/a-long-identifier-that-the-export-wraps-onto-the-next-line.2023.1"},
             {"AD@FAU",
              "Shared Laboratory, Example University, an affiliation long enough to wrap onto a "
              "second line. || "},
             {"AUID@FAU", " || "},
             {"DP:4", "2023"},
         }) +
         pubmedRow({
             {"PMID", "32000003"},
             {"TI", "No affiliations."},
             {"FAU", "Lund, Eva; Holm, Ola"},
             {"AU", "Lund E; Holm O"},
             {"DP", "2022"},
             {"PT", "Journal Article"},
             {"SO", "Ex Nephrol. 2022;5:9."},
             {"AD@FAU", " || "},
             {"AUID@FAU", " || "},
             {"DP:4", "2022"},
         });
}

// A reference whose abstract is `chunks` wrapped lines of 80 characters after its
// first line, and whose author list has `authors` tag lines.
std::string bigRecord(int chunks, int authors) {
  std::string s = "PMID- 1\nAB  - start\n";
  for (int i = 0; i < chunks; ++i) s += "      " + std::string(79, char('a' + i % 26)) + "\n";
  for (int i = 0; i < authors; ++i) s += "AU  - Author " + std::to_string(i) + "\n";
  return s + "PMID- 2\nAB  - next\n";
}

std::string bigRecordOut(int chunks, int authors) {
  std::string ab = "start", au;
  for (int i = 0; i < chunks; ++i) ab += " " + std::string(79, char('a' + i % 26));
  for (int i = 0; i < authors; ++i) {
    if (i > 0) au += "; ";
    au += "Author " + std::to_string(i);
  }
  return row({"1", ab, au}) + row({"2", "next", ""});
}

std::string repeat(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

const char* const kBigCfg = "PMID\nPMID\nAB\nAU \"; \"\n";

// The console line of a run whose input chose the built-in PubMed table.
const std::string kChosen = "\nInput is a PubMed export: using the built-in PubMed table.";

// The header row (-H) of the built-in PubMed table.
std::string pubmedHeader() {
  return row({"pmid",
              "title",
              "abstract",
              "authors_full",
              "authors",
              "affiliations",
              "publication_date",
              "journal_abbrev",
              "journal",
              "volume",
              "issue",
              "pages",
              "location_ids",
              "article_ids",
              "mesh_terms",
              "keywords",
              "publication_types",
              "language",
              "source",
              "doi",
              "issn_linking",
              "author_affiliations",
              "pmc",
              "group_authors",
              "author_orcids",
              "grants",
              "date_electronic",
              "date_entrez",
              "issn_print",
              "issn_electronic",
              "conflict_of_interest",
              "retractions",
              "errata",
              "comments",
              "year"});
}

// The line of the option form on an export read with an old table that gave no
// reference.
std::string tryPubmed(const std::string& name) {
  return "kirolane: '" + name +
         "' holds no reference: no line starts one with the table's record-start ID 'UI'; its "
         "lines have PubMed's tags: try -t pubmed\n";
}

// `n` references of a PMID and a title each, and their rows with the built-in
// PubMed table.
std::string pmidRefs(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "PMID- " + std::to_string(i) + "\nTI  - t\n";
  return s;
}
std::string pmidRefsOut(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += pubmedRow({{"PMID", std::to_string(i)}, {"TI", "t"}});
  return s;
}

const std::string kOldStyle = "UI  - 1\nTI  - old\n";

using e2e::Case;

const Case kCases[] = {
    // ---- the bundled PubMed table on an export of our own ----
    {.name = "SampleWithBundledTable",
     .args = kInOut,
     .files = {{"in.txt", sample()}, {"kirolane.cfg", bundledCfg()}},
     .outName = "out.csv",
     .outBytes = sampleOut(),
     .out = summary(3)},
    {.name = "SampleWithDosLineEnds",
     .args = kInOut,
     .files = {{"in.txt", dos(sample())}, {"kirolane.cfg", bundledCfg()}},
     .outName = "out.csv",
     .outBytes = sampleOut(),
     .out = summary(3)},

    // ---- with no table set up, the input's first tag line chooses one ----
    {.name = "ExportWithNoSetUpTakesBuiltinPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", rulesSample()}},
     .outName = "out.csv",
     .outBytes = rulesSampleOut(),
     .out = kChosen + summary(3)},
    {.name = "HeaderRowNamesThePubmedColumns",
     .args = {"-H", "in.txt", "out.csv"},
     .files = {{"in.txt", rulesSample()}},
     .outName = "out.csv",
     .outBytes = pubmedHeader() + rulesSampleOut(),
     .out = kChosen + summary(3)},
    {.name = "ExportFromStandardInput",
     .args = {"-", "out.csv"},
     .stdinText = dos(rulesSample()),
     .outName = "out.csv",
     .outBytes = rulesSampleOut(),
     .out = kChosen + summary(3)},
    {.name = "ExportFromStandardInputToStandardOutput",
     .args = {"-q", "-H"},
     .stdinText = rulesSample(),
     .stdoutBytes = pubmedHeader() + rulesSampleOut()},
    {.name = "TitleAndBlankLinesBeforeTheExport",
     .args = kInOut,
     .files = {{"in.txt", "Search: iron overload\r\n\r\n" + dos(sample())}},
     .outName = "out.csv",
     .outBytes = sampleOut(),
     .out = kChosen + summary(3)},
    // PubMed's own export has the PMC line among a reference's lines: it stays
    // there, at the end of the input too, with a continuation line.
    {.name = "PmcLineAmongTheLinesOfItsReference",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nPMC - PMC1\n      more\nTI  - t\n\nPMID- 2\nTI  - u\n"
                          "PMC - PMC2\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}, {"TI", "t"}, {"PMC", "PMC1 more"}}) +
                 pubmedRow({{"PMID", "2"}, {"TI", "u"}, {"PMC", "PMC2"}}),
     .out = kChosen + summary(2)},
    // An old table keeps its rule: a line before the record-start line is the
    // reference's before it.
    {.name = "OldTableTakesAPmcLineWithTheReferenceBefore",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nPMC - PMC2\nUI  - 2\n"}, {"kirolane.cfg", "UI\nUI\nPMC\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "PMC2"}) + row({"2", ""}),
     .out = summary(2)},
    {.name = "PubmedCentralExportStartsWithPmc",
     .args = kInOut,
     .files = {{"in.txt", "\nPMC - PMC1\nPMID- 1\nTI  - t\n\nPMC - PMC2\nPMID- 2\n"}},
     .outName = "out.csv",
     // The PMC line before a PMID line is the reference's own, the first one too.
     .outBytes = pubmedRow({{"PMID", "1"}, {"TI", "t"}, {"PMC", "PMC1"}}) +
                 pubmedRow({{"PMID", "2"}, {"PMC", "PMC2"}}),
     .out = kChosen + summary(2)},
    {.name = "AnnouncedBeforeTheProgressLine",
     .args = kInOut,
     .files = {{"in.txt", pmidRefs(12)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(12),
     .out = kChosen + progress(12) + summary(12)},
    {.name = "PromptedNamesThenTheAnnouncement",
     .stdinText = "in.txt\nout.csv\n",
     .files = {{"in.txt", pmidRefs(2)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(2),
     .out = "\nName of file to be translated: Save results as: " + kChosen + summary(2)},
    {.name = "KeepQuotesWithThePubmedTable",
     .args = {"--keep-quotes", "in.txt", "out.csv"},
     .files = {{"in.txt", "PMID- 1\nTI  - say \"hi\"\n      " + std::string(200, 'x') + "\"\n"}},
     .outName = "out.csv",
     .outBytes =
         pubmedRow({{"PMID", "1"}, {"TI", "say \"\"hi\"\" " + std::string(200, 'x') + "\"\""}}),
     .out = kChosen + summary(1)},
    {.name = "QuietRunDoesNotAnnounce",
     .args = {"-q", "in.txt", "out.csv"},
     .files = {{"in.txt", pmidRefs(12)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(12)},
    // Each input chooses its own table: one output cannot take rows of two shapes,
    // which is said before anything is made; -d writes each with its own, and -t
    // makes one table for all.
    {.name = "InputsOfTwoTablesIntoOneOutputAreRefused",
     .args = {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt"},
     .files = {{"a.txt", pmidRefs(2)}, {"b.txt", kOldStyle}, {"c.txt", pmidRefs(1)}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .err = "kirolane: the inputs need different tables (pubmed: 'a.txt', 'c.txt'; medline: "
            "'b.txt'): give -d DIR to write each input with its own table, or -t TABLE to use "
            "one (see kirolane --help)\n",
     .status = 130},
    {.name = "InputsOfTwoTablesIntoStandardOutputAreRefused",
     .args = {"-o", "-", "b.txt", "-"},
     .stdinText = pmidRefs(1),
     .files = {{"b.txt", kOldStyle}},
     .err = "kirolane: the inputs need different tables (pubmed: '-'; medline: 'b.txt'): give "
            "-d DIR to write each input with its own table, or -t TABLE to use one (see "
            "kirolane --help)\n",
     .status = 130},
    {.name = "EachInputOfAFolderRunTakesItsOwnTable",
     .args = {"-H", "-d", "out", "a.txt", "b.txt"},
     .files = {{"a.txt", pmidRefs(2)}, {"b.txt", kOldStyle}, {"out/.keep", ""}},
     .outName = "out/a.csv",
     .outBytes = pubmedHeader() + pmidRefsOut(2),
     .moreFiles = {{"out/b.csv",
                    row({"UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT", "LA", "SO"}) +
                        row11({{1, "1"}, {3, "old"}})}},
     .out = "\n1 of 2 inputs is a PubMed export: using the built-in PubMed table for it." +
            summary(3)},
    // An input without a reference (empty, blank lines, /dev/null) chooses no
    // table: among exports it takes theirs, and notice 6 names it.
    {.name = "EmptyInputsAmongExportsChooseNoTable",
     .args = {"-H", "-o", "out.csv", "a.txt", "empty.txt", "blank.txt", "/dev/null"},
     .files = {{"a.txt", pmidRefs(2)}, {"empty.txt", ""}, {"blank.txt", "\n\r\n   \n"}},
     .outName = "out.csv",
     .outBytes = pubmedHeader() + pmidRefsOut(2),
     .out = "\n1 of 4 inputs is a PubMed export: using the built-in PubMed table for it." +
            notices({}) +
            "\n  notice code:  6 -- Nothing translated from 'empty.txt', 'blank.txt' and "
            "'/dev/null'!" +
            summary(2)},
    {.name = "EmptyInputsAmongOldDownloadsTakeTheirTable",
     .args = {"-q", "-o", "out.csv", "empty.txt", "b.txt"},
     .files = {{"b.txt", kOldStyle}, {"empty.txt", ""}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "old"}}),
     .out = notices({}) + "\n  notice code:  6 -- Nothing translated from 'empty.txt'!\n"},
    // An export whose first lines were cut off: a tag line of PubMed's own
    // (OWN, STAT) among its first lines marks it.
    {.name = "ExportWithItsFirstLineCutTakesThePubmedTable",
     .args = {"-H", "-"},
     .stdinText = "OWN - NLM\nSTAT- MEDLINE\nTI  - lost\n\nPMID- 2\nTI  - t\n",
     .stdoutBytes = pubmedHeader() + pubmedRow({{"PMID", "2"}, {"TI", "t"}}),
     .err = kChosen + summary(1)},
    // An old table's fatal error on an export says which table to try.
    {.name = "OldTableFatalErrorOnAnExportSaysTryPubmed",
     .args = {"-t", "medline", "in.txt", "out.csv"},
     .files = {{"in.txt", "PMID- 1\nSTAT- MEDLINE\nUI  - 1\nTI  - " + std::string(92, 'x') + "\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = std::string(kHints) + "\n",
     .err = plainReport("bad input line (a tag line whose text has 93 characters or more) in",
                        "in.txt", "") +
            "kirolane: its lines have PubMed's tags (STAT-, FAU -): try -t pubmed\n",
     .status = 20},
    {.name = "OldTableFatalErrorOnAnOldDownloadSaysNoMore",
     .args = {"-t", "medline", "in.txt", "out.csv"},
     .files = {{"in.txt", "UI  - 1\nTI  - " + std::string(92, 'x') + "\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = std::string(kHints) + "\n",
     .err = plainReport("bad input line (a tag line whose text has 93 characters or more) in",
                        "in.txt", ""),
     .status = 20},
    {.name = "ExportsTogetherAreCounted",
     .args = {"-o", "out.csv", "a.txt", "c.txt"},
     .files = {{"a.txt", pmidRefs(2)}, {"c.txt", pmidRefs(1)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(2) + pmidRefsOut(1),
     .out = "\nAll 2 inputs are PubMed exports: using the built-in PubMed table." + summary(3)},
    {.name = "OneTableNamedForInputsOfTwoKinds",
     .args = {"-t", "medline", "-o", "out.csv", "a.txt", "b.txt"},
     .files = {{"a.txt", pmidRefs(2)}, {"b.txt", kOldStyle}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "old"}}),
     .out = notices({}) + "\n  notice code:  6 -- Nothing translated from 'a.txt'!" + summary(1),
     .err = tryPubmed("a.txt"),
     .status = 70},
    // PubMed breaks a line after the hyphen inside a word; the line as written
    // decides, before its trailing blanks are dropped. A per-author column's item
    // is joined the same way.
    {.name = "HyphenBreaksJoinTheWord",
     .args = {"-c", "t.cfg", "in.txt", "out.csv"},
     .files = {{"in.txt",
                "PMID- 1\n"
                "TI  - a nature-\n      themed anti-\n      LKM-1 Br\xc3\xbc-\n      ck\n"
                "AB  - pre- \n      and post x -\n      y\n      -\n      z\n"
                "FAU - Doe, J\nAD  - Dept of Wisconsin-\n      Milwaukee\n"},
               {"t.cfg", "PMID\nPMID\nTI\nAB\nAD@FAU\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a nature-themed anti-LKM-1 Br\xc3\xbc-ck", "pre- and post x - y - z",
                      "Dept of Wisconsin-Milwaukee"}),
     .out = summary(1)},
    {.name = "HyphenBreakKeepsItsBlankUnderAnOldTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a nature-\n      themed\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a nature- themed"}}),
     .out = summary(1)},
    // A PubMed table writes every character as PubMed wrote it: a double quote as
    // two, the CSV escape; an old table still makes it an apostrophe.
    {.name = "QuotesKeptByThePubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nTI  - the \"acute\" phase\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}, {"TI", "the \"\"acute\"\" phase"}}),
     .out = kChosen + summary(1)},
    {.name = "QuotesMadeApostrophesByAnOldTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - the \"acute\" phase\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "the 'acute' phase"}}),
     .out = summary(1)},
    // No reference limit with a PubMed table: every one of 40,000 references out.
    {.name = "FortyThousandReferencesAllOut",
     .args = {"-q", "in.txt", "out.csv"},
     .files = {{"in.txt", pmidRefs(40000)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(40000)},
    // One input that stopped early makes the run's status say so.
    {.name = "AnInputStoppedEarlyGivesTheRunItsStatus",
     .args = {"-o", "out.csv", "a.txt", "b.txt"},
     .files = {{"a.txt", std::string("PMID- 1\n\0AB  - x\nPMID- 2\n", 25)}, {"b.txt", pmidRefs(1)}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}}) + pmidRefsOut(1),
     .out = "\nAll 2 inputs are PubMed exports: using the built-in PubMed table." +
            notices({1, 4}) + summary(2),
     .status = 40},
    // The built-in PubMed table drops the PubMed format's tags it has no column
    // for (and their continuation lines) without a word; any other ID raises
    // notice 3, and with an option the report names it, each ID once, in the order
    // first met, the first five and then how many more.
    {.name = "UnknownTagsOfAnExportAreNamed",
     .args = {"-o", "out.csv", "in.txt"},
     .files = {{"in.txt",
                "PMID- 1\nOWN - NLM\nOAB - none\n      declared\nZZZ - a\nQQ  - b\n      c\n"
                "ZZZ - d\nPMID- 2\nXA  - e\nXB  - f\nXC  - g\nXD  - h\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}}) + pubmedRow({{"PMID", "2"}}),
     .out = kChosen + notices({3}, "ZZZ, QQ, XA, XB, XC and 1 more") + summary(2)},
    {.name = "UnknownTagsOfAnExportInTheClassicForm",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nOWN - NLM\nZZZ - a\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}}),
     .out = kChosen + notices({3}) + summary(1)},
    {.name = "KnownTagsOfAnExportRaiseNoNotice",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nOWN - NLM\nSTAT- MEDLINE\nPHST- 2020/01/01 [received]\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}}),
     .out = kChosen + summary(1)},
    // A PubMed table read from a configuration file knows PubMed's tags as the
    // built-in one does: only an ID that is no PubMed tag is news. An old table
    // says what it takes: every other ID is news.
    {.name = "ConfigurationPubmedTableKnowsTheFormatTags",
     .args = {"-c", "t.cfg", "in.txt", "out.csv"},
     .files = {{"in.txt", "PMID- 1\nOWN - NLM\nSTAT- MEDLINE\nZZ  - x\nTI  - t\n"},
               {"t.cfg", "PMID\nPMID\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "t"}),
     .out = notices({3}, "ZZ") + summary(1)},
    {.name = "ConfigurationOldTableKeepsNoticeThreeForPubmedTags",
     .args = {"-c", "t.cfg", "in.txt", "out.csv"},
     .files = {{"in.txt", "UI  - 1\nOWN - NLM\nTI  - t\n"}, {"t.cfg", "UI\nUI\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "t"}),
     .out = notices({3}, "OWN") + summary(1)},
    // A tag line of blanks only adds nothing: its text is taken without them.
    {.name = "TagLineOfBlanksOnlyIsEmpty",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nTI  -    \nLA  - eng\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"}, {"LA", "eng"}}),
     .out = kChosen + summary(1)},
    // An AD line before the first FAU line (older records give one for the whole
    // paper) belongs to the first author, with his own after it; an author
    // without one has an empty item.
    {.name = "AffiliationsBeforeTheFirstAuthorGoToTheFirst",
     .args = kInOut,
     .files = {{"in.txt",
                "PMID- 1\nAD  - Whole paper\nFAU - Doe, A\nAU  - Doe A\nAD  - Dept A\n"
                "FAU - Roe, B\nAU  - Roe B\n"}},
     .outName = "out.csv",
     .outBytes = pubmedRow({{"PMID", "1"},
                            {"FAU", "Doe, A; Roe, B"},
                            {"AU", "Doe A; Roe B"},
                            {"AD", "Whole paper | Dept A"},
                            {"AD@FAU", "Whole paper | Dept A || "},
                            {"AUID@FAU", " || "}}),
     .out = kChosen + summary(1)},
    // An item whose tag line is empty starts with its continuation line's text,
    // without a blank before it, in its column and in the item held for the
    // per-author column alike.
    {.name = "HeldItemAfterAnEmptyTagLine",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nFAU - Doe, A\nAD  - \n      Dept X\n"}},
     .outName = "out.csv",
     .outBytes =
         pubmedRow({{"PMID", "1"}, {"FAU", "Doe, A"}, {"AD", "Dept X"}, {"AD@FAU", "Dept X"}}),
     .out = kChosen + summary(1)},
    // A byte-order mark at the start is passed over: the export is told, and its
    // first line is a tag line.
    {.name = "ExportAfterAByteOrderMark",
     .args = kInOut,
     .files = {{"in.txt", "\xEF\xBB\xBF" + pmidRefs(2)}},
     .outName = "out.csv",
     .outBytes = pmidRefsOut(2),
     .out = kChosen + summary(2)},
    {.name = "OldDownloadAfterAByteOrderMark",
     .args = kInOut,
     .files = {{"in.txt", "\xEF\xBB\xBF" + kOldStyle}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "old"}}),
     .out = summary(1)},
    {.name = "OldStyleWithLaterPmidKeepsTheOldTable",
     .args = kInOut,
     .files = {{"in.txt", kOldStyle + "PMID- 9\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "old"}}),
     .out = summary(1)},
    {.name = "TableNamedPubmed",
     .args = {"-t", "pubmed", "in.txt", "out.csv"},
     .files = {{"in.txt", rulesSample()}},
     .outName = "out.csv",
     .outBytes = rulesSampleOut(),
     .out = summary(3)},
    // The eleven-field table, as before: no UI line starts a reference, and the
    // line of 261 bytes stops the run.
    {.name = "TableNamedMedlineOnAnExport",
     .args = {"-t", "medline", "in.txt", "out.csv"},
     .files = {{"in.txt", rulesSample()}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({1, 3, 4, 6, 8}, "OWN, IS, VI, IP, DP and 7 more") + summary(0),
     .err = tryPubmed("in.txt"),
     .status = 70},
    {.name = "ConfigurationFileFoundIsTaken",
     .args = kInOut,
     .files = {{"in.txt", pmidRefs(2)}, {"kirolane.cfg", "PMID\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"t"}) + row({"t"}),
     .out = summary(2)},

    // ---- the three PubMed rules, and the same input without a four-letter ID ----
    {.name = "PlainTableSkipsFourLetterTagsAndJoinsWithSeparator",
     .args = kInOut,
     .files = {{"in.txt",
                "UI  - 1\nPMID- 9\nMH  - Ablation/adverse\n      effects\nMH  - Humans\n"},
               {"kirolane.cfg", "UI\nUI\nMH \"; \"\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "Ablation/adverse; effects; Humans"}),
     .out = summary(1)},
    {.name = "PubmedTableReadsFourLetterTagsAndJoinsWithBlank",
     .args = kInOut,
     .files = {{"in.txt",
                "UI  - 1\nPMID- 9\nMH  - Ablation/adverse\n      effects\nMH  - Humans\n"},
               {"kirolane.cfg", "UI\nUI\nMH \"; \"\nSTAT\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "Ablation/adverse effects; Humans", ""}),
     .out = summary(1)},
    {.name = "RecordStartTwiceIsOneReference",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nPMID- 2\nTI  - t\nPMID- 3\n"},
               {"kirolane.cfg", "PMID\nPMID\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1 2", "t"}) + row({"3", ""}),
     .out = summary(2)},
    {.name = "RecordStartAfterContinuationStartsReference",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\n      more\nPMID- 2\n"}, {"kirolane.cfg", "PMID\nPMID\n"}},
     .outName = "out.csv",
     .outBytes = row({"1 more"}) + row({"2"}),
     .out = summary(2)},
    {.name = "ContinuationOfUnknownFourLetterTagDropped",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nCOIS- none\n      declared\nTI  - t\n"},
               {"kirolane.cfg", "PMID\nPMID\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "t"}),
     .out = summary(1)},
    {.name = "FourLetterFieldWithContinuation",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nPHST- 2019/01/15\n      [accepted]\nPHST- x\n"},
               {"kirolane.cfg", "PMID\nPHST \"; \"\n"}},
     .outName = "out.csv",
     .outBytes = row({"2019/01/15 [accepted]; x"}),
     .out = summary(1)},
    {.name = "FieldOfTwentyThousandCharacters",
     .args = kInOut,
     .files = {{"in.txt", bigRecord(250, 0)}, {"kirolane.cfg", kBigCfg}},
     .outName = "out.csv",
     .outBytes = bigRecordOut(250, 0),
     .out = summary(2)},
    {.name = "AuthorListOfTwentyThousandCharacters",
     .args = kInOut,
     .files = {{"in.txt", bigRecord(0, 1800)}, {"kirolane.cfg", kBigCfg}},
     .outName = "out.csv",
     .outBytes = bigRecordOut(0, 1800),
     .out = summary(2)},
    {.name = "PlainTableKeepsFieldLimit",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nUI  - 2\n" + bigRecord(250, 0).substr(8)},
               {"kirolane.cfg", "UI\nUI\nAB\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = kHints,
     .err = fatalReport("AppdLnToRef", "Field far too large to be part of MEDLINE"),
     .status = 30},

    // ---- no text lost with a PubMed table; the old limits stay without one ----
    {.name = "RulesSampleWithBundledTable",
     .args = kInOut,
     .files = {{"in.txt", rulesSample()}, {"kirolane.cfg", bundledCfg()}},
     .outName = "out.csv",
     .outBytes = rulesSampleOut(),
     .out = summary(3)},
    {.name = "TextOf93CharactersTakenByPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\nUI  - 2\nAB  - " + std::string(92, 'x') + "\n"},
               {"kirolane.cfg", "UI\nUI\nTI\nAB\nSTAT\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a", "", ""}) + row({"2", "", std::string(92, 'x'), ""}),
     .out = summary(2)},
    {.name = "TextOf93CharactersIsFatalWithoutPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\nUI  - 2\nAB  - " + std::string(92, 'x') + "\n"},
               {"kirolane.cfg", "UI\nUI\nTI\nAB\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a", ""}),
     .out = kHints,
     .err = fatalReport("lnSplitr", "Bad input line."),
     .status = 20},
    // Eighty characters, but 154 bytes.
    {.name = "WideCharacterLineTakenByPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nTI  - a\n      " + repeat("\xc3\xa9", 74) + "\n      b\n"},
               {"kirolane.cfg", "PMID\nPMID\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a " + repeat("\xc3\xa9", 74) + " b"}),
     .out = summary(1)},
    {.name = "WideCharacterLineSkippedWithoutPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\n      " + repeat("\xc3\xa9", 74) + "\n      b\n"},
               {"kirolane.cfg", "UI\nUI\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a b"}),
     .out = notices({8}) + summary(1)},
    // A read of 255 characters stops a run of an old table (notices 4 and 1).
    {.name = "LineOf300BytesTakenByPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - " + std::string(294, 't') + "\nUI  - 2\n"},
               {"kirolane.cfg", "UI\nUI\nTI\nSTAT\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", std::string(294, 't'), ""}) + row({"2", "", ""}),
     .out = summary(2)},
    {.name = "LineOf300BytesStopsRunWithoutPubmedTable",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - " + std::string(294, 't') + "\nUI  - 2\n"},
               {"kirolane.cfg", "UI\nUI\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", ""}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
    // 1 MiB with its line feed is the longest line; one byte more is an odd line.
    {.name = "LineOfOneMebibyteTaken",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nAB  - " + std::string((1 << 20) - 7, 'm') + "\nPMID- 2\n"},
               {"kirolane.cfg", "PMID\nPMID\nAB\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", std::string((1 << 20) - 7, 'm')}) + row({"2", ""}),
     .out = summary(2)},
    {.name = "LineLongerThanOneMebibyteStopsRun",
     .args = kInOut,
     .files = {{"in.txt", "PMID- 1\nAB  - " + std::string((1 << 20) - 6, 'm') + "\nPMID- 2\n"},
               {"kirolane.cfg", "PMID\nPMID\nAB\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", ""}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
    {.name = "ZeroByteFirstIsStillOddLine",
     .args = kInOut,
     .files = {{"in.txt", std::string("PMID- 1\n\0AB  - x\nPMID- 2\n", 25)},
               {"kirolane.cfg", "PMID\nPMID\nAB\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", ""}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
};

class PubmedEndToEnd : public testing::TestWithParam<Case> {};

TEST_P(PubmedEndToEnd, Run) { e2e::checkCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, PubmedEndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- the real sample exports ----

namespace fs = std::filesystem;

// The lines of `bytes`, carriage returns dropped.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The texts of the lines that begin with `tag`, in file order.
std::vector<std::string> tagged(const std::string& bytes, const std::string& tag) {
  std::vector<std::string> out;
  for (const std::string& line : linesOf(bytes)) {
    if (line.compare(0, tag.size(), tag) == 0) out.push_back(line.substr(tag.size()));
  }
  return out;
}

// Splits the output into rows and values; a double quote in a value is written as
// two, and a value holds a line end only where a separator has one (none in the
// bundled tables).
std::vector<std::vector<std::string>> parseOutput(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::size_t p = 0;
  while (p < out.size()) {
    const std::size_t end = out.find("\r\n", p);
    if (end == std::string::npos) {
      ADD_FAILURE() << "output does not end with a line end";
      break;
    }
    const std::string line = out.substr(p, end - p);
    std::vector<std::string> values;
    std::size_t q = 0;
    while (q < line.size()) {
      if (line[q] != '"') {
        ADD_FAILURE() << "row does not hold quoted values: " << line;
        return rows;
      }
      std::string value;
      std::size_t close = line.find('"', q + 1);
      for (;;) {
        value += line.substr(q + 1, close - q - 1);
        if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != '"') break;
        value += '"';
        q = close + 1;
        close = line.find('"', q + 1);
      }
      values.push_back(value);
      q = close + 1;
      if (q < line.size() && line[q] != ',') {
        ADD_FAILURE() << "values not separated by commas: " << line;
        return rows;
      }
      if (q < line.size()) ++q;
    }
    rows.push_back(values);
    p = end + 2;
  }
  return rows;
}

struct CorpusRun {
  std::string input;
  e2e::RunResult result;
  std::string output;
  std::vector<std::vector<std::string>> rows;
};

fs::path corpus() { return fs::path(KIROLANE_CORPUS); }

// Translates a sample export with the bundled table `cfg` as kirolane.cfg, or with
// no configuration at all when `cfg` is empty.
CorpusRun translateSample(const std::string& file, const std::string& cfg) {
  CorpusRun run;
  run.input = e2e::readFile(corpus() / file);
  e2e::Sandbox box;
  box.write("in.txt", run.input);
  if (!cfg.empty()) {
    box.write("kirolane.cfg", e2e::readFile(std::string(KIROLANE_EXAMPLES) + "/" + cfg));
  }
  run.result = box.run(kInOut);
  run.output = box.read("out.csv").value_or("");
  run.rows = parseOutput(run.output);
  return run;
}

// ---- a reader of the samples written for these tests, apart from the program ----

// One item: a tag line's text with its continuation lines.
struct Item {
  std::string tag;
  std::string text;
};

// The references of a PubMed export, each as its items in file order, read the way
// the export is written: a tag of up to four characters, a dash or blank in column
// 5, a blank in column 6; continuation lines indented by six blanks; texts without
// the blanks at their ends, a wrapped line joined with one blank, or with none
// after a word broken at its hyphen (a letter, digit or non-ASCII byte, then '-'
// at the line's very end). A reference starts at each PMID line.
std::vector<std::vector<Item>> exportReferences(const std::string& bytes) {
  std::vector<std::vector<Item>> refs;
  auto trimmed = [](std::string t, bool front) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (front)
      t.erase(0,
              t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    return t;
  };
  auto brokeWord = [](const std::string& raw) {
    if (raw.size() < 2 || raw.back() != '-') return false;
    const unsigned char c = static_cast<unsigned char>(raw[raw.size() - 2]);
    return std::isalnum(c) != 0 || c >= 0x80;
  };
  bool broke = false;  // the last line added to an item ended in a broken word
  for (const std::string& line : linesOf(bytes)) {
    if (line.size() >= 6 && line.compare(0, 6, "      ") == 0) {
      const std::string t = trimmed(line.substr(6), true);
      if (refs.empty() || refs.back().empty() || t.empty()) continue;
      std::string& item = refs.back().back().text;
      item += (item.empty() || broke ? "" : " ") + t;
      broke = brokeWord(line);
      continue;
    }
    if (line.size() < 6 || (line[4] != '-' && line[4] != ' ') || line[5] != ' ') continue;
    std::string tag = line.substr(0, 4);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    if (tag == "PMID") refs.emplace_back();
    if (!refs.empty()) refs.back().push_back({tag, trimmed(line.substr(6), false)});
    broke = brokeWord(line.substr(6));
  }
  return refs;
}

std::vector<std::string> itemsOf(const std::vector<Item>& ref, const std::string& tag) {
  std::vector<std::string> out;
  for (const Item& item : ref) {
    if (item.tag == tag) out.push_back(item.text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : sep) + parts[i];
  return s;
}

// What the built-in eleven-field table makes of an old-style download, by its rules
// spelled out plainly: a tag line is 7 to 100 characters with its line feed, an ID
// of letters and blanks in columns 1-3 then a blank, a dash or blank and a blank; a
// reference starts at a UI line whose ID differs from the tag line's before; a
// repeated field and a continuation line join with the field's separator; quotes
// become apostrophes. Checks that the download stays within the other limits.
std::string oldTableOutput(const std::string& bytes) {
  const std::vector<std::string> ids = {"UI", "AU", "TI", "RF", "CM", "AD",
                                        "AB", "MH", "PT", "LA", "SO"};
  auto sepOf = [](std::size_t f) { return f == 1 ? ", " : (f == 7 || f == 8) ? "; " : " "; };
  std::string out;
  std::vector<std::string> cur;
  std::string prev = "~~";
  int field = -1;
  auto flush = [&] {
    if (!cur.empty()) out += row(cur);
  };
  const std::vector<std::string> lines = linesOf(bytes);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    EXPECT_LT(line.size() + 1, 255u) << "an odd line";
    const std::size_t n = line.size() + 1;  // the samples end with a line feed
    auto idChar = [](char c) { return c == ' ' || std::isalpha(static_cast<unsigned char>(c)); };
    const bool tagLine = n >= 7 && n <= 100 && idChar(line[0]) && idChar(line[1]) &&
                         idChar(line[2]) && line[3] == ' ' && (line[4] == '-' || line[4] == ' ') &&
                         line[5] == ' ';
    if (!tagLine) continue;
    std::string id = line.substr(0, 3);
    if (id[0] != ' ') id = id.substr(0, id.find(' '));
    std::string text = line.substr(6);
    EXPECT_LT(text.size() + 1, 93u) << "a text too long";
    for (char& c : text) c = (c == '"') ? '\'' : c;
    if (id == "UI" && prev != "UI") {
      flush();
      cur.assign(ids.size(), "");
    }
    prev = id;
    if (id[0] != ' ') {
      field = -1;
      for (std::size_t f = 0; f < ids.size(); ++f) {
        if (ids[f] == id) field = static_cast<int>(f);
      }
    }
    if (field < 0 || cur.empty()) continue;
    std::string& v = cur[static_cast<std::size_t>(field)];
    EXPECT_LT(v.size() + text.size() + 1, 10000u) << "a field too large";
    if (!v.empty()) v += sepOf(static_cast<std::size_t>(field));
    v += text;
  }
  flush();
  return out;
}

class Corpus : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(corpus())) {
      // CI runs beside the samples: there, their absence is a fault, not a skip.
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string_view(ci) == "true") {
        FAIL() << "sample exports not found at " << corpus().string() << " (CI=true)";
      }
      GTEST_SKIP() << "sample exports not found at " << corpus().string();
    }
  }
};

std::size_t column(const std::string& id) {
  const std::vector<std::string> cols = bundledColumns();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i] == id) return i;
  }
  ADD_FAILURE() << id << " is no column of examples/pubmed.cfg";
  return 0;
}

// ---- list columns split back into their items ----

// A list column of the built-in PubMed table and the items it takes: those of
// `tag`, and for a qualifier column those that end with `ending`, without it.
struct ListColumn {
  const char* id;
  const char* tag;
  const char* ending = "";
};
const ListColumn kListColumns[] = {
    {"FAU", "FAU"},
    {"AU", "AU"},
    {"AD", "AD"},
    {"LID", "LID"},
    {"AID", "AID"},
    {"MH", "MH"},
    {"OT", "OT"},
    {"PT", "PT"},
    {"LA", "LA"},
    {"AID[doi]", "AID", " [doi]"},
    {"IS(Linking)", "IS", " (Linking)"},
};

// What joins two affiliations of one author in a per-author column.
const std::string kWithinOneAuthor = " | ";

// Items met per column ID over the references checked, and the authors with two
// affiliations or more.
struct ListCounts {
  std::map<std::string, std::size_t> items;
  std::size_t authorsWithSeveral = 0;
};

// Translates `input` with the built-in PubMed table (whose separators are those of
// examples/pubmed.cfg: id_table_test checks that) and checks each list column
// of every row against the items of its reference: no item holds the column's
// separator, and the cell cut at it gives back exactly the items (an item without
// text before the first with text leaves no trace). The affiliations author by
// author, whose items hold neither of their two separators, cut at the column's
// separator give one group per author, each cut at " | " that author's AD items.
void expectListsSplitBack(const std::string& what, const std::string& input, ListCounts* counts) {
  std::map<std::string, std::string> seps = bundledSeps();
  const std::string betweenAuthors = seps["AD@FAU"];
  ASSERT_FALSE(betweenAuthors.empty());
  e2e::Sandbox box;
  box.write("in.txt", input);
  const e2e::RunResult result = box.run({"-t", "pubmed", "in.txt", "out.csv"});
  ASSERT_EQ(result.status, 0) << what << ": " << result.err;
  const std::vector<std::vector<std::string>> rows = parseOutput(box.read("out.csv").value_or(""));
  const std::vector<std::vector<Item>> refs = exportReferences(input);
  ASSERT_FALSE(refs.empty()) << what;
  ASSERT_EQ(rows.size(), refs.size()) << what;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const std::string at = what + " row " + std::to_string(i) + ", ";
    ASSERT_EQ(rows[i].size(), bundledColumns().size()) << at;
    for (const ListColumn& c : kListColumns) {
      const std::string& sep = seps[c.id];
      ASSERT_FALSE(sep.empty()) << c.id;
      const std::string ending = c.ending;
      std::vector<std::string> items;
      for (const std::string& text : itemsOf(refs[i], c.tag)) {
        if (!text.ends_with(ending)) continue;
        const std::string item = text.substr(0, text.size() - ending.size());
        if (items.empty() && item.empty()) continue;
        EXPECT_EQ(item.find(sep), std::string::npos)
            << at << c.id << " item holds \"" << sep << "\": " << item;
        items.push_back(item);
      }
      const std::string& cell = rows[i][column(c.id)];
      counts->items[c.id] += items.size();
      if (items.empty()) {
        EXPECT_EQ(cell, "") << at << c.id;
      } else {
        EXPECT_EQ(splitOn(cell, sep), items) << at << c.id << ": " << cell;
      }
    }
    // The AD items of each author: those after its FAU line (before the first
    // FAU line, the first author's); in a reference without FAU lines, its AU line.
    const std::string byTag = itemsOf(refs[i], "FAU").empty() ? "AU" : "FAU";
    const std::size_t authors = itemsOf(refs[i], byTag).size();
    std::vector<std::vector<std::string>> perAuthor(std::max<std::size_t>(authors, 1));
    std::size_t seen = 0;
    for (const Item& item : refs[i]) {
      if (item.tag == byTag) ++seen;
      if (item.tag != "AD") continue;
      for (const std::string& sep : {betweenAuthors, kWithinOneAuthor}) {
        EXPECT_EQ(item.text.find(sep), std::string::npos)
            << at << "AD@FAU item holds \"" << sep << "\": " << item.text;
      }
      perAuthor[seen == 0 ? 0 : seen - 1].push_back(item.text);
      ++counts->items["AD@FAU"];
    }
    const std::string& cell = rows[i][column("AD@FAU")];
    if (authors == 0 && perAuthor[0].empty()) {
      EXPECT_EQ(cell, "") << at << "AD@FAU";
      continue;
    }
    const std::vector<std::string> groups = splitOn(cell, betweenAuthors);
    ASSERT_EQ(groups.size(), perAuthor.size()) << at << "AD@FAU: " << cell;
    for (std::size_t a = 0; a < groups.size(); ++a) {
      if (perAuthor[a].empty()) {
        EXPECT_EQ(groups[a], "") << at << "AD@FAU author " << a;
      } else {
        EXPECT_EQ(splitOn(groups[a], kWithinOneAuthor), perAuthor[a])
            << at << "AD@FAU author " << a;
      }
      counts->authorsWithSeveral += perAuthor[a].size() > 1;
    }
  }
}

// Two references of three and two authors: the older one has one AD line for the
// paper, naming three institutions separated by "; "; in the newer one an
// affiliation ends a line with ";" before an e-mail address.
const char* const kSemicolonAffiliations =
    "PMID- 20000001\n"
    "TI  - An older record.\n"
    "FAU - Berg, Anna\n"
    "AU  - Berg A\n"
    "AD  - Department of Surgery, Example University Hospital, Oslo, Norway; Institute\n"
    "      of Physiology, Example College, Bergen, Norway; Norwegian Kidney Registry,\n"
    "      Oslo, Norway.\n"
    "FAU - Dahl, Per\n"
    "AU  - Dahl P\n"
    "FAU - Lie, Kari\n"
    "AU  - Lie K\n"
    "\n"
    "PMID- 35000002\n"
    "TI  - A newer record.\n"
    "FAU - Holm, Ola\n"
    "AU  - Holm O\n"
    "AD  - Renal Unit, Example Hospital, Tromso, Norway;\n"
    "      ola.holm@example.org.\n"
    "AD  - Norwegian Kidney Registry, Oslo, Norway.\n"
    "FAU - Moe, Eva\n"
    "AU  - Moe E\n"
    "AD  - Department of Nephrology, Example University Hospital, Oslo, Norway.\n";

TEST(PubmedListColumns, AffiliationsHoldingSemicolonsSplitBack) {
  std::size_t holding = 0;
  for (const auto& ref : exportReferences(kSemicolonAffiliations)) {
    for (const std::string& ad : itemsOf(ref, "AD")) holding += ad.find("; ") != std::string::npos;
  }
  ASSERT_EQ(holding, 2u) << "the affiliations the fixture is for";
  ListCounts counts;
  expectListsSplitBack("fixture", kSemicolonAffiliations, &counts);
  EXPECT_EQ(counts.items["FAU"], 5u);
  EXPECT_EQ(counts.items["AD"], 4u);
  EXPECT_EQ(counts.items["AD@FAU"], 4u);
  EXPECT_EQ(counts.authorsWithSeveral, 1u);
}

// The first tag line's tag: a line whose columns 1 to 4 are capital letters then
// blanks, with a dash or blank in column 5 and a blank in column 6.
std::string firstTag(const std::string& bytes) {
  for (const std::string& line : linesOf(bytes)) {
    if (line.size() < 6 || (line[4] != '-' && line[4] != ' ') || line[5] != ' ') continue;
    std::string tag = line.substr(0, 4);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    if (!tag.empty() &&
        std::all_of(tag.begin(), tag.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
      return tag;
    }
  }
  return "";
}

// Every PubMed export among the samples (its first tag PMID, or PMC for PubMed
// Central), and the export of 2001 whose records name their authors by AU lines
// only, through the built-in PubMed table: each list column's cells split back
// into their items. Every list column has items there, and some author has two
// affiliations or more, so that each cut is made.
TEST_F(Corpus, ListColumnsSplitBackIntoTheirItems) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(corpus())) {
    if (!e.is_regular_file()) continue;
    const std::string tag = firstTag(e2e::readFile(e.path()));
    if (tag == "PMID" || tag == "PMC" || e.path().filename() == "pybliographer_pubmed_2001.med") {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no PubMed export in " << corpus().string();
  ListCounts counts;
  for (const fs::path& f : files) {
    expectListsSplitBack(f.filename().string(), e2e::readFile(f), &counts);
  }
  for (const ListColumn& c : kListColumns) EXPECT_GT(counts.items[c.id], 0u) << c.id;
  EXPECT_GT(counts.items["AD@FAU"], 0u);
  EXPECT_GT(counts.authorsWithSeveral, 0u);
}

// Every export whose references start at PMID: one row per PMID line, in file order, every row with
// all columns, and the title of each reference starting with its TI line's text.
TEST_F(Corpus, ModernExportsTranslateWithBundledTable) {
  const char* const files[] = {
      "biopython_pubmed_result1.txt",
      "biopython_pubmed_result2.txt",
      "biopython_pubmed_result3.txt",
      "bioruby_20146148_modified.medline",
      "nbib_pmc_medlars.txt",
      "pubmed_2025_export_imrafaela.txt",
      // A 2001 export: UI, then PMID at once, then the rest of the reference.
      "pybliographer_pubmed_2001.med",
  };
  const std::size_t ncols = bundledColumns().size();
  for (const char* file : files) {
    const CorpusRun run = translateSample(file, "pubmed.cfg");
    const std::vector<std::string> pmids = tagged(run.input, "PMID- ");
    const std::vector<std::string> titles = tagged(run.input, "TI  - ");
    ASSERT_FALSE(pmids.empty()) << file;
    EXPECT_EQ(run.result.status, 0) << file;
    EXPECT_EQ(run.result.err, "") << file;
    EXPECT_NE(run.result.out.find("References translated: " + std::to_string(pmids.size())),
              std::string::npos)
        << file;
    ASSERT_EQ(run.rows.size(), pmids.size()) << file;
    ASSERT_EQ(titles.size(), pmids.size()) << file;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      ASSERT_EQ(run.rows[i].size(), ncols) << file << " row " << i;
      EXPECT_EQ(run.rows[i][column("PMID")], pmids[i]) << file << " row " << i;
      std::string title = titles[i];
      for (char& c : title) c = (c == '"') ? '\'' : c;
      EXPECT_EQ(run.rows[i][column("TI")].compare(0, title.size(), title), 0)
          << file << " row " << i << ": " << run.rows[i][column("TI")];
    }
  }
}

TEST_F(Corpus, WrappedMeshHeadingsStayWhole) {
  struct Want {
    const char* file;
    const char* heading;
  };
  const Want wants[] = {
      {"biopython_pubmed_result3.txt",
       "High-Intensity Focused Ultrasound Ablation/adverse effects/instrumentation/*methods"},
      {"bioruby_20146148_modified.medline",
       "Motorcycles/classification/legislation & jurisprudence/*statistics & numerical data"},
  };
  for (const Want& w : wants) {
    const CorpusRun run = translateSample(w.file, "pubmed.cfg");
    ASSERT_EQ(run.rows.size(), 1u) << w.file;
    const std::string mh = "; " + run.rows[0][column("MH")] + "; ";
    EXPECT_NE(mh.find(std::string("; ") + w.heading + "; "), std::string::npos) << w.file << mh;
    // As many headings as MH lines.
    std::size_t items = 0;
    for (std::size_t p = 0; (p = mh.find("; ", p)) != std::string::npos; p += 2) ++items;
    EXPECT_EQ(items - 1, tagged(run.input, "MH  - ").size()) << w.file;
  }
}

TEST_F(Corpus, AuthorsAndAffiliationsOfCurrentExport) {
  const CorpusRun run = translateSample("pubmed_2025_export_imrafaela.txt", "pubmed.cfg");
  ASSERT_EQ(run.rows.size(), 11u);
  const std::vector<std::string>& first = run.rows[0];
  EXPECT_EQ(first[column("PMID")], "41023212");
  EXPECT_EQ(first[column("TI")],
            "Cognitive efficiency in VR simulated natural indoor environments examined through "
            "EEG and affective responses.");
  EXPECT_EQ(first[column("FAU")], "Kim, Sieun");
  EXPECT_EQ(first[column("AD")].rfind("Department of Interior Architecture and Built "
                                      "Environment, Yonsei University, 50, Yonsei-ro, ",
                                      0),
            0u)
      << first[column("AD")];
  EXPECT_EQ(first[column("LID")], "10.1038/s41598-025-18629-z [doi]");
  // One author name per FAU line in every reference.
  const std::vector<std::string> lines = linesOf(run.input);
  std::size_t fau = 0, joined = 0;
  for (const std::string& line : lines) fau += line.compare(0, 6, "FAU - ") == 0;
  for (const auto& r : run.rows) {
    const std::string& v = r[column("FAU")];
    if (v.empty()) continue;
    joined += 1;
    for (std::size_t p = 0; (p = v.find("; ", p)) != std::string::npos; p += 2) ++joined;
  }
  EXPECT_EQ(joined, fau);
}

TEST_F(Corpus, PmcExportKeepsEmptyAbstractAndUtf8) {
  const CorpusRun run = translateSample("nbib_pmc_medlars.txt", "pubmed.cfg");
  ASSERT_EQ(run.rows.size(), 5u);
  EXPECT_EQ(run.rows[0][column("PMID")], "30042925");
  EXPECT_EQ(run.rows[0][column("AB")], "");
  EXPECT_NE(run.rows[0][column("AD")].find("Tokyo Women\xe2\x80\x99s Medical University"),
            std::string::npos);
}

// The samples of today's exports (and of PubMed Central's), with no configuration
// at all: the built-in PubMed table, announced; one row per PMID line; the DOI
// column holds the article IDs marked [doi]; the affiliations author by author line
// up with the full author names, item for item.
TEST_F(Corpus, ExportsTranslateWithNoSetUp) {
  const char* const files[] = {
      "biopython_pubmed_result1.txt", "biopython_pubmed_result2.txt",
      "biopython_pubmed_result3.txt", "bioruby_20146148_modified.medline",
      "nbib_pmc_medlars.txt",         "pubmed_2025_export_imrafaela.txt",
  };
  const std::vector<std::string> cols = bundledColumns();
  const std::string betweenAuthors = bundledSeps()["AD@FAU"];
  ASSERT_FALSE(betweenAuthors.empty());
  for (const char* file : files) {
    const CorpusRun run = translateSample(file, "");
    const std::vector<std::vector<Item>> refs = exportReferences(run.input);
    ASSERT_FALSE(refs.empty()) << file;
    EXPECT_EQ(run.result.status, 0) << file;
    EXPECT_EQ(run.result.out.rfind(dos(kChosen), 0), 0u) << file << ": " << run.result.out;
    // Every tag of a real export is a tag of the PubMed format: the table leaves
    // some out on purpose, which is no news.
    EXPECT_EQ(run.result.out.find("notice code:  3"), std::string::npos)
        << file << ": " << run.result.out;
    ASSERT_EQ(run.rows.size(), tagged(run.input, "PMID- ").size()) << file;
    ASSERT_EQ(run.rows.size(), refs.size()) << file;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const std::vector<std::string>& r = run.rows[i];
      ASSERT_EQ(r.size(), cols.size()) << file << " row " << i;
      EXPECT_EQ(r[column("PMID")], itemsOf(refs[i], "PMID")[0]) << file << " row " << i;
      // Every character of the title and the abstract.
      EXPECT_EQ(r[column("TI")], joined(itemsOf(refs[i], "TI"), " ")) << file << " row " << i;
      EXPECT_EQ(r[column("AB")], joined(itemsOf(refs[i], "AB"), " ")) << file << " row " << i;
      std::vector<std::string> dois;
      for (const std::string& aid : itemsOf(refs[i], "AID")) {
        const std::string mark = " [doi]";
        if (aid.size() > mark.size() &&
            aid.compare(aid.size() - mark.size(), mark.size(), mark) == 0) {
          dois.push_back(aid.substr(0, aid.size() - mark.size()));
        }
      }
      EXPECT_EQ(r[column("AID[doi]")], joined(dois, "; ")) << file << " row " << i;
      // The affiliations of each author: the AD items after its FAU line (those
      // before the first FAU line are the first author's).
      const std::size_t authors = itemsOf(refs[i], "FAU").size();
      std::vector<std::vector<std::string>> perAuthor(authors == 0 ? 1 : authors);
      std::size_t seen = 0;  // FAU lines so far
      bool anyAd = false;
      for (const Item& item : refs[i]) {
        if (item.tag == "FAU") ++seen;
        if (item.tag != "AD") continue;
        ASSERT_EQ(item.text.find(betweenAuthors), std::string::npos)
            << file << ": the count below needs it";
        perAuthor[seen == 0 ? 0 : seen - 1].push_back(item.text);
        anyAd = true;
      }
      std::vector<std::string> groups;
      groups.reserve(perAuthor.size());
      for (const auto& g : perAuthor) groups.push_back(joined(g, " | "));
      const std::string& adFau = r[column("AD@FAU")];
      if (authors == 0 && !anyAd) {
        EXPECT_EQ(adFau, "") << file << " row " << i;
        continue;
      }
      EXPECT_EQ(adFau, joined(groups, betweenAuthors)) << file << " row " << i;
      std::size_t items = 1;
      for (std::size_t p = 0; (p = adFau.find(betweenAuthors, p)) != std::string::npos;
           p += betweenAuthors.size()) {
        ++items;
      }
      EXPECT_EQ(items, std::max<std::size_t>(authors, 1)) << file << " row " << i;
    }
  }
}

// Old-style downloads, with no configuration: the built-in eleven-field table, as
// it always was, and nothing announced.
TEST_F(Corpus, OldDownloadsTranslateAsBeforeWithNoSetUp) {
  const char* const files[] = {"pybliographer_medline_1999.med", "pybliographer_medline_latin1.med",
                               "pybliographer_pubmed_2001.med"};
  for (const char* file : files) {
    const CorpusRun run = translateSample(file, "");
    EXPECT_EQ(run.result.status, 0) << file;
    EXPECT_EQ(run.result.out.find("PubMed"), std::string::npos) << file;
    EXPECT_EQ(run.output, oldTableOutput(run.input)) << file;
    EXPECT_EQ(run.rows.size(), tagged(run.input, "UI  - ").size()) << file;
  }
}

// Old-style downloads start each reference with UI; they take the old-style table.
TEST_F(Corpus, OldDownloadsTranslateWithOldTable) {
  const char* const files[] = {"pybliographer_medline_1999.med", "pybliographer_medline_latin1.med",
                               "pybliographer_pubmed_2001.med"};
  for (const char* file : files) {
    const CorpusRun run = translateSample(file, "kirolane.cfg");
    const std::vector<std::string> uis = tagged(run.input, "UI  - ");
    ASSERT_FALSE(uis.empty()) << file;
    EXPECT_EQ(run.result.status, 0) << file;
    ASSERT_EQ(run.rows.size(), uis.size()) << file;
    for (std::size_t i = 0; i < uis.size(); ++i) {
      ASSERT_FALSE(run.rows[i].empty()) << file;
      EXPECT_EQ(run.rows[i][0], uis[i]) << file << " row " << i;
    }
  }
}

}  // namespace
