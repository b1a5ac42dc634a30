// The command line: the table of the program's options, from which the usage text,
// the manual page and the bash completion follow, and the reader that turns the
// arguments into one plain RunOptions value. The reader writes nothing and ends
// nothing: a usage error comes back as its one-line message for the caller to show
// (with status 130). Owns no shared table.
//
// An argument is an option when it begins with '-', is not "-" itself, and no "--"
// came before it; "--" ends the options (and counts as one). Short options may be
// grouped ("-Hq"); a short option's value is the rest of its argument or the next
// argument ("-ofile", "-o file"), a long option's the text after '=' or the next
// argument ("--output=file", "--output file"). A name "-" is standard input (as an
// input) or standard output (as the output). -h/--help and -V/--version count
// wherever they stand before "--", whatever else is wrong, unless given a value
// (a flag takes none). An option given twice keeps its last value.
#ifndef KIROLANE_RUN_OPTIONS_H_
#define KIROLANE_RUN_OPTIONS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_format.h"
#include "platform/char_set.h"

namespace kirolane {

enum class OptionKey {
  kOutput,
  kOutputDir,
  kConfig,
  kTable,
  kHeader,
  kQuiet,
  kKeepQuotes,
  kJobs,
  kProgress,
  kEncoding,
  kUnique,
  kDuplicates,
  kLatest,
  kFormat,
  kBom,
  kForce,
  kInput,
  kDeleted,
  kHelp,
  kVersion,
};

struct OptionSpec {
  OptionKey key;
  const char* longName;   // "output" for --output
  char shortName;         // 'o' for -o; '\0' when the option has no short form
  const char* valueName;  // what the usage calls its value ("FILE"); nullptr for a flag
  const char* help;       // its line in the usage, after the option
};

/// Every option, in the order the usage lists them.
inline constexpr OptionSpec kOptionTable[] = {
    {OptionKey::kOutput, "output", 'o', "FILE",
     "write every input into FILE (- for standard output)"},
    {OptionKey::kOutputDir, "output-dir", 'd', "DIR",
     "write each input to DIR/<its name less extension>.csv"},
    {OptionKey::kConfig, "config", 'c', "FILE", "read the ID table from FILE; nothing is searched"},
    {OptionKey::kTable, "table", 't', "TABLE", "use a built-in ID table: medline or pubmed"},
    {OptionKey::kHeader, "header", 'H', nullptr,
     "first a line of column names (the table's, or the IDs)"},
    {OptionKey::kQuiet, "quiet", 'q', nullptr, "show no progress line and no summary"},
    {OptionKey::kKeepQuotes, "keep-quotes", '\0', nullptr,
     "write '\"' as '\"\"', not an apostrophe (PubMed tables do)"},
    {OptionKey::kJobs, "jobs", 'j', "N", "translate at most N inputs at once (0: one per core)"},
    {OptionKey::kProgress, "progress", '\0', "WHEN",
     "progress as: auto (a line on a terminal), line, numbers"},
    {OptionKey::kEncoding, "encoding", '\0', "NAME",
     "inputs in utf-8, latin1, cp1252, cp437 or cp850"},
    {OptionKey::kUnique, "unique", '\0', nullptr,
     "leave out a reference whose ID was written before"},
    {OptionKey::kDuplicates, "duplicates", '\0', "FILE",
     "with --unique, list the references left out in FILE"},
    {OptionKey::kLatest, "latest", '\0', nullptr,
     "write each PMID's last form only, and none deleted"},
    {OptionKey::kFormat, "format", '\0', "FORMAT",
     "write csv (the default), tsv, jsonl (JSON Lines) or ris"},
    {OptionKey::kBom, "bom", '\0', nullptr,
     "begin a csv or tsv output with a UTF-8 byte-order mark"},
    {OptionKey::kForce, "force", '\0', nullptr,
     "write over an output that holds MEDLINE tagged text"},
    {OptionKey::kInput, "input", '\0', "KIND",
     "read inputs as: auto (by their first bytes), text, xml"},
    {OptionKey::kDeleted, "deleted", '\0', "FILE",
     "write the PMIDs of the XML's deleted citations to FILE"},
    {OptionKey::kHelp, "help", 'h', nullptr, "show this help and exit"},
    {OptionKey::kVersion, "version", 'V', nullptr, "show the version and exit"},
};

/// The tables that -t names.
inline constexpr std::string_view kTableNames[] = {"medline", "pubmed"};

/// What the inputs are read as (--input): kAuto, the default, tells each by its
/// first bytes (PubMed XML or tagged text); kText and kXml read every input so.
enum class InputChoice {
  kAuto,
  kText,
  kXml,
};

/// The values --input takes, in the order of InputChoice.
inline constexpr std::string_view kInputNames[] = {"auto", "text", "xml"};

/// How the progress is shown (--progress): kAuto, the option form's default, is the
/// line on a terminal and the numbers elsewhere; kLine the line, kNumbers the
/// numbers, wherever the console goes. The classic form shows the numbers.
enum class ProgressForm {
  kAuto,
  kLine,
  kNumbers,
};

/// The values --progress takes, in the order of ProgressForm.
inline constexpr std::string_view kProgressNames[] = {"auto", "line", "numbers"};

/// What a run is asked to do: passed down the run as one value.
struct RunOptions {
  std::vector<std::string> inputs;  // in the order given; "-" is standard input
  std::string output;               // the one output of all inputs; "-" is standard output
  std::string outputDir;            // not empty: one output per input (outputNameInDir)
  std::string configFile;           // not empty: the ID table's file, nothing searched
  std::string table;                // a name of kTableNames (-t), empty when not given
  int jobs = 1;                     // -j: inputs translated at once, 0 for one per core
  bool header = false;              // -H: a first line of column names
  bool quiet = false;               // -q: no progress line, no summary
  bool keepQuotes = false;          // --keep-quotes: '"' written as '""'
  bool classic = false;             // the classic form: no option at all
  ProgressForm progress = ProgressForm::kAuto;  // --progress
  Encoding encoding = Encoding::kUtf8;          // --encoding: converted to UTF-8 when read
  bool unique = false;                          // --unique: each record-start ID written once
  std::string duplicatesFile;                   // --duplicates: where those left out are listed
  bool latest = false;                          // --latest: each PMID's last form only
  OutputFormat format = OutputFormat::kCsv;     // --format
  bool bom = false;                             // --bom: a byte-order mark first
  bool force = false;  // --force: an output that holds a download is written over
  InputChoice input = InputChoice::kAuto;  // --input
  std::string deletedFile;                 // --deleted: the deleted citations' file

  bool operator==(const RunOptions&) const = default;
};

enum class CommandForm {
  kClassic,     // no option at all: the names as given, a missing one is asked for
  kOptions,     // an option was given: RunOptions complete, nothing is asked for
  kHelp,        // -h/--help: show the usage
  kVersion,     // -V/--version: show the version
  kUsageError,  // error holds the message
};

struct CommandLine {
  CommandForm form = CommandForm::kClassic;
  std::vector<std::string> names;  // the names as given (any number; the classic form's)
  RunOptions options;              // kOptions: inputs and output(s) filled in
  std::string error;  // kUsageError: "kirolane: ... (see kirolane --help)", no line end
};

/// True when `arg` is an option (or the "--" that ends them): it begins with '-'
/// and is not "-" itself. The reader's rule, also for a caller that must not
/// allocate.
constexpr bool isOptionArgument(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

/// Reads the arguments that follow the program's name. In the option form the names
/// are resolved: with -o or -d every name is an input (none: standard input); else
/// they are [input [output]], a missing input standard input, a missing output
/// standard output. Usage errors: an unknown option, a missing, empty or misplaced
/// value, -t other than a table name, -j other than a whole number, --progress
/// other than a name of kProgressNames, --encoding other than a name of
/// kEncodingNames, --format other than a name of kFormatNames, -H or --bom with
/// --format=jsonl or ris, -o with -d, -c
/// with -t, three names or more without -o or -d, "-" named twice as an input, "-"
/// or no input with -d, two inputs giving one output name with -d, an input whose
/// name ends in no file name ("." , "..", "/") with -d, a short option's
/// attached value that with the option's letter begins like its long name
/// ("-out.csv", read as "-o ut.csv", is likely "--output" or a name meant),
/// --latest with --unique, "-" or no input with --latest.
CommandLine readCommandLine(std::span<const char* const> args);

/// The output of `input` with -d: `dir`, a '/', and the input's file name without
/// its last extension, then the format's extension: ".csv", ".tsv", ".jsonl" or ".ris"
/// ("exports/pubmed-1.txt" -> "dir/pubmed-1.csv").
std::string outputNameInDir(std::string_view dir, std::string_view input, OutputFormat format);

/// The text --help shows: the forms of the command line, every option of the
/// table one line each, where the ID table comes from, and the exit statuses.
std::string usageText();

}  // namespace kirolane

#endif  // KIROLANE_RUN_OPTIONS_H_
