// End-to-end cases: the built binary run in a temporary folder, every byte of its
// output file, standard output, standard error and its exit status compared.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e_support.h"

namespace {

using e2e::dos;
using e2e::fatalReport;
using e2e::kHints;
using e2e::notices;
using e2e::plainReport;
using e2e::progress;
using e2e::refs;
using e2e::refsOut;
using e2e::row;
using e2e::row11;
using e2e::summary;

using e2e::Case;

const std::vector<std::string> kInOut = {"in.txt", "out.csv"};

// A small download: repeated and continued fields, a quote, an unknown tag.
const std::string kBasic =
    "UI  - 96000001\n"
    "AU  - Smith J\n"
    "AU  - Doe \"Q\" R\n"
    "TI  - A study of things\n"
    "      and more things\n"
    "DA  - 19960101\n"
    "MH  - Alpha\n"
    "MH  - Beta\n"
    "\n"
    "UI  - 96000002\n"
    "TI  - Second\n";
// The pairs give a column number and its text. The two AU lines join with ", ", the MH lines with
// "; ", and the continued TI with one blank, while the double quotes around Q come out as single
// ones. DA appears in no column, which is why runs over kBasic with the built-in table expect
// notice 3.
const std::string kBasicOut = row11({{1, "96000001"},
                                     {2, "Smith J, Doe 'Q' R"},
                                     {3, "A study of things and more things"},
                                     {8, "Alpha; Beta"}}) +
                              row11({{1, "96000002"}, {3, "Second"}});

// The length counts the tag, the fill and the line feed: tagLine("TI  - ", 98) is 6 + 91 + 1
// bytes, hence the 91 x's expected by TagLineOf98Accepted. It must be at least tag.size() + 1,
// since the unsigned subtraction would otherwise wrap round to a huge count.
std::string tagLine(const std::string& tag, std::size_t lengthWithLf, char fill = 'x') {
  return tag + std::string(lengthWithLf - tag.size() - 1, fill) + "\n";
}

// A second reference whose AB grows to exactly 9999 characters (9998 of value and
// text plus one separator); `over` adds an empty continuation that passes the limit.
std::string bigField(bool over) {
  // UI 1 and UI 2 stand next to each other and so make one reference, "1 2". It is complete before
  // the large AB begins, which is why its row is still expected in the output when the field
  // proves too long.
  std::string s = "UI  - 1\nUI  - 2\nAU  - a\nUI  - 3\nAB  - " + std::string(90, 'a') + "\n";
  // Each continuation adds a separator and 90 characters, so the field stands at 90 + 108 * 91 =
  // 9918 after the loop. The lines themselves are 97 bytes with the line feed, short enough not to
  // run into the line length limit instead.
  for (int i = 0; i < 108; ++i) s += "      " + std::string(90, 'b') + "\n";
  // One separator and 80 characters bring 9918 to exactly 9999.
  s += "      " + std::string(80, 'c') + "\n";
  // A continuation without text still adds its separator, so this line alone takes the field from
  // 9999 to 10000.
  if (over) s += "      \n";
  // A further reference shows that a field filled to its limit does not disturb what follows:
  // FieldAtItsLimit expects a third row for it.
  return s + "UI  - 4\n";
}

// Builds the joined AB text that bigField(false) should give, with the separators written out as
// blanks. The counts 90, 108 and 80 must change together with those in bigField, or the two no
// longer describe the same field.
std::string bigFieldValue() {
  std::string v = std::string(90, 'a');
  for (int i = 0; i < 108; ++i) v += " " + std::string(90, 'b');
  return v + " " + std::string(80, 'c');
}

// The expected file for 32770 references of input: rows up to 32766, and nothing for the last
// four. The final row is added apart from refsOut because it has its first column filled and no
// other. ReferenceCap expects the same 32766 in its summary.
std::string cap() {
  std::string out = refsOut(32765) + row11({{1, "32766"}});
  return out;
}

// Gives a name of 104 characters. The extension comes last, so a name cut short anywhere would
// lose part of it and no longer match the file that the case supplies or looks for.
std::string longName(char c) { return std::string(100, c) + ".txt"; }

// Thirty two-letter IDs, AA to BD; AA also starts a reference.
std::string fields30Cfg() {
  // The first configuration line names the tag that starts a reference and the lines after it name
  // the columns. AA therefore stands here once as the start and again from the loop as column one.
  std::string cfg = "AA\n";
  // The quotient picks the first letter and the remainder the second: i = 0 gives AA, 25 gives AZ,
  // 26 gives BA and 29 gives BD. The char(...) casts are needed because a braced list does not
  // accept an int narrowed to char.
  for (int i = 0; i < 30; ++i) cfg += std::string{char('A' + i / 26), char('A' + i % 26), '\n'};
  return cfg;
}

// Matches fields30Cfg with the input of ThirtyFields: AA fills the first column, BD the thirtieth,
// and the 28 between stay empty but are still written. A column lost or shifted on the way would
// move "thirty".
std::string fields30Out() {
  std::vector<std::string> v(30);
  v[0] = "one";
  v[29] = "thirty";
  return row(v);
}

// Each row is one run of the program and what it must leave behind. Designated initializers have
// to follow the order in which Case declares its members. In ContinuationEdgeCases, AB begins as
// "a"; the empty continuation adds one blank; the next adds a separator and " x", giving "a   x";
// then y and z follow with one blank each. The lines "lost" and "not a tag line" add nothing, yet
// leave AB open for the z after them.
const Case kCases[] = {
    // ---- translation with the built-in table ----
    {.name = "BuiltinTableBasic",
     .args = kInOut,
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = kBasicOut,
     .out = notices({3}) + summary(2)},
    {.name = "DosLineEndsAndCtrlZ",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\r\nTI  - a\r\n      b\r\n\x1a\r\n\x1a\x1a"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a b"}}),
     .out = summary(1)},
    // The data end at a Ctrl-Z; references after it are left out, not without a
    // word (and a Ctrl-Z within a line ends it there).
    {.name = "DataAfterCtrlZIsNoticed",
     .args = kInOut,
     .files = {{"in.txt",
                "UI  - 1\r\nTI  - a\r\nUI  - 2\r\nTI  - b\x1a c\r\nUI  - 3\r\nUI  - 4\r\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a"}}) + row11({{1, "2"}, {3, "b"}}),
     .out = notices({9}) + summary(2)},
    {.name = "DataFarAfterCtrlZIsNoticed",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n\x1a" + std::string(200000, '\n') + "UI  - 2\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}}),
     .out = notices({9}) + summary(1)},
    {.name = "CarriageReturnsDroppedAnywhere",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\rb\r\r\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "ab"}}),
     .out = summary(1)},
    {.name = "RecordStartTwiceIsOneReference",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n\nUI  - 2\nAU  - x\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1 2"}, {2, "x"}}),
     .out = summary(1)},
    {.name = "RecordStartAfterContinuationStartsReference",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n      more\nUI  - 2\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1 more"}}) + row11({{1, "2"}}),
     .out = summary(2)},
    {.name = "TextBeforeFirstReferenceIsDropped",
     .args = kInOut,
     .files = {{"in.txt", "AU  - early\nUI  - 1\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}}),
     .out = summary(1)},
    {.name = "EmptyInput",
     .args = kInOut,
     .files = {{"in.txt", ""}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6}) + summary(0)},
    {.name = "NoRecordStartLine",
     .args = kInOut,
     .files = {{"in.txt", "AU  - x\nXX  - y\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
    {.name = "ContinuationEdgeCases",
     .args = kInOut,
     .files =
         {{"in.txt",
           "UI  - 1\nAB  - a\n      \n       x\n     lost\n\n AU - y\nnot a tag line\n      z\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {7, "a   x y z"}}),
     .out = summary(1)},
    {.name = "ContinuationOfUnknownOrNoTagLine",
     .args = kInOut,
     .files = {{"in.txt", "      orphan\nUI  - 1\nXX  - a\n      b\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}}),
     .out = notices({3}) + summary(1)},
    {.name = "IdRules",
     .args = kInOut,
     .files = {{"in.txt",
                "UI  - 1\nau  - lower\nU I - one letter\nAU\t - tab\nA1  - digit\nAU -  dash\n"
                "AU    blank five\nTIX - three\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {2, "blank five"}}),
     .out = notices({3}) + summary(1)},
    {.name = "EmptyTextAddsSeparator",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nAU  - a\nAU  - \nMH  - \n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {2, "a, "}}),
     .out = summary(1)},
    {.name = "LastLineWithoutLineFeed",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - end"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "end"}}),
     .out = summary(1)},
    {.name = "ZeroByteInsideLineEndsIt",
     .args = kInOut,
     .files = {{"in.txt", std::string("UI  - 1\nTI  - ab\0cd\n", 20)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "ab"}}),
     .out = summary(1)},

    // ---- line lengths ----
    {.name = "TagLineOf98Accepted",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n" + tagLine("TI  - ", 98)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, std::string(91, 'x')}}),
     .out = summary(1)},
    {.name = "TagLineOf99IsFatal",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nUI  - 2\nTI  - a\nUI  - 3\n" + tagLine("TI  - ", 99)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1 2"}, {3, "a"}}),
     .out = kHints,
     .err = fatalReport("lnSplitr", "Bad input line."),
     .status = 20},
    {.name = "LongTagLinesSkippedWithNotice",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n" + tagLine("TI  - ", 101) + tagLine("AU  - ", 150) +
                              tagLine("      ", 254) + "AB  - k\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {7, "k"}}),
     .out = notices({8}) + summary(1)},
    // The first length past a tag line's, alone (notice 8 is raised once): a tag
    // line and a continuation line of 101 bytes are skipped, not too long a text.
    {.name = "TagLineOf101AloneSkippedWithNotice",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n" + tagLine("TI  - ", 101) + "AB  - k\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {7, "k"}}),
     .out = notices({8}) + summary(1)},
    {.name = "ContinuationLineOf101AloneSkippedWithNotice",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\n" + tagLine("      ", 101) + "      b\nAB  - k\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a b"}, {7, "k"}}),
     .out = notices({8}) + summary(1)},
    // Only a line with the tag prefix is a tag line lost for its length.
    {.name = "LongLinesWithoutPrefixSkippedWithoutNotice",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\n" + tagLine("TI1 - ", 150) + tagLine("Text: ", 200) +
                              tagLine("\tI  - ", 120) + "AB  - k\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {7, "k"}}),
     .out = summary(1)},
    {.name = "LineOf255StopsRun",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\n" + tagLine("AU  - ", 255) + "UI  - 2\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a"}}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
    {.name = "ZeroFirstByteStopsRun",
     .args = kInOut,
     .files = {{"in.txt", std::string("UI  - 1\n\0AU  - x\n", 17)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
    {.name = "OddFirstLineTranslatesNothing",
     .args = kInOut,
     .files = {{"in.txt", std::string("\0UI  - 1\n", 9)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({1, 4, 6}) + summary(0),
     .status = 40},

    // ---- field and reference limits ----
    {.name = "FieldAtItsLimit",
     .args = kInOut,
     .files = {{"in.txt", bigField(false)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1 2"}, {2, "a"}}) + row11({{1, "3"}, {7, bigFieldValue()}}) +
                 row11({{1, "4"}}),
     .out = summary(3)},
    {.name = "FieldPastItsLimitIsFatal",
     .args = kInOut,
     .files = {{"in.txt", bigField(true)}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1 2"}, {2, "a"}}),
     .out = kHints,
     .err = fatalReport("AppdLnToRef", "Field far too large to be part of MEDLINE"),
     .status = 30},
    {.name = "ProgressEveryFifthReference",
     .args = kInOut,
     .files = {{"in.txt", refs(12)}},
     .outName = "out.csv",
     .outBytes = refsOut(12),
     .out = progress(12) + summary(12)},
    {.name = "ReferenceCap",
     .args = kInOut,
     .files = {{"in.txt", refs(32770)}},
     .outName = "out.csv",
     .outBytes = cap(),
     .out = progress(32765) + notices({5}) + summary(32766),
     .status = 40},

    // ---- file names ----
    {.name = "BothNamesPrompted",
     .stdinText = "in.txt\nout.csv\n",
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = kBasicOut,
     .out = "\nName of file to be translated: Save results as: " + notices({3}) + summary(2)},
    {.name = "OutputNamePrompted",
     .args = {"in.txt"},
     .stdinText = "out.csv\r\n",
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = kBasicOut,
     .out = "\nSave results as: " + notices({3}) + summary(2)},
    // Nobody sees a prompt that goes where the output goes: with the input given
    // on a terminal and standard output elsewhere (`kirolane in.txt > out.csv`),
    // the output is standard output and the console is on standard error; an input
    // name still to be asked for is asked there.
    {.name = "MissingOutputNameOnATerminalWritesStandardOutput",
     .args = {"in.txt"},
     .stdinTerminal = true,
     .files = {{"in.txt", kBasic}},
     .stdoutBytes = kBasicOut,
     .err = notices({3}) + summary(2)},
    {.name = "NoNameOnATerminalAsksOnStandardError",
     .stdinText = "in.txt\n",
     .stdinTerminal = true,
     .files = {{"in.txt", kBasic}},
     .stdoutBytes = kBasicOut,
     .err = "\nName of file to be translated: " + notices({3}) + summary(2)},
    // Data on standard input, no name given (`kirolane < in.txt > out.csv`): they
    // are translated to standard output, every byte of them; names on standard
    // input (a script answering the prompts) are taken as names, as always.
    {.name = "DataOnStandardInputWithoutNames",
     .stdinText = "\r\n\n" + dos(kBasic),
     .stdoutBytes = kBasicOut,
     .err = notices({3}) + summary(2)},
    {.name = "ExportOnStandardInputWithoutNames",
     .stdinText = "\xEF\xBB\xBFPMID- 1\nTI  - t\n",
     .stdoutBytes = e2e::row({"1", "t", "", "", "", "", "", "", "", "", "", "", "",
                              "",  "",  "", "", "", "", "", "", "", "", "", "", "",
                              "",  "",  "", "", "", "", "", "", ""}),
     .err = "\nInput is a PubMed export: using the built-in PubMed table." + summary(1)},
    // Lines of blanks before the first tag line are blank lines, and a carriage
    // return is dropped wherever it stands, as when the data are read: the data
    // are told from a typed name as `kirolane -` reads them.
    {.name = "DataAfterALineOfBlanksOnStandardInput",
     .stdinText = "  \n \t\r\nUI  - 1\nTI  - b\n",
     .stdoutBytes = row11({{1, "1"}, {3, "b"}}),
     .err = summary(1)},
    {.name = "ExportWithACarriageReturnInItsFirstTagLineOnStandardInput",
     .stdinText = "PM\rID- 1\nTI  - t\n",
     .stdoutBytes = e2e::row({"1", "t", "", "", "", "", "", "", "", "", "", "", "",
                              "",  "",  "", "", "", "", "", "", "", "", "", "", "",
                              "",  "",  "", "", "", "", "", "", ""}),
     .err = "\nInput is a PubMed export: using the built-in PubMed table." + summary(1)},
    // Names typed after a line of blanks are still names (the blanks the first).
    {.name = "NamesAfterALineOfBlanksAreTakenAsNames",
     .stdinText = "  \nin.txt\n",
     .files = {{"in.txt", kBasic}},
     .outName = "in.txt",
     .outBytes = kBasic,
     .out = std::string("\nName of file to be translated: Save results as: ") + kHints,
     .err = fatalReport("pname", "cannot open read file"),
     .status = 10},
    {.name = "EmptyTypedNameExitsQuietly",
     .stdinText = "\n",
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nName of file to be translated: ",
     .status = 1},
    {.name = "EndOfInputAtSecondPrompt",
     .stdinText = "in.txt\n",
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nName of file to be translated: Save results as: ",
     .status = 1},
    {.name = "LongNamesUsedWhole",
     .args = {longName('i')},
     .stdinText = longName('o') + "\n",
     .files = {{longName('i'), kBasic}},
     .outName = longName('o'),
     .outBytes = kBasicOut,
     .out = "\nSave results as: " + notices({3}) + summary(2)},
    {.name = "ThreeArgumentsIsFatal",
     .args = {"in.txt", "out.csv", "x"},
     .files = {{"in.txt", kBasic}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = kHints,
     .err = fatalReport("getFileNm", "Error in User Input"),
     .status = 130},

    // ---- files that cannot be used ----
    {.name = "InputMissing",
     .args = {"missing.txt", "out.csv"},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = kHints,
     .err = fatalReport("pname", "cannot open read file"),
     .status = 10},
    {.name = "OutputFolderMissing",
     .args = {"in.txt", "no/such/out.csv"},
     .files = {{"in.txt", kBasic}},
     .out = kHints,
     .err = fatalReport("pname", "cannot open write file"),
     .status = 10},
    {.name = "OutputIsFolder",
     .args = {"in.txt", "sub"},
     .files = {{"in.txt", kBasic}, {"sub/x", ""}},
     .out = kHints,
     .err = fatalReport("pname", "cannot open write file"),
     .status = 10},
    // Two downloads named (`kirolane pubmed-1.txt pubmed-2.txt`): the second is not
    // emptied for an output, however it was named; a file that only holds tag
    // lines further on is no download and is written over.
    {.name = "OutputThatIsADownloadIsLeftAlone",
     .args = {"in.txt", "p2.txt"},
     .files = {{"in.txt", kBasic}, {"p2.txt", "\xEF\xBB\xBF \r\nPMID- 2\r\nTI  - b\r\n"}},
     .outName = "p2.txt",
     .outBytes = "\xEF\xBB\xBF \r\nPMID- 2\r\nTI  - b\r\n",
     .err = "kirolane: will not write over 'p2.txt': it begins as a MEDLINE or PubMed download "
            "does (give --force to write over it)\n",
     .status = 10},
    {.name = "PromptedOutputThatIsADownloadIsLeftAlone",
     .args = {"in.txt"},
     .stdinText = "old.med\n",
     .files = {{"in.txt", kBasic}, {"old.med", "UI  - 1\n"}},
     .outName = "old.med",
     .outBytes = "UI  - 1\n",
     .out = "\nSave results as: ",
     .err = "kirolane: will not write over 'old.med': it begins as a MEDLINE or PubMed download "
            "does (give --force to write over it)\n",
     .status = 10},
    {.name = "OutputWithTagLinesAfterItsFirstLineIsWrittenOver",
     .args = {"in.txt", "notes.txt"},
     .files = {{"in.txt", kBasic}, {"notes.txt", "my notes\nUI  - 1\n"}},
     .outName = "notes.txt",
     .outBytes = kBasicOut,
     .out = notices({3}) + summary(2)},
    {.name = "InputIsOutput",
     .args = {"in.txt", "./in.txt"},
     .files = {{"in.txt", kBasic}},
     .outName = "in.txt",
     .outBytes = kBasic,
     .out = kHints,
     .err = fatalReport("pname", "input and output are the same file"),
     .status = 10},
    {.name = "OutputToFullDevice",
     .args = {"in.txt", "/dev/full"},
     .files = {{"in.txt", kBasic}},
     .out = kHints,
     .err = fatalReport("translateFile", "write failed"),
     .status = 80},
    {.name = "InputIsFolder",
     .args = {"sub", "out.csv"},
     .files = {{"sub/x", ""}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6, 7}) + summary(0),
     .status = 40},

    // ---- configuration file ----
    {.name = "ConfigInCurrentFolder",
     .args = kInOut,
     .files = {{"in.txt", kBasic}, {"kirolane.cfg", "UI\nTI\nAU \"; \"\n"}},
     .outName = "out.csv",
     .outBytes =
         row({"A study of things and more things", "Smith J; Doe 'Q' R"}) + row({"Second", ""}),
     .out = notices({3}) + summary(2)},
    {.name = "ConfigFromKirolaneFolder",
     .args = kInOut,
     .files = {{"in.txt", kBasic}, {"cfgdir/kirolane.cfg", "UI\nMH\n"}},
     .env = {{"KIROLANE", "cfgdir"}},
     .outName = "out.csv",
     .outBytes = row({"Alpha Beta"}) + row({""}),
     .out = notices({3}) + summary(2)},
    {.name = "CurrentFolderConfigWins",
     .args = kInOut,
     .files = {{"in.txt", kBasic},
               {"kirolane.cfg", "UI\nUI\n"},
               {"cfgdir/kirolane.cfg", "UI\nMH\n"}},
     .env = {{"KIROLANE", "cfgdir"}},
     .outName = "out.csv",
     .outBytes = row({"96000001"}) + row({"96000002"}),
     .out = notices({3}) + summary(2)},
    {.name = "KirolaneFolderMissing",
     .args = kInOut,
     .files = {{"in.txt", kBasic}},
     .env = {{"KIROLANE", "no-such-dir"}},
     .outName = "out.csv",
     .outBytes = kBasicOut,
     .out = notices({3}) + summary(2)},
    {.name = "ConfigThatIsFolderIgnored",
     .args = kInOut,
     .files = {{"in.txt", kBasic}, {"kirolane.cfg/x", ""}},
     .outName = "out.csv",
     .outBytes = kBasicOut,
     .out = notices({3}) + summary(2)},
    {.name = "SeparatorWithLineFeed",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nAU  - A\nAU  - B\n"}, {"kirolane.cfg", "UI\r\nUI\r\nAU \r\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "A\r\nB"}),
     .out = summary(1)},
    {.name = "ThirtyFields",
     .args = kInOut,
     .files = {{"in.txt", "AA  - one\nBD  - thirty\n"}, {"kirolane.cfg", fields30Cfg()}},
     .outName = "out.csv",
     .outBytes = fields30Out(),
     .out = summary(1)},
    {.name = "OnlyRecordStartLine",
     .args = kInOut,
     .files = {{"in.txt", kBasic}, {"kirolane.cfg", "UI\n"}},
     .outName = "out.csv",
     .outBytes = "\"\"\r\n\"\"\r\n",
     .out = notices({3}) + summary(2)},
    {.name = "EmptyConfigStartsAtSkippedFirstLine",
     .args = kInOut,
     .files = {{"in.txt", "\n" + kBasic}, {"kirolane.cfg", ""}},
     .outName = "out.csv",
     .outBytes = "\"\"\r\n",
     .out = notices({3}) + summary(1)},
    {.name = "EmptyConfigTagLineFirst",
     .args = kInOut,
     .files = {{"in.txt", kBasic}, {"kirolane.cfg", ""}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
    {.name = "RecordStartNotAField",
     .args = kInOut,
     .files = {{"in.txt", "PM  - 1\nTI  - x\nPM  - 2\n"}, {"kirolane.cfg", "PM\nTI\n"}},
     .outName = "out.csv",
     .outBytes = row({"x"}) + row({""}),
     .out = notices({3}) + summary(2)},
    {.name = "OneLetterIds",
     .args = kInOut,
     .files = {{"in.txt", "X   - 1\nY   - a\nY   - b\nX   - 2\n"}, {"kirolane.cfg", "X\nX\nY\n"}},
     .outName = "out.csv",
     .outBytes = row({"1", "a b"}) + row({"2", ""}),
     .out = summary(2)},
    {.name = "DuplicateIdTakesFirstColumn",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nAU  - a\n"}, {"kirolane.cfg", "UI\nAU\nAU\n"}},
     .outName = "out.csv",
     .outBytes = row({"a", ""}),
     .out = notices({3}) + summary(1)},
};

// The fixture keeps no state of its own. Deriving from TestWithParam is what hands the shared test
// body its table row through GetParam().
class EndToEnd : public testing::TestWithParam<Case> {};

// One body serves the whole table, so a new case is normally a new row in kCases. A check that a
// Case cannot express belongs in EndToEndExtra below.
TEST_P(EndToEnd, Run) { e2e::checkCase(GetParam()); }

// The lambda makes the row's name part of the test's name, so a single case can be picked with
// --gtest_filter. GoogleTest therefore requires the names to be unique and made of letters and
// digits, without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---- cases that need more than a table row ----

TEST(EndToEndExtra, SameFileThroughLinksIsRefused) {
  // Both kinds of link are tried because they differ underneath: a hard link is a second directory
  // entry for the same file, a symbolic link a file of its own that leads to it. In neither case
  // do the two names given to the program look alike.
  for (const bool symbolic : {false, true}) {
    // Declared inside the loop so that each pass has its own folder; link.csv left from the first
    // pass would make the second link creation throw.
    e2e::Sandbox box;
    box.write("in.txt", kBasic);
    if (symbolic) {
      // A relative link target is resolved from the folder that holds the link, so the bare name
      // is enough here. The hard link is made at once from the test's own working directory and
      // needs the full path of in.txt.
      std::filesystem::create_symlink("in.txt", box.path("link.csv"));
    } else {
      std::filesystem::create_hard_link(box.path("in.txt"), box.path("link.csv"));
    }
    const e2e::RunResult r = box.run({"in.txt", "link.csv"});
    // Both passes share these lines, so the message tells which kind of link failed.
    EXPECT_EQ(r.status, 10) << "symbolic=" << symbolic;
    // The expected text goes through dos() because the program ends its console lines with a
    // carriage return and a line feed.
    EXPECT_EQ(r.err, dos(fatalReport("pname", "input and output are the same file")));
    // The refusal has to come before the output is opened for writing: emptying link.csv would
    // empty in.txt, as they are the same file.
    EXPECT_EQ(box.read("in.txt"), kBasic);
  }
}

// On Linux a write to /dev/full fails with "no space left on device". The table case
// OutputToFullDevice has so little output that the failure is reported from translateFile; here it
// must be reported from the writing of a reference.
TEST(EndToEndExtra, OutputToFullDeviceMidRun) {
  // Enough output to fill the write buffer: the failure shows while a reference is
  // being written, and the run never reports a summary.
  e2e::Sandbox box;
  // About 3 MB of output, well past the write buffer.
  box.write("in.txt", refs(20000, "AB  - " + std::string(90, 'a') + "\n      " +
                                      std::string(90, 'b') + "\n"));
  const e2e::RunResult r = box.run({"in.txt", "/dev/full"});
  // The same status as when the failure shows at the end of a small run; the reports differ in the
  // place they name.
  EXPECT_EQ(r.status, 80);
  EXPECT_EQ(r.err, dos(fatalReport("fcn WriteRecToFile", "write failed")));
  const std::string hints = dos(kHints);
  // Must stop the test when the output is shorter than the hints: the subtraction on the next line
  // would wrap round, and substr throws for a start past the end.
  ASSERT_GE(r.out.size(), hints.size());
  // Just the tail is compared, because how much progress text comes before it depends on how many
  // references were handled before the buffer had to be written out.
  EXPECT_EQ(r.out.substr(r.out.size() - hints.size()), hints);
  EXPECT_EQ(r.out.find("References translated"), std::string::npos);
}

// With no standard input there is no name to read. The run must end as it does for an empty typed
// name (EmptyTypedNameExitsQuietly): the first prompt, status 1 and no error report, without
// waiting or asking again.
TEST(EndToEndExtra, StandardInputClosedAtPrompt) {
  e2e::Sandbox box;
  e2e::Options opt;
  opt.closedStdin = true;
  const e2e::RunResult r = box.run(opt);
  EXPECT_EQ(r.status, 1);
  // The prompt for the output name must not follow, since the run ends at the first name it fails
  // to get.
  EXPECT_EQ(r.out, dos("\nName of file to be translated: "));
  EXPECT_EQ(r.err, "");
}

TEST(EndToEndExtra, EmptyKirolaneValueLooksInRootFolder) {
  // A configuration file really present there could change the columns, and the comparison with
  // kBasicOut would then depend on the machine. Skipping keeps that from counting as a failure.
  if (std::filesystem::exists("/kirolane.cfg")) GTEST_SKIP() << "/kirolane.cfg exists here";
  e2e::Sandbox box;
  box.write("in.txt", kBasic);
  // The variable is set to an empty value, which is not the same as leaving it unset, and an
  // explicit entry in env is how that difference reaches the program.
  const e2e::RunResult r = box.run({.args = kInOut, .env = {{"KIROLANE", ""}}});
  EXPECT_EQ(r.status, 0);
  // With no configuration found, the columns are those of the built-in table, as in
  // BuiltinTableBasic.
  EXPECT_EQ(box.read("out.csv"), kBasicOut);
}

TEST(EndToEndExtra, HelpAndVersion) {
  e2e::Sandbox box;
  const e2e::RunResult help = box.run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The help is searched rather than compared whole, so its wording can change as long as the
  // usage line and the KIROLANE variable stay in it. The \r\n ties the match to the end of the
  // usage line.
  EXPECT_NE(help.out.find("Usage: kirolane [input [output]]\r\n"), std::string::npos);
  EXPECT_NE(help.out.find("KIROLANE"), std::string::npos);
  const e2e::RunResult version = box.run({"--version"});
  EXPECT_EQ(version.status, 0);
  // KIROLANE_VERSION is a macro supplied by the build, so a new version number needs no change
  // here.
  EXPECT_EQ(version.out, dos(std::string("kirolane ") + KIROLANE_VERSION + "\n"));
  // Any other argument that begins with '-' is an option; after "--" it is a name.
  const e2e::RunResult other = box.run({"--", "--verbose"});
  // Status 10 is that of an input that cannot be opened, which proves "--verbose" was taken as a
  // file name; an option the program rejects ends with 130 instead. The report has the plain form,
  // with the name and the system's reason, not the fatalReport form that InputMissing expects.
  EXPECT_EQ(other.status, 10);
  EXPECT_EQ(other.err,
            dos(plainReport("cannot open read file", "--verbose", "No such file or directory")));
}

TEST(EndToEndExtra, BundledExampleTranslates) {
  e2e::Sandbox box;
  // The example is read from the folder given by KIROLANE_EXAMPLES and copied into the sandbox, so
  // the run cannot touch the original.
  const std::string input = e2e::readFile(std::string(KIROLANE_EXAMPLES) + "/medline.txt");
  box.write("in.txt", input);
  const e2e::RunResult r = box.run(kInOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The expected count is taken from the example itself, so references can be added to it without
  // changing the test. Two start lines in a row would count twice here but make one reference
  // (RecordStartTwiceIsOneReference), so the example must keep another field between them.
  int starts = 0;
  for (std::size_t p = 0; (p = input.find("UI  - ", p)) != std::string::npos; ++p) {
    // A hit counts at the very beginning or right after a line feed; the same characters in the
    // middle of a title are text and start nothing.
    if (p == 0 || input[p - 1] == '\n') ++starts;
  }
  // A missing output file becomes an empty string, which gives zero lines and a failed comparison
  // below.
  const std::string out = box.read("out.csv").value_or("");
  int lines = 0;
  // Each row ends with \r\n, so the line ends give the number of rows. This holds while no field
  // contains a line end, as one can with a separator like that of SeparatorWithLineFeed. Stepping
  // by 2 passes over the pair just found.
  for (std::size_t p = 0; (p = out.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  // Without a lower bound, an example that was empty or held no start line would satisfy the next
  // check with 0 == 0.
  EXPECT_GE(starts, 12);
  EXPECT_EQ(lines, starts);
  EXPECT_NE(r.out.find("References translated: " + std::to_string(starts)), std::string::npos);
}

// ---- standard output on a terminal ----

namespace terminal {

// Reads from the terminal until `want` has been seen or two seconds pass.
bool readUntil(int fd, const std::string& want, std::string* seen) {
  // The search covers all text gathered so far, including that of earlier calls with the same
  // `seen`. Text that has already arrived is therefore found without reading, and a prompt split
  // over two reads is still recognised.
  for (int waited = 0; seen->find(want) == std::string::npos;) {
    pollfd p{fd, POLLIN, 0};
    // Zero means that 100 ms passed without data and a negative result is an error; both are
    // counted as waiting, so a poll that keeps failing still ends the loop.
    if (poll(&p, 1, 100) <= 0) {
      // Just the idle polls are added up, so the twentieth gives up at 2000. Time in which data
      // arrive is not counted, and a slow but steady program is not cut off.
      if ((waited += 100) >= 2000) return false;
      continue;
    }
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Once the program has gone and its side of the terminal is closed, read on Linux fails with
    // EIO rather than returning 0. Both mean that no more will come; what was read before stays in
    // `seen` for the failure message.
    if (n <= 0) return false;
    // The buffer has no terminating zero, so the length must be passed. The cast is sound because
    // n is positive at this point.
    seen->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace terminal

// This needs a real terminal on standard output as well as input, since output to a pipe or file
// may be buffered differently. The exchange is strictly in turn: a name is typed only after its
// prompt has been seen, so a prompt held back in a buffer shows up as a timeout.
TEST(EndToEndExtra, PromptsAppearAtOnceOnTerminal) {
  // On a terminal each prompt must be there before the program waits for the name.
  e2e::Sandbox box;
  box.write("in.txt", kBasic);
  termios raw{};
  // Raw mode turns off echo and output processing. The typed names do not come back mixed into
  // `seen`, and the program's \r\n arrives exactly as it was written.
  cfmakeraw(&raw);
  int master = -1;
  // Opens a pseudo-terminal and forks: the child gets it as standard input, output and error, the
  // parent keeps the other end in `master`. The null arguments leave out the terminal's name and
  // its window size.
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The run goes round Sandbox::run, so the child enters the sandbox itself for the relative
    // names to be found there. It leaves by _exit, because exit would run the handlers and flush
    // the buffers it inherited from the test process.
    if (chdir(box.dir().c_str()) != 0) _exit(200);
    unsetenv("KIROLANE");  // as in every other run: no configuration folder
    // No arguments are given, so both names have to be asked for. The list needs a null of pointer
    // type at its end, as a variadic call does not convert a plain 0.
    execl(KIROLANE_BINARY, KIROLANE_BINARY, static_cast<char*>(nullptr));
    // Reached just when execl fails, since on success it does not return. The numbers 200 and 201
    // tell a failed chdir from a failed start.
    _exit(201);
  }
  std::string seen;
  EXPECT_TRUE(terminal::readUntil(master, "\r\nName of file to be translated: ", &seen)) << seen;
  // Seven bytes are the six of in.txt and the line feed that completes the answer; the 8 further
  // down is out.csv with its line feed.
  ASSERT_EQ(write(master, "in.txt\n", 7), 7);
  EXPECT_TRUE(terminal::readUntil(master, "Save results as: ", &seen)) << seen;
  ASSERT_EQ(write(master, "out.csv\n", 8), 8);
  // The summary must be seen before the wait below, so that the program's console output has been
  // read and cannot hold it up. kBasic has two references.
  EXPECT_TRUE(terminal::readUntil(master, "References translated: 2\r\n", &seen)) << seen;
  int wstatus = 0;
  // Waiting comes before close(master): closing that end hangs up the terminal, and a program
  // still running could be ended by SIGHUP instead of finishing.
  waitpid(pid, &wstatus, 0);
  close(master);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a program
  // ended by a signal fails here, as do 200 and 201 from the child.
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  // Read after the program has ended, when its output file is complete.
  EXPECT_EQ(box.read("out.csv"), kBasicOut);
}

}  // namespace
