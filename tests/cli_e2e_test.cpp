// End-to-end cases of the command line's options: the built binary run in a
// temporary folder, every byte of its outputs, standard output, standard error and
// its exit status compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::Case;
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

// Three references, one with a double quote and one with an unknown tag.
const std::string kA =
    "UI  - 1\nTI  - say \"hi\"\nXX  - dropped\n"
    "UI  - 2\nAU  - Smith J\nAU  - Doe R\n"
    "UI  - 3\nTI  - third\n";
// The expected rows of kA in the eleven-column table. row11 takes pairs of a column number,
// counted from 1, and its value, and the columns not named stay empty. The three references cover
// three rules: the double quotes of "hi" come out as apostrophes, the XX line adds nothing to its
// row, and the two AU lines become one value joined by a comma and a blank, "Smith J, Doe R". The
// XX line is why cases that translate kA also expect notice 3; its tag is named there only in the
// runs started with options, not in the classic form.
const std::string kARows = row11({{1, "1"}, {3, "say 'hi'"}}) +
                           row11({{1, "2"}, {2, "Smith J, Doe R"}}) +
                           row11({{1, "3"}, {3, "third"}});
// Two references, each started twice.
const std::string kB = "UI  - 4\nUI  - 5\nTI  - five\n\nUI  - 6\nUI  - 7\n";
// A UI line directly after another UI line does not start a reference: its text joins the first
// with a blank, so kB has four UI lines but gives two rows, "4 5" and "6 7". The count in summary
// follows the rows, hence summary(2). Together with kA this makes 3 + 2 = 5 references, the total
// in the cases with several inputs. These expect progress(5) though runs over kA or kB alone
// expect no progress, which shows that the count goes on from one input to the next.
const std::string kBRows = row11({{1, "4 5"}, {3, "five"}}) + row11({{1, "6 7"}});

// The order here fixes the column numbers passed to row11: UI is 1, AU is 2, TI is 3 and AB is 7.
// If the built-in table's columns change, those numbers have to change with this row. With -o the
// header is expected once, before the rows of the first input; with -d it is expected at the top
// of each file written.
const std::string kHeader11 =
    row({"UI", "AU", "TI", "RF", "CM", "AD", "AB", "MH", "PT", "LA", "SO"});

// A table of two columns and its output of kA.
const std::string kCfg = "UI\nUI\nTI\n";
// kCfg has three lines but its rows have two values, because the first line does not make a
// column. Reference 2 has nothing but AU lines besides its UI, and this table does not take AU, so
// its row is still written, with an empty second value. For the same reason the runs with this
// table name "XX, AU" in notice 3: the tags stand in the order first met, and AU is named once
// though it occurs twice.
const std::string kCfgRows = row({"1", "say 'hi'"}) + row({"2", ""}) + row({"3", "third"});

// A field of exactly 9999 characters, all double quotes but the blanks that join
// its lines: within the field limit as read, twice its size once the quotes are
// doubled.
const std::string kQuoteLine(90, '"');
// Built as 90 quotes on the tag line, 108 continuation lines of 90 and a last one of 80: 90 + 9720
// + 80 = 9890 quotes. Joining the 110 lines adds 109 blanks, which gives the 9999 characters. The
// text of each line stays below 93 characters, since a tag line with that many ends the run with
// status 20, as other cases here expect. Change a length or the number of lines only together with
// quoteFieldValue.
std::string quoteField() {
  std::string s = "UI  - 1\nAB  - " + kQuoteLine + "\n";
  for (int i = 0; i < 108; ++i) s += "      " + kQuoteLine + "\n";
  return s + "      " + std::string(80, '"') + "\n";
}
// The value expected for quoteField with --keep-quotes, built line by line in the same shape: 90
// quotes become 180, while the blanks between the lines stay single. The doubling is written out
// here because the expected values are given to the row helpers already doubled, as in the other
// cases that keep quotes.
std::string quoteFieldValue() {
  std::string v = std::string(180, '"');
  for (int i = 0; i < 108; ++i) v += " " + std::string(180, '"');
  // The last line's 80 quotes become 160. In all that is 2 * 9890 quotes and 109 blanks, 19889
  // characters, so a limit applied to the doubled text would not let this field through.
  return v + " " + std::string(160, '"');
}

// A std::string and not a plain literal, so that the messages below can be put together with +. It
// ends the line, so each usage error is expected as exactly one line.
const std::string kUsageHint = " (see kirolane --help)\n";

// Notice 6 of a run whose other inputs gave references.
const std::string kNothingFromEmpty = "\n  notice code:  6 -- Nothing translated from 'empty.txt'!";

const Case kCases[] = {
    // ---- "-" for standard input and output, in the classic form and with options ----
    {.name = "ClassicDashInput",
     .args = {"-", "out.csv"},
     .stdinText = kA,
     .outName = "out.csv",
     .outBytes = kARows,
     .out = notices({3}) + summary(3)},
    {.name = "ClassicDashInputAloneWritesStandardOutput",
     .args = {"-"},
     .stdinText = kA,
     .stdoutBytes = kARows,
     .err = notices({3}) + summary(3)},
    {.name = "ClassicDashOutput",
     .args = {"in.txt", "-"},
     .files = {{"in.txt", kA}},
     .stdoutBytes = kARows,
     .err = notices({3}) + summary(3)},
    {.name = "PromptedDashInputWritesStandardOutput",
     .stdinText = "-\n" + kB,
     .stdoutBytes = dos("\nName of file to be translated: ") + kBRows,
     .err = summary(2)},
    {.name = "OptionFormReadsStandardInputToStandardOutput",
     .args = {"-q"},
     .stdinText = kB,
     .stdoutBytes = kBRows},
    {.name = "OutputDashIsStandardOutput",
     .args = {"-o", "-", "in.txt"},
     .files = {{"in.txt", kA}},
     .stdoutBytes = kARows,
     .err = notices({3}, "XX") + summary(3)},
    {.name = "DoubleDashEndsOptions",
     .args = {"--", "-in.txt", "-"},
     .files = {{"-in.txt", kB}},
     .stdoutBytes = kBRows,
     .err = summary(2)},

    // ---- the console never lands in the data ----
    {.name = "DevStdoutTakesTheConsoleToStandardError",
     .args = {"in.txt", "/dev/stdout"},
     .files = {{"in.txt", refs(12)}},
     .stdoutBytes = refsOut(12),
     .err = progress(12) + summary(12)},
    {.name = "StandardOutputRedirectedToTheOutput",
     .args = {"in.txt", "../io/stdout"},  // the file the sandbox sends standard output to
     .files = {{"in.txt", refs(12)}},
     .stdoutBytes = refsOut(12),
     .err = progress(12) + summary(12)},
    {.name = "FatalReportWithStandardOutputOutputAllOnStandardError",
     .args = {"-o", "-", "in.txt"},
     .files = {{"in.txt", "UI  - 1\nTI  - a\nUI  - 2\nTI  - " + std::string(93, 'x') + "\n"}},
     .stdoutBytes = row11({{1, "1"}, {3, "a"}}),
     .err = plainReport("bad input line (a tag line whose text has 93 characters or more) in",
                        "in.txt") +
            kHints + "\n",
     .status = 20},
    {.name = "MissingInputWithStandardOutputOutputReportsOnStandardError",
     .args = {"-q", "nope.txt"},
     .stdoutBytes = "",
     .err = plainReport("cannot open read file", "nope.txt", "No such file or directory"),
     .status = 10},

    // ---- a closed pipe as standard output ----
    // The console is the user's: the translation goes on and ends as it would.
    {.name = "ClosedPipeConsoleKeepsTheRunGoing",
     .args = {"in.txt", "out.csv"},
     .stdoutClosedPipe = true,
     .files = {{"in.txt", refs(1000)}},
     .outName = "out.csv",
     .outBytes = refsOut(1000),
     .stdoutBytes = ""},
    // The output is the pipe: a failed write is the write failure.
    {.name = "ClosedPipeOutputIsAWriteFailure",
     .args = {"-o", "-", "in.txt"},
     .stdoutClosedPipe = true,
     .files = {{"in.txt", kA}},
     .stdoutBytes = "",
     .err = plainReport("cannot write", "standard output", "Broken pipe"),
     .status = 80},

    // ---- -c: the table file, nothing searched ----
    {.name = "ConfigFileIsUsedNotTheOneInTheFolder",
     .args = {"-c", "tables/two.cfg", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"tables/two.cfg", kCfg}, {"kirolane.cfg", "UI\nAU\n"}},
     .outName = "out.csv",
     .outBytes = kCfgRows,
     .out = notices({3}, "XX, AU") + summary(3)},
    {.name = "ConfigFileMissing",
     .args = {"--config=nope.cfg", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"kirolane.cfg", kCfg}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open configuration file", "nope.cfg", "No such file or directory"),
     .status = 10},
    {.name = "ConfigFileIsAFolder",
     .args = {"-c", "tables", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"tables/two.cfg", kCfg}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open configuration file", "tables", "Is a directory"),
     .status = 10},
    {.name = "TableMedlineIsTheBuiltInTable",
     .args = {"-t", "medline", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"kirolane.cfg", kCfg}},
     .outName = "out.csv",
     .outBytes = kARows,
     .out = notices({3}, "XX") + summary(3)},

    // ---- -H, -q, --keep-quotes ----
    {.name = "HeaderWithTheBuiltInTable",
     .args = {"-H", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}},
     .outName = "out.csv",
     .outBytes = kHeader11 + kARows,
     .out = notices({3}, "XX") + summary(3)},
    {.name = "HeaderWithAConfiguration",
     .args = {"--header", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"kirolane.cfg", kCfg}},
     .outName = "out.csv",
     .outBytes = row({"UI", "TI"}) + kCfgRows,
     .out = notices({3}, "XX, AU") + summary(3)},
    // A column with no name is headed by its ID, which may hold a double quote (a
    // word ends only at a blank, a tab or the line's end).
    {.name = "HeaderOfAnIdWithAQuoteGivesAnApostrophe",
     .args = {"-H", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"kirolane.cfg", "UI\nUI\nA\"B\n"}},
     .outName = "out.csv",
     .outBytes = row({"UI", "A'B"}) + row({"1", ""}) + row({"2", ""}) + row({"3", ""}),
     .out = notices({3}, "TI, XX, AU") + summary(3)},
    {.name = "HeaderOfAnIdWithAQuoteKeepingQuotesDoublesIt",
     .args = {"-H", "--keep-quotes", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}, {"kirolane.cfg", "UI\nUI\nA\"B\n"}},
     .outName = "out.csv",
     .outBytes = row({"UI", "A\"\"B"}) + row({"1", ""}) + row({"2", ""}) + row({"3", ""}),
     .out = notices({3}, "TI, XX, AU") + summary(3)},
    {.name = "HeaderOfAnEmptyInput",
     .args = {"-H", "in.txt", "out.csv"},
     .files = {{"in.txt", ""}, {"kirolane.cfg", kCfg}},
     .outName = "out.csv",
     .outBytes = row({"UI", "TI"}),
     .out = notices({6}) + summary(0)},
    {.name = "QuietKeepsNoticesOnly",
     .args = {"-q", "in.txt", "out.csv"},
     .files = {{"in.txt", kA + kB}},
     .outName = "out.csv",
     .outBytes = kARows + kBRows,
     .out = notices({3}, "XX") + "\n"},
    {.name = "QuietFatalReportStays",
     .args = {"-q", "in.txt", "out.csv"},
     .files = {{"in.txt", "UI  - 1\nTI  - " + std::string(93, 'x') + "\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = kHints + std::string("\n"),
     .err = plainReport("bad input line (a tag line whose text has 93 characters or more) in",
                        "in.txt"),
     .status = 20},
    {.name = "KeepQuotesDoublesThem",
     .args = {"--keep-quotes", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "say \"\"hi\"\""}}) +
                 row11({{1, "2"}, {2, "Smith J, Doe R"}}) + row11({{1, "3"}, {3, "third"}}),
     .out = notices({3}, "XX") + summary(3)},
    {.name = "KeepQuotesFieldLimitCountsTheTextAsRead",
     .args = {"--keep-quotes", "in.txt", "out.csv"},
     .files = {{"in.txt", quoteField()}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {7, quoteFieldValue()}}),
     .out = summary(1)},

    // ---- several inputs ----
    {.name = "SeveralInputsIntoOneOutput",
     .args = {"-H", "-o", "all.csv", "a.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}},
     .outName = "all.csv",
     .outBytes = kHeader11 + kARows + kBRows,
     .out = progress(5) + notices({3}, "XX") + summary(5)},
    {.name = "EachInputIsARunOfItsOwn",
     // The text before b's first reference is dropped as in any run; it does not
     // join a's last reference.
     .args = {"-o", "all.csv", "a.txt", "b.txt"},
     .files = {{"a.txt", "UI  - 1\nTI  - a\n"}, {"b.txt", "TI  - orphan\n\nUI  - 1\nTI  - b\n"}},
     .outName = "all.csv",
     .outBytes = row11({{1, "1"}, {3, "a"}}) + row11({{1, "1"}, {3, "b"}}),
     .out = summary(2)},
    {.name = "AnEmptyInputAmongSeveralIsNoticed",
     .args = {"-o", "all.csv", "a.txt", "empty.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"empty.txt", ""}, {"b.txt", kB}},
     .outName = "all.csv",
     .outBytes = kARows + kBRows,
     .out = progress(5) + notices({3}, "XX") + kNothingFromEmpty + summary(5)},
    // Inputs without a reference: an empty one, or blank lines, keeps notice 6 and
    // status 0; one with bytes is said to be one, in a line that says what it
    // looks like, and makes the status 70. Notice 6 names the inputs when others
    // gave references.
    {.name = "AnInputWithBytesButNoReferenceIsSaidToBeOne",
     .args = {"-o", "all.csv", "a.txt", "x.csv", "empty.txt"},
     .files = {{"a.txt", kA}, {"x.csv", "\"pmid\",\"title\"\n\"1\",\"a\"\n"}, {"empty.txt", ""}},
     .outName = "all.csv",
     .outBytes = kARows,
     .out = notices({3}, "XX") +
            "\n  notice code:  6 -- Nothing translated from 'x.csv' and 'empty.txt'!" + summary(3),
     .err = "kirolane: 'x.csv' holds no MEDLINE or PubMed reference: it looks like CSV text; "
            "save the search from PubMed with Format: PubMed (or Send to: Citation manager)\n",
     .status = 70},
    {.name = "AnEmptyInputAloneKeepsItsNoticeAndStatus",
     .args = {"-o", "all.csv", "empty.txt", "blank.txt"},
     .files = {{"empty.txt", ""}, {"blank.txt", "\r\n  \n\t\n"}},
     .outName = "all.csv",
     .outBytes = "",
     .out = notices({6}) + summary(0)},
    {.name = "AnInputWithTagLinesButNoRecordStart",
     .args = {"-q", "-c", "t.cfg", "in.txt", "out.csv"},
     .files = {{"t.cfg", "ZZ\nTI\nAU\n"}, {"in.txt", "TI  - t\nAU  - a\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6}) + "\n",
     .err = "kirolane: 'in.txt' holds no reference: no line starts one with the table's "
            "record-start ID 'ZZ'\n",
     .status = 70},
    // The classic form keeps its notice and its status.
    {.name = "NoReferenceInTheClassicForm",
     .args = {"x.csv", "out.csv"},
     .files = {{"x.csv", "a,b,c\n1,2,3\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6}) + summary(0)},
    // A folder as an input: said so, before any output is made.
    {.name = "AFolderAsAnInputIsRefused",
     .args = {"-o", "all.csv", "a.txt", "sub"},
     .files = {{"a.txt", kA}, {"sub/b.txt", kB}},
     .outName = "all.csv",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open read file", "sub", "Is a directory"),
     .status = 10},
    {.name = "AFolderAsTheOnlyInputIsRefused",
     .args = {"-d", "out", "sub"},
     .files = {{"sub/b.txt", kB}},
     .outName = "out",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open read file", "sub", "Is a directory"),
     .status = 10},
    {.name = "SeveralInputsIntoAFolder",
     .args = {"-H", "-d", "out", "a.txt", "sub/b.medline.txt"},
     .files = {{"a.txt", kA}, {"sub/b.medline.txt", kB}, {"out/old.csv", "x"}},
     .outName = "out/a.csv",
     .outBytes = kHeader11 + kARows,
     .moreFiles = {{"out/b.medline.csv", kHeader11 + kBRows}, {"out/old.csv", "x"}},
     .out = progress(5) + notices({3}, "XX") + summary(5)},
    {.name = "MissingSecondInputCreatesNothing",
     .args = {"-o", "all.csv", "a.txt", "nope.txt"},
     .files = {{"a.txt", kA}},
     .outName = "all.csv",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open read file", "nope.txt", "No such file or directory"),
     .status = 10},
    {.name = "MissingSecondInputCreatesNothingInAFolder",
     .args = {"-d", "out", "a.txt", "nope.txt"},
     .files = {{"a.txt", kA}, {"out/keep", ""}},
     .outName = "out/a.csv",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open read file", "nope.txt", "No such file or directory"),
     .status = 10},
    {.name = "OutputThatIsAnInputIsRefusedUntouched",
     .args = {"-o", "b.txt", "a.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}},
     .outName = "b.txt",
     .outBytes = kB,
     .err = plainReport("input and output are the same file", "b.txt"),
     .status = 10},
    {.name = "OutputThatIsStandardInputIsRefusedUntouched",
     // -o out.csv - < out.csv: standard input is the file the sandbox reads it from.
     .args = {"-q", "-o", "../io/stdin", "-"},
     .stdinText = kA,
     .outName = "../io/stdin",
     .outBytes = kA,
     .err = plainReport("input and output are the same file", "../io/stdin"),
     .status = 10},
    {.name = "FolderOutputThatIsAnInputIsRefusedUntouched",
     .args = {"-d", ".", "a.txt", "b.csv"},
     .files = {{"a.txt", kA}, {"b.csv", kB}},
     .outName = "b.csv",
     .outBytes = kB,
     .moreFiles = {{"a.csv", std::nullopt}},
     .err = plainReport("input and output are the same file", "./b.csv"),
     .status = 10},
    // -d makes its folder, one level, as mkdir does.
    {.name = "FolderThatDoesNotExistIsMade",
     .args = {"-q", "-d", "made", "a.txt"},
     .files = {{"a.txt", kA}},
     .outName = "made/a.csv",
     .outBytes = kARows,
     .out = notices({3}, "XX") + "\n"},
    {.name = "FolderWhoseParentDoesNotExist",
     .args = {"-d", "nowhere/deeper", "a.txt"},
     .files = {{"a.txt", kA}},
     .outName = "nowhere",
     .outBytes = std::nullopt,
     .err = plainReport("cannot open write file", "nowhere/deeper/a.csv",
                        "No such file or directory"),
     .status = 10},
    // An output that cannot be opened for writing (a file of the kernel's that
    // even root may not write), and a device that is full: the system's reason.
    {.name = "OutputThatCannotBeWritten",
     .args = {"-q", "-o", "/sys/kernel/notes", "a.txt"},
     .files = {{"a.txt", kA}},
     .err = plainReport("cannot open write file", "/sys/kernel/notes", "Permission denied"),
     .status = 10},
    {.name = "OutputOnAFullDevice",
     .args = {"-q", "-o", "/dev/full", "a.txt"},
     .files = {{"a.txt", kA}},
     .err = plainReport("cannot write", "/dev/full", "No space left on device"),
     .status = 80},

    // ---- the same file, looked up before the output is opened ----
    {.name = "FolderNamedTwiceIsTheSameFile",
     .args = {"d", "d"},
     .files = {{"d/x", "x"}},
     .moreFiles = {{"d/x", "x"}},
     .out = kHints,
     .err = fatalReport("pname", "input and output are the same file"),
     .status = 10},

    // ---- an output that holds a download: refused before any output is made ----
    {.name = "SecondExportNamedWithAnOptionIsLeftAlone",
     .args = {"-H", "a.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}},
     .moreFiles = {{"b.txt", kB}},
     .err = "kirolane: will not write over 'b.txt': it begins as a MEDLINE or PubMed download "
            "does (give --force to write over it)\n",
     .status = 10},
    {.name = "ForceWritesOverADownload",
     .args = {"-q", "--force", "a.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}},
     .moreFiles = {{"b.txt", kARows}},
     .out = notices({3}, "XX") + "\n"},
    {.name = "ADownloadAmongTheFolderOutputsStopsTheRunBeforeAnyIsMade",
     .args = {"-q", "-d", "out", "a.txt", "b.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}, {"out/b.csv", kB}},
     .moreFiles = {{"out/a.csv", std::nullopt}, {"out/b.csv", kB}},
     .err = "kirolane: will not write over 'out/b.csv': it begins as a MEDLINE or PubMed "
            "download does (give --force to write over it)\n",
     .status = 10},
    {.name = "OneOutputOfSeveralInputsThatIsADownloadIsLeftAlone",
     .args = {"-q", "-j", "2", "-o", "b.txt", "a.txt", "c.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}, {"c.txt", kA}},
     .moreFiles = {{"b.txt", kB}},
     .err = "kirolane: will not write over 'b.txt': it begins as a MEDLINE or PubMed download "
            "does (give --force to write over it)\n",
     .status = 10},

    // ---- usage errors: one line, status 130, nothing created ----
    {.name = "UnknownLongOption",
     .args = {"--frob", "in.txt", "out.csv"},
     .files = {{"in.txt", kA}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .err = "kirolane: unknown option '--frob'" + kUsageHint,
     .status = 130},
    {.name = "UnknownShortOption",
     .args = {"in.txt", "out.csv", "-x"},
     .files = {{"in.txt", kA}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .err = "kirolane: unknown option '-x'" + kUsageHint,
     .status = 130},
    {.name = "OptionWithoutItsValue",
     .args = {"in.txt", "-o"},
     .files = {{"in.txt", kA}},
     .err = "kirolane: option '-o' needs a value" + kUsageHint,
     .status = 130},
    {.name = "BadTableName",
     .args = {"--table=sql", "in.txt"},
     .files = {{"in.txt", kA}},
     .err = "kirolane: option '--table' takes medline or pubmed, not 'sql'" + kUsageHint,
     .status = 130},
    {.name = "ThreeNamesWithAnOption",
     .args = {"-q", "a.txt", "b.txt", "c.txt"},
     .files = {{"a.txt", kA}, {"b.txt", kB}},
     .moreFiles = {{"b.txt", kB}, {"c.txt", std::nullopt}},
     .err = "kirolane: too many names from 'c.txt' on: give -o FILE or -d DIR to translate "
            "several inputs" +
            kUsageHint,
     .status = 130},
    // -d names each output after its input's file name: a name that ends in a
    // folder has none (it gave "out/..csv" and "out/.csv").
    {.name = "FolderOutputOfAnInputNamedDot",
     .args = {"-d", "out", "."},
     .files = {{"out/keep", ""}},
     .moreFiles = {{"out/..csv", std::nullopt}},
     .err = "kirolane: input '.' has no file name to name its output after in 'out'" + kUsageHint,
     .status = 130},
    {.name = "FolderOutputOfAnInputNamedSlash",
     .args = {"-d", "out", "a.txt", "/"},
     .files = {{"out/keep", ""}, {"a.txt", kA}},
     .moreFiles = {{"out/.csv", std::nullopt}, {"out/a.csv", std::nullopt}},
     .err = "kirolane: input '/' has no file name to name its output after in 'out'" + kUsageHint,
     .status = 130},
    {.name = "FolderOutputOfAnInputEndingInDotDot",
     .args = {"-d", "out", "sub/.."},
     .files = {{"out/keep", ""}, {"sub/x", ""}},
     .moreFiles = {{"out/...csv", std::nullopt}},
     .err = "kirolane: input 'sub/..' has no file name to name its output after in 'out'" +
            kUsageHint,
     .status = 130},
    // "-out.csv" would give -o the value "ut.csv": refused, nothing written.
    {.name = "AttachedValueThatSpellsTheLongName",
     .args = {"a.txt", "-out.csv"},
     .files = {{"a.txt", kA}},
     .moreFiles = {{"ut.csv", std::nullopt}},
     .err = "kirolane: '-out.csv' reads as '-o ut.csv': write '-o ut.csv' or '--output=ut.csv' "
            "for that, or put a name that begins with '-' after '--'" +
            kUsageHint,
     .status = 130},
    {.name = "NameThatBeginsWithADashAfterTheEndOfOptions",
     .args = {"-q", "--", "a.txt", "-out.csv"},
     .files = {{"a.txt", kA}},
     .moreFiles = {{"-out.csv", kARows}},
     .out = notices({3}, "XX") + "\n"},
    {.name = "StandardInputIntoAFolder",
     .args = {"-d", "out", "-"},
     .files = {{"out/keep", ""}},
     .err = "kirolane: option '-d' needs input names (standard input has none)" + kUsageHint,
     .status = 130},
};

// Holds no state and no set-up of its own: the files, the arguments and the expected results all
// come from the Case parameter.
class CliEndToEnd : public testing::TestWithParam<Case> {};

// One body serves all the entries of kCases, so a new behaviour is covered by adding an entry, and
// whatever sets a case apart has to be stated in its members.
TEST_P(CliEndToEnd, Run) { e2e::checkCase(GetParam()); }

// The last argument names each test after its case instead of its index, so a case can be run
// alone with a filter such as Cases/CliEndToEnd.Run/BadTableName, and inserting one does not
// rename those after it. GoogleTest needs these names to be unique and made of letters, digits and
// underscores, so a case name cannot hold a blank or a dash.
INSTANTIATE_TEST_SUITE_P(Cases, CliEndToEnd, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// -h and -V count wherever they stand, whatever else is wrong; the usage lists every
// option, one line each.
TEST(CliEndToEndExtra, HelpListsTheOptionsAndVersionAnywhere) {
  // No in.txt is put into the sandbox. Without the help option the runs below would have two
  // reasons to fail, the unknown option and the missing input.
  e2e::Sandbox box;
  for (const char* help : {"-h", "--help"}) {
    // The help option stands behind --frob and between the two names, so this passes only if the
    // whole command line is searched for it before the first error is reported.
    const e2e::RunResult r = box.run({"--frob", "in.txt", help, "out.csv"});
    // The same unknown option without help ends with status 130, as the case UnknownLongOption
    // expects.
    EXPECT_EQ(r.status, 0);
    // The blanks belong to the check. Those in front pin the layout: --keep-quotes has no short
    // form and is indented by six, which lines it up with the long names after "-q, ". The one
    // behind makes sure that the option's text ends there. The order of the lines and their
    // descriptions are not checked.
    for (const char* opt :
         {"  -o, --output=FILE ", "  -d, --output-dir=DIR ", "  -c, --config=FILE ",
          "  -t, --table=TABLE ", "  -H, --header ", "  -q, --quiet ", "      --keep-quotes ",
          "  -j, --jobs=N ", "  -h, --help ", "  -V, --version "}) {
      // Streams the text looked for, so a failure tells which option is absent, and the loop goes
      // on to report the others too.
      EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
    // An output that was created but left empty would fail here as well: help has to be answered
    // before any output is opened.
    EXPECT_FALSE(box.read("out.csv").has_value());
  }
  // With -q alone the program translates standard input, as the case
  // OptionFormReadsStandardInputToStandardOutput shows, so -V has to win over that, and -q must
  // not silence the version.
  const e2e::RunResult v = box.run({"-q", "-V"});
  EXPECT_EQ(v.status, 0);
  // Compares the whole of standard output, so nothing may be printed beside the version line. The
  // number comes from KIROLANE_VERSION, so a new version needs no edit here.
  EXPECT_EQ(v.out, dos(std::string("kirolane ") + KIROLANE_VERSION + "\n"));
}

}  // namespace
