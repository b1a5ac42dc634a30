// The argument reader: which form a command line is, what the run is asked to do,
// and the one-line usage errors; and the bash completion against the option table.
#include "run/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kirolane {
namespace {

// Checks command-line reading, output naming, the usage text and a bash completion script, mostly
// by tables of cases. A row of kReadCases or kErrorCases is handed to readCommandLine on its own,
// and its stream operator labels a failure. Expected options start from a default RunOptions, so a
// row states only what the arguments should change. The completion script is read as text and
// searched with regular expressions, not run, and the option names found there are compared with
// those built from kOptionTable.
struct ReadCase {
  const char* name;
  std::vector<const char*> args;
  // Decides which of the two fields below is compared. Help and version rows stop after this one,
  // since neither field is looked at for them.
  CommandForm form;
  RunOptions want = {};                 // checked in the option form
  std::vector<std::string> names = {};  // checked in the classic form
};

// GoogleTest messages take a row through this operator. Only the name is printed, so it has to be
// enough to find the row in the table.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

// Fills in the two fields an option row nearly always settles and leaves the others at their
// defaults. A row that expects a bare io(...) therefore also says that nothing else changed:
// "--encoding=utf-8" must read the same as no encoding at all.
RunOptions io(std::vector<std::string> inputs, std::string output) {
  RunOptions o;
  o.inputs = std::move(inputs);
  o.output = std::move(output);
  return o;
}

// Takes the options by value, so the change is made to a copy. That is what lets several rows
// start from kStdio without seeing one another's changes. It is a template so that a lambda can be
// passed as it stands; it must accept a RunOptions&.
template <typename F>
RunOptions with(RunOptions o, F change) {
  change(o);
  return o;
}

// What the option form gives when no names are given: "-" on both sides. It must stay above
// kReadCases, whose rows copy it while that table is being initialized; objects in one source file
// are initialized in the order they are defined.
const RunOptions kStdio = io({"-"}, "-");

// In the option form the meaning of a name depends on the options around it. With neither -o nor
// -d the first name is the input and the second the output: "-c my.cfg a b" reads a and writes b.
// With -o every name is an input: "-j8 -o x a b" reads a and b and writes x. With -d they are all
// inputs too, and output is expected empty, not "-".
const ReadCase kReadCases[] = {
    // No option at all: the classic form, names as given whatever their number.
    {"no arguments", {}, CommandForm::kClassic, {}, {}},
    {"input only", {"in.txt"}, CommandForm::kClassic, {}, {"in.txt"}},
    {"input and output", {"in.txt", "out.csv"}, CommandForm::kClassic, {}, {"in.txt", "out.csv"}},
    {"three names stay classic", {"a", "b", "c"}, CommandForm::kClassic, {}, {"a", "b", "c"}},
    {"dash is a name", {"-", "out.csv"}, CommandForm::kClassic, {}, {"-", "out.csv"}},
    {"empty name is a name", {""}, CommandForm::kClassic, {}, {""}},

    // An option: names resolved, standard input and output fill the gaps.
    {"flag alone reads stdin to stdout",
     {"-q"},
     CommandForm::kOptions,
     with(kStdio, [](RunOptions& o) { o.quiet = true; })},
    {"input to stdout",
     {"-H", "in.txt"},
     CommandForm::kOptions,
     with(io({"in.txt"}, "-"), [](RunOptions& o) { o.header = true; })},
    {"names around an option",
     {"in.txt", "--quiet", "out.csv"},
     CommandForm::kOptions,
     with(io({"in.txt"}, "out.csv"), [](RunOptions& o) { o.quiet = true; })},
    {"-o makes every name an input",
     {"-o", "all.csv", "a", "b", "c"},
     CommandForm::kOptions,
     io({"a", "b", "c"}, "all.csv")},
    {"-o without names reads stdin",
     {"-o", "all.csv"},
     CommandForm::kOptions,
     io({"-"}, "all.csv")},
    {"-o - is stdout", {"-o", "-", "a"}, CommandForm::kOptions, io({"a"}, "-")},
    {"dash in and out",
     {"-q", "-", "-"},
     CommandForm::kOptions,
     with(kStdio, [](RunOptions& o) { o.quiet = true; })},
    {"attached short value", {"-oall.csv", "a"}, CommandForm::kOptions, io({"a"}, "all.csv")},
    {"long value after =", {"--output=all.csv", "a"}, CommandForm::kOptions, io({"a"}, "all.csv")},
    {"long value as next argument",
     {"--output", "all.csv", "a"},
     CommandForm::kOptions,
     io({"a"}, "all.csv")},
    {"value may begin with a dash",
     {"-o", "--help", "a"},
     CommandForm::kOptions,
     io({"a"}, "--help")},
    {"later -o wins",
     {"-o", "x.csv", "-o", "y.csv", "a"},
     CommandForm::kOptions,
     io({"a"}, "y.csv")},
    {"grouped flags",
     {"-Hq", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.header = o.quiet = true; })},
    {"grouped flags end in a value",
     {"-Ho", "all.csv", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "all.csv"), [](RunOptions& o) { o.header = true; })},
    {"stdin among inputs",
     {"-o", "all.csv", "a", "-", "b"},
     CommandForm::kOptions,
     io({"a", "-", "b"}, "all.csv")},
    {"-d gives a folder",
     {"-d", "out", "a/x.txt", "y.txt"},
     CommandForm::kOptions,
     with(io({"a/x.txt", "y.txt"}, ""), [](RunOptions& o) { o.outputDir = "out"; })},
    {"--output-dir=",
     {"--output-dir=out", "x.txt"},
     CommandForm::kOptions,
     with(io({"x.txt"}, ""), [](RunOptions& o) { o.outputDir = "out"; })},
    {"-c names the table file",
     {"-c", "my.cfg", "a", "b"},
     CommandForm::kOptions,
     with(io({"a"}, "b"), [](RunOptions& o) { o.configFile = "my.cfg"; })},
    {"-t medline",
     {"-t", "medline"},
     CommandForm::kOptions,
     with(kStdio, [](RunOptions& o) { o.table = "medline"; })},
    {"--table=pubmed",
     {"--table=pubmed", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.table = "pubmed"; })},
    {"-j 0 is one per core",
     {"-j", "0"},
     CommandForm::kOptions,
     with(kStdio, [](RunOptions& o) { o.jobs = 0; })},
    {"-j8",
     {"-j8", "-o", "x", "a", "b"},
     CommandForm::kOptions,
     with(io({"a", "b"}, "x"), [](RunOptions& o) { o.jobs = 8; })},
    {"--jobs=12",
     {"--jobs=12"},
     CommandForm::kOptions,
     with(kStdio, [](RunOptions& o) { o.jobs = 12; })},
    {"--keep-quotes",
     {"--keep-quotes", "a", "b"},
     CommandForm::kOptions,
     with(io({"a"}, "b"), [](RunOptions& o) { o.keepQuotes = true; })},
    {"--progress=numbers",
     {"--progress=numbers", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.progress = ProgressForm::kNumbers; })},
    {"--progress line",
     {"--progress", "line", "-o", "x", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "x"), [](RunOptions& o) { o.progress = ProgressForm::kLine; })},
    {"--encoding=cp437",
     {"--encoding=cp437", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.encoding = Encoding::kCp437; })},
    {"--encoding as next argument, the last one wins",
     {"--encoding", "latin1", "--encoding=cp1252", "-o", "x", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "x"), [](RunOptions& o) { o.encoding = Encoding::kCp1252; })},
    {"--encoding=utf-8 is the default",
     {"--encoding=utf-8", "a"},
     CommandForm::kOptions,
     io({"a"}, "-")},
    {"--unique",
     {"--unique", "-o", "x", "a", "b"},
     CommandForm::kOptions,
     with(io({"a", "b"}, "x"), [](RunOptions& o) { o.unique = true; })},
    {"later --progress wins",
     {"--progress=line", "--progress=auto", "a"},
     CommandForm::kOptions,
     io({"a"}, "-")},
    {"--format=jsonl",
     {"--format=jsonl", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.format = OutputFormat::kJsonl; })},
    {"--duplicates with --unique",
     {"--unique", "--duplicates", "d.tsv", "-o", "x", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "x"),
          [](RunOptions& o) {
            // Both fields belong together here: kErrorCases has --duplicates without --unique as a
            // usage error. The row also shows that "d.tsv" is taken as the option's value, leaving
            // "a" as the only input.
            o.unique = true;
            o.duplicatesFile = "d.tsv";
          })},
    {"--format=ris",
     {"--format=ris", "-o", "x", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "x"), [](RunOptions& o) { o.format = OutputFormat::kRis; })},
    {"--format tsv with -H and --bom",
     {"--format", "tsv", "-H", "--bom", "-o", "x", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "x"),
          [](RunOptions& o) {
            // A header and a byte-order mark are accepted with tsv, while kErrorCases expects
            // either of them to be refused with jsonl and ris.
            o.format = OutputFormat::kTsv;
            o.header = true;
            o.bom = true;
          })},
    {"later --format wins, -H with the csv it ends with",
     {"--format=jsonl", "-H", "--format=csv", "a"},
     CommandForm::kOptions,
     with(io({"a"}, "-"), [](RunOptions& o) { o.header = true; })},
    {"-- alone is the option form", {"--"}, CommandForm::kOptions, kStdio},
    {"-- ends the options",
     {"--", "-in.txt", "--help"},
     CommandForm::kOptions,
     io({"-in.txt"}, "--help")},
    {"options before --",
     {"-q", "--", "-a"},
     CommandForm::kOptions,
     with(io({"-a"}, "-"), [](RunOptions& o) { o.quiet = true; })},

    // Help and version wherever they stand, before "--", whatever else is wrong.
    {"-h", {"-h"}, CommandForm::kHelp},
    {"--help after names", {"a", "b", "c", "--help"}, CommandForm::kHelp},
    {"help beats an unknown option", {"--frob", "-h"}, CommandForm::kHelp},
    {"help beats a missing value", {"-q", "-h", "-o"}, CommandForm::kHelp},
    {"help in a group", {"-qh"}, CommandForm::kHelp},
    {"-V", {"-V"}, CommandForm::kVersion},
    {"--version", {"in.txt", "--version"}, CommandForm::kVersion},
    {"the first of the two counts", {"--version", "--help"}, CommandForm::kVersion},
};

// Uses EXPECT throughout, so one failing row does not keep the later ones from being checked.
TEST(ReadCommandLine, FormsAndOptions) {
  for (const ReadCase& c : kReadCases) {
    const CommandLine line = readCommandLine(c.args);
    // The error text goes into the message because a row wrongly taken for a usage error then
    // shows the reason at once.
    EXPECT_EQ(line.form, c.form) << c << ": " << line.error;
    // Must be empty for help and version as well, even when the line holds a mistake: "--frob -h"
    // is plain help, with no trace of the unknown option.
    EXPECT_EQ(line.error, "") << c;
    if (c.form == CommandForm::kClassic) {
      EXPECT_EQ(line.names, c.names) << c;
    }
    if (c.form == CommandForm::kOptions) {
      // These three are compared one by one ahead of the whole, because EXPECT_EQ prints both
      // values and so shows which name was resolved wrongly.
      EXPECT_EQ(line.options.inputs, c.want.inputs) << c;
      EXPECT_EQ(line.options.output, c.want.output) << c;
      EXPECT_EQ(line.options.outputDir, c.want.outputDir) << c;
      // The only check on the flags, jobs, table, encoding, format and the other settings. It goes
      // through the == of RunOptions, so a new field is tested here only if that operator compares
      // it. A failure prints just the row's name, not the differing field.
      EXPECT_TRUE(line.options == c.want) << c;
    }
  }
}

// Has no name field: the arguments themselves identify the row.
struct ErrorCase {
  std::vector<const char*> args;
  const char* error;  // between "kirolane: " and " (see kirolane --help)"
};

// The brackets keep the argument boundaries visible. The rows {"-o"} and {"-o", ""} print as [-o]
// and [-o][], which would look alike without them.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
  for (const char* a : c.args) os << '[' << a << ']';
  return os;
}

// The option is quoted as it was typed, short or long, without its value and taken out of its
// group: "--frob=3" reports '--frob' and "-qx" reports '-x'. A value option takes the next
// argument even if it begins with a dash, so "-j -1" complains about the number '-1', not about an
// unknown option. Numbers too large are refused rather than cut down. Clashes under -d are found
// on the resulting names, so a/x.txt and b/x.medline collide at out/x.csv, or at out/x.jsonl with
// that format.
const ErrorCase kErrorCases[] = {
    {{"--frob"}, "unknown option '--frob'"},
    {{"--frob=3", "a"}, "unknown option '--frob'"},
    {{"--out", "x"}, "unknown option '--out'"},  // no abbreviations
    {{"-x"}, "unknown option '-x'"},
    {{"-qx"}, "unknown option '-x'"},
    {{"in.txt", "-k"}, "unknown option '-k'"},
    {{"-o"}, "option '-o' needs a value"},
    {{"a", "--output"}, "option '--output' needs a value"},
    {{"--output=", "a"}, "option '--output' needs a value"},
    {{"-o", ""}, "option '-o' needs a value"},
    {{"-Hc"}, "option '-c' needs a value"},
    {{"--header=yes"}, "option '--header' takes no value"},
    {{"--quiet="}, "option '--quiet' takes no value"},
    // --help and --version count wherever they stand, but not given a value.
    {{"--help=1"}, "option '--help' takes no value"},
    {{"a", "--version=2"}, "option '--version' takes no value"},
    {{"-t", "sql"}, "option '-t' takes medline or pubmed, not 'sql'"},
    {{"--table=MEDLINE"}, "option '--table' takes medline or pubmed, not 'MEDLINE'"},
    {{"-j", "x"}, "option '-j' takes a whole number (0: one per core), not 'x'"},
    {{"-j", "-1"}, "option '-j' takes a whole number (0: one per core), not '-1'"},
    {{"-j+2"}, "option '-j' takes a whole number (0: one per core), not '+2'"},
    {{"--jobs=3x"}, "option '--jobs' takes a whole number (0: one per core), not '3x'"},
    {{"-j", "99999999999"},
     "option '-j' takes a whole number (0: one per core), not '99999999999'"},
    {{"--progress=bar"}, "option '--progress' takes auto, line or numbers, not 'bar'"},
    {{"--progress=Line", "a"}, "option '--progress' takes auto, line or numbers, not 'Line'"},
    {{"--progress"}, "option '--progress' needs a value"},
    {{"--encoding=UTF8", "a"},
     "option '--encoding' takes utf-8, latin1, cp1252, cp437 or cp850, not 'UTF8'"},
    {{"--encoding=latin-1", "a"},
     "option '--encoding' takes utf-8, latin1, cp1252, cp437 or cp850, not 'latin-1'"},
    {{"--encoding"}, "option '--encoding' needs a value"},
    {{"--unique=yes", "a"}, "option '--unique' takes no value"},
    {{"--format=xml"}, "option '--format' takes csv, tsv, jsonl or ris, not 'xml'"},
    {{"--format=JSONL", "a"}, "option '--format' takes csv, tsv, jsonl or ris, not 'JSONL'"},
    {{"--format"}, "option '--format' needs a value"},
    {{"--bom=1"}, "option '--bom' takes no value"},
    {{"-H", "--format=jsonl", "a"},
     "option '-H' cannot be used with '--format=jsonl' (its lines name their values)"},
    {{"--format=jsonl", "--bom", "a"},
     "option '--bom' cannot be used with '--format=jsonl' (JSON has no byte-order mark)"},
    {{"--duplicates=d.tsv", "-o", "x", "a"},
     "option '--duplicates' needs '--unique' (only it leaves references out)"},
    {{"--unique", "--duplicates", "-", "-o", "x", "a"}, "option '--duplicates' needs a file, not '-'"},
    {{"--unique", "--duplicates=x", "-o", "x", "a"}, "option '--duplicates' names the output 'x'"},
    {{"--unique", "--duplicates=out/x.csv", "-d", "out", "a/x.txt"},
     "option '--duplicates' names the output 'out/x.csv'"},
    {{"--format=ris", "-H", "a"},
     "option '-H' cannot be used with '--format=ris' (its lines name their values)"},
    {{"--bom", "--format=ris", "a"},
     "option '--bom' cannot be used with '--format=ris' (RIS readers take no byte-order mark)"},
    {{"--format=ris", "-d", "out", "a/x.txt", "b/x.medline"},
     "inputs 'a/x.txt' and 'b/x.medline' would both be written to 'out/x.ris'"},
    {{"--format=jsonl", "-d", "out", "a/x.txt", "b/x.medline"},
     "inputs 'a/x.txt' and 'b/x.medline' would both be written to 'out/x.jsonl'"},
    {{"-c", "-"}, "option '-c' needs a file, not '-'"},
    {{"-d", "-", "a"}, "option '-d' needs a folder, not '-'"},
    {{"-o", "x", "-d", "y", "a"}, "options '-o' and '-d' cannot be used together"},
    {{"-c", "f", "-t", "medline"}, "options '-c' and '-t' cannot be used together"},
    {{"-q", "a", "b", "c"},
     "too many names from 'c' on: give -o FILE or -d DIR to translate several inputs"},
    {{"-o", "x", "-", "a", "-"}, "standard input '-' can be read only once"},
    {{"-d", "out"}, "option '-d' needs input names (standard input has none)"},
    {{"-d", "out", "a", "-"}, "option '-d' needs input names (standard input has none)"},
    {{"-d", "out", "a/x.txt", "b/x.medline"},
     "inputs 'a/x.txt' and 'b/x.medline' would both be written to 'out/x.csv'"},
    {{"-d", "out", "x.txt", "y", "x.txt"},
     "inputs 'x.txt' and 'x.txt' would both be written to 'out/x.csv'"},
    // The first error met is the one reported.
    {{"--frob", "-o"}, "unknown option '--frob'"},
    {{"-t", "x", "-j", "y"}, "option '-t' takes medline or pubmed, not 'x'"},
};

TEST(ReadCommandLine, UsageErrorsAreOneLineNamingTheOption) {
  for (const ErrorCase& c : kErrorCases) {
    const CommandLine line = readCommandLine(c.args);
    EXPECT_EQ(line.form, CommandForm::kUsageError) << c;
    // Compares the full message, so a change of wording in the reader has to be made in the table
    // too. For "-x" the whole line is "kirolane: unknown option '-x' (see kirolane --help)".
    EXPECT_EQ(line.error, std::string("kirolane: ") + c.error + " (see kirolane --help)") << c;
  }
}

// Only the last component of the input counts, and only its last dot: a.tar.gz becomes a.tar.csv,
// and the dot in dir.d/file is no extension. A leading dot belongs to the name, so .hidden becomes
// .hidden.csv. A slash at the end of the folder is not doubled, and one at the end of the input is
// ignored.
TEST(OutputNameInDir, TakesTheFileNameWithoutItsLastExtension) {
  const struct {
    const char* dir;
    const char* input;
    const char* want;
  } cases[] = {
      {"out", "a.txt", "out/a.csv"},
      {"out/", "a.txt", "out/a.csv"},
      {"/tmp/out", "exports/2024/pubmed-1.txt", "/tmp/out/pubmed-1.csv"},
      {"out", "a.tar.gz", "out/a.tar.csv"},
      {"out", "noext", "out/noext.csv"},
      {"out", ".hidden", "out/.hidden.csv"},
      {"out", "dir.d/file", "out/file.csv"},
      {"out", "sub/", "out/sub.csv"},
      {".", "a.csv", "./a.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputNameInDir(c.dir, c.input, OutputFormat::kCsv), c.want)
        << c.dir << " " << c.input;
  }
  // The other formats name their outputs by their own extension.
  EXPECT_EQ(outputNameInDir("out", "exports/a.txt", OutputFormat::kTsv), "out/a.tsv");
  // The new extension follows the format alone; that the input is called .csv makes no difference.
  EXPECT_EQ(outputNameInDir("out/", "a.csv", OutputFormat::kJsonl), "out/a.jsonl");
}

TEST(OptionTable, NamesAreUniqueAndHelpLinesFitTheUsage) {
  std::set<std::string> longs;
  std::set<char> shorts;
  const std::string usage = usageText();
  for (const OptionSpec& o : kOptionTable) {
    // insert reports false in second when the name is already in the set, so a duplicate fails at
    // its later entry.
    EXPECT_TRUE(longs.insert(o.longName).second) << o.longName;
    // '\0' stands for an option without a short name. Such entries are skipped, or two of them
    // would count as a duplicate.
    if (o.shortName != '\0') {
      EXPECT_TRUE(shorts.insert(o.shortName).second) << o.longName;
    }
    EXPECT_NE(usage.find(std::string("--") + o.longName), std::string::npos) << o.longName;
  }
  // Every line of the usage fits a terminal of 80 columns.
  std::istringstream lines(usage);
  // getline drops the line feed, so the 80 covers the visible text alone. The size is in bytes,
  // which equals columns as long as the usage is ASCII.
  for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 80u) << l;
}

// ---- the bash completion offers exactly the table's options ----

std::string readText(const char* path) {
  // A file that cannot be opened gives an empty string rather than an error, so the caller has to
  // check for that.
  std::ifstream f(path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Completion, OffersEveryOptionOfTheTableAndNoOther) {
  // KIROLANE_COMPLETION has to expand to the script's path as a string. The text is kept in a
  // variable because the match results below point into it.
  const std::string text = readText(KIROLANE_COMPLETION);
  ASSERT_FALSE(text.empty()) << KIROLANE_COMPLETION;

  // The word list after `opts=`.
  std::smatch m;
  // The list must be in single quotes directly after the equals sign; it may run over several
  // lines. This is an ASSERT because without a match there would be no list to split.
  ASSERT_TRUE(std::regex_search(text, m, std::regex("opts='([^']*)'"))) << "no opts= list";
  std::set<std::string> offered;
  std::istringstream words(m[1].str());
  for (std::string w; words >> w;) offered.insert(w);

  // The `case` patterns of the options whose value it completes.
  std::set<std::string> valued;
  // Matches a line that holds nothing but option names and the closing parenthesis, such as
  // "-o|--output)", and captures "-o|--output". A branch must therefore have its commands on the
  // following lines to be counted. The names may contain letters and dashes only, so an option
  // with a digit in it would need a wider pattern.
  const std::regex pattern(R"(^\s*(-[-|A-Za-z]+)\)\s*$)");
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    // Reuses m, which from here on refers to l and is good only within this pass; the words of the
    // opts list were copied out before.
    if (!std::regex_match(l, m, pattern)) continue;
    std::istringstream alts(m[1].str());
    for (std::string a; std::getline(alts, a, '|');) valued.insert(a);
  }

  std::set<std::string> table, tableValued;
  for (const OptionSpec& o : kOptionTable) {
    // Builds the spellings a user can type: a long name "output" with the short name 'o' gives
    // "--output" and "-o". Both must be in the script.
    std::vector<std::string> forms = {std::string("--") + o.longName};
    if (o.shortName != '\0') forms.push_back(std::string("-") + o.shortName);
    for (const std::string& f : forms) {
      table.insert(f);
      // A null valueName marks a flag. Flags belong in the word list but must have no branch of
      // their own.
      if (o.valueName != nullptr) tableValued.insert(f);
    }
  }
  // Comparing whole sets catches both directions: an option missing from the script and one left
  // there after it was dropped from the table. Order and repetition in the script do not matter.
  EXPECT_EQ(offered, table);
  EXPECT_EQ(valued, tableValued);

  // -t completes the table names.
  std::string tables;
  // Joins the names with single blanks and none in front. The result is searched for literally, so
  // the script must list the tables in the order of kTableNames, spaced the same way.
  for (std::string_view t : kTableNames) tables += (tables.empty() ? "" : " ") + std::string(t);
  EXPECT_NE(text.find("compgen -W '" + tables + "'"), std::string::npos) << tables;
}

}  // namespace
}  // namespace kirolane
