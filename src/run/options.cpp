/*
 * Turns the argument list into one CommandLine and builds the help text, both from the same option
 * table. Reading takes two passes: a Reader walks the arguments, storing option values and setting
 * names aside, and only then does resolve() check combinations and give the names their roles,
 * since an option may follow the names it affects. A usage error does not stop the walk; its
 * message is kept in the result and the form is decided at the end, which lets a later help or
 * version request still win.
 */
#include "run/options.h"

#include <array>
#include <charconv>
#include <string>

#include "base/fatal.h"

namespace kirolane {

namespace {

// Lookup and help text both walk this view, so a new table row is recognized and listed at once;
// it has an effect only when Reader::apply() gets a case for its key.
constexpr std::span<const OptionSpec> kOptions = kOptionTable;

// Matches the whole name, with no abbreviations: "--out" is unknown although "output" begins with
// it. The pointer returned refers to the constant table and stays valid for the whole run.
const OptionSpec* findLong(std::string_view name) {
  for (const OptionSpec& o : kOptions) {
    if (name == o.longName) return &o;
  }
  return nullptr;
}

const OptionSpec* findShort(char c) {
  for (const OptionSpec& o : kOptions) {
    // Rows without a short form hold '\0', so the first test keeps them out of the comparison.
    if (o.shortName != '\0' && c == o.shortName) return &o;
  }
  return nullptr;
}

// Callers pass only the middle part: "unknown option '--x'" becomes "kirolane: unknown option
// '--x' (see kirolane --help)".
std::string usageError(std::string_view what) {
  std::string line = "kirolane: ";
  line.append(what);
  line.append(" (see kirolane --help)");
  return line;
}

std::string quoted(std::string_view s) {
  std::string q = "'";
  q.append(s);
  q += '\'';
  return q;
}

// "a, b or c": the names an option's value may be, for its usage error.
std::string nameList(std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // The separator goes before each name but the first, and " or " before the last: three names
    // give "auto, text or xml", two give "medline or pubmed", one stands alone.
    if (k > 0) list.append(k + 1 == names.size() ? " or " : ", ");
    list.append(names[k]);
  }
  return list;
}

// True when the last part of the path `input` (its slashes at the end dropped) is
// a file name: not empty (a path "/", or "dir/"), ".", or "..", which name folders.
bool namesAFile(std::string_view input) {
  while (!input.empty() && input.back() == '/') input.remove_suffix(1);
  // "exports/" has been cut to "exports" by now and passes; "/" has been cut to nothing, so the
  // base is empty and the answer is false.
  const std::size_t slash = input.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? input : input.substr(slash + 1);
  return !base.empty() && base != "." && base != "..";
}

// The options as the reader meets them, before the names are resolved.
class Reader {
 public:
  CommandLine line;
  // Set by any option argument, even a lone "--", and so what separates the option form from the
  // classic one.
  bool optionForm = false;
  // At most one of these two becomes true: apply() sets either only while the other is false, so
  // "-hV" shows the help and "-Vh" the version.
  bool help = false;
  bool version = false;
  // These flags record that an option was given and accepted, which resolve() needs for its
  // conflict checks and to choose how names are used. A value refused as empty leaves its flag
  // unset.
  bool sawOutput = false;
  bool sawOutputDir = false;
  bool sawConfig = false;
  bool sawTable = false;

  // The first usage error met is the one reported.
  void fail(std::string_view what) {
    // Returns to the caller, so code after a fail() still runs and may store the refused value.
    // That has no effect on a run, because a message left here at the end turns the form into
    // kUsageError.
    if (line.error.empty()) line.error = usageError(what);
  }

  // The index of `value` among `names`; when it is none of them, a usage error
  // that lists them (`shown` is the option as written) and -1.
  int nameIndex(std::string_view shown, std::string_view value,
                std::span<const std::string_view> names) {
    // apply() casts the index straight to an enum, so each name array has to keep the order of its
    // enum.
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (value == names[k]) return static_cast<int>(k);
    }
    fail("option " + quoted(shown) + " takes " + nameList(names) + ", not " + quoted(value));
    return -1;
  }

  // `shown` is the option as it was written (-o or --output), for the messages.
  void apply(const OptionSpec& o, std::string_view shown, std::string_view value) {
    RunOptions& opt = line.options;
    // Covers "--output=", an empty next argument and a missing one, which the readers pass as an
    // empty value. The cases below can therefore rely on at least one character, as kJobs does
    // with value.front().
    if (o.valueName != nullptr && value.empty()) {
      fail("option " + quoted(shown) + " needs a value");
      return;
    }
    switch (o.key) {
      case OptionKey::kOutput:
        opt.output.assign(value);
        sawOutput = true;
        break;
      case OptionKey::kOutputDir:
        if (value == "-") fail("option " + quoted(shown) + " needs a folder, not '-'");
        opt.outputDir.assign(value);
        sawOutputDir = true;
        break;
      case OptionKey::kConfig:
        if (value == "-") fail("option " + quoted(shown) + " needs a file, not '-'");
        opt.configFile.assign(value);
        sawConfig = true;
        break;
      case OptionKey::kTable:
        // The index is not needed, since the table is kept by name; the call is made for its usage
        // error.
        nameIndex(shown, value, kTableNames);
        opt.table.assign(value);
        sawTable = true;
        break;
      case OptionKey::kJobs: {
        // Digits only: from_chars would take a sign.
        int n = 0;
        const char* const last = value.data() + value.size();
        const auto [end, ec] = std::from_chars(value.data(), last, n);
        // The error code catches text without a number and one too large for int, the end test
        // catches "4x", and the digit test catches "-2", which from_chars would accept. "0"
        // passes.
        if (ec != std::errc{} || end != last || value.front() < '0' || value.front() > '9') {
          fail("option " + quoted(shown) + " takes a whole number (0: one per core), not " +
               quoted(value));
        }
        opt.jobs = n;
        break;
      }
      case OptionKey::kProgress:
        // On -1 the earlier setting stays; casting it would give a value outside the enum.
        if (const int k = nameIndex(shown, value, kProgressNames); k >= 0) {
          opt.progress = static_cast<ProgressForm>(k);
        }
        break;
      case OptionKey::kEncoding:
        if (const int k = nameIndex(shown, value, kEncodingNames); k >= 0) {
          opt.encoding = static_cast<Encoding>(k);
        }
        break;
      case OptionKey::kUnique:
        opt.unique = true;
        break;
      case OptionKey::kDuplicates:
        if (value == "-") fail("option " + quoted(shown) + " needs a file, not '-'");
        opt.duplicatesFile.assign(value);
        break;
      case OptionKey::kLatest:
        opt.latest = true;
        break;
      case OptionKey::kFormat:
        if (const int k = nameIndex(shown, value, kFormatNames); k >= 0) {
          opt.format = static_cast<OutputFormat>(k);
        }
        break;
      case OptionKey::kBom:
        opt.bom = true;
        break;
      case OptionKey::kForce:
        opt.force = true;
        break;
      case OptionKey::kInput:
        if (const int k = nameIndex(shown, value, kInputNames); k >= 0) {
          opt.input = static_cast<InputChoice>(k);
        }
        break;
      case OptionKey::kDeleted:
        if (value == "-") fail("option " + quoted(shown) + " needs a file, not '-'");
        opt.deletedFile.assign(value);
        break;
      case OptionKey::kHeader:
        opt.header = true;
        break;
      case OptionKey::kQuiet:
        opt.quiet = true;
        break;
      case OptionKey::kKeepQuotes:
        opt.keepQuotes = true;
        break;
      case OptionKey::kHelp:
        if (!version) help = true;
        break;
      case OptionKey::kVersion:
        if (!help) version = true;
        break;
    }
  }

  // Reads one argument that begins with "--" (not "--" itself); may take the next
  // argument as its value (then advances *i).
  void readLong(std::span<const char* const> args, std::size_t* i) {
    const std::string_view arg = args[*i];
    const std::string_view body = arg.substr(2);
    // Splits at the first '=' only: "--output=a=b" gives the name "output" and the value "a=b".
    // Without one, eq is npos and the name is the whole body.
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const std::string shown = "--" + std::string(name);
    const OptionSpec* o = findLong(name);
    // Returning leaves the next argument unread, so it is then judged on its own as an option or a
    // name.
    if (o == nullptr) {
      fail("unknown option " + quoted(shown));
      return;
    }
    if (o->valueName == nullptr) {
      // A flag given a value is refused, --help and --version too: "--help=1" asks
      // for nothing the program does.
      if (eq != std::string_view::npos) {
        fail("option " + quoted(shown) + " takes no value");
        return;
      }
      apply(*o, shown, {});
      return;
    }
    if (eq != std::string_view::npos) {
      apply(*o, shown, body.substr(eq + 1));
    } else if (*i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: in "--output --quiet" the file is named
      // "--quiet". Advancing *i keeps the caller's loop from reading it again.
      apply(*o, shown, args[++*i]);
    } else {
      // Nothing follows, so the empty value makes apply() report that one is needed.
      apply(*o, shown, {});
    }
  }

  // Reads one argument of short options ("-q", "-Hq", "-ofile", "-o" then "file").
  void readShort(std::span<const char* const> args, std::size_t* i) {
    const std::string_view arg = args[*i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const std::string shown = {'-', arg[k]};
      const OptionSpec* o = findShort(arg[k]);
      // Goes on with the next letter instead of leaving, so that "-xh" still reaches the help
      // request.
      if (o == nullptr) {
        fail("unknown option " + quoted(shown));
        continue;
      }
      if (o->valueName == nullptr) {
        apply(*o, shown, {});
        continue;
      }
      if (k + 1 < arg.size()) {
        // "-out.csv" gives -o the value "ut.csv": more likely a slip for
        // "--output" or a name that begins with '-' than a file named so.
        const std::string_view spelled = arg.substr(k);
        const std::string_view name = o->longName;
        // In "-out.csv" the text from the letter on is "out.csv", whose first three characters
        // match "output", so it is refused. "-ofile" passes ("ofi"), and so does "-j4", which is
        // too short to match "job". The test also works inside a group, as in "-qout.csv".
        if (name.size() >= 3 && spelled.starts_with(name.substr(0, 3))) {
          const std::string value(arg.substr(k + 1));
          fail(quoted(arg) + " reads as " + quoted(shown + " " + value) + ": write " +
               quoted(shown + " " + value) + " or " +
               quoted("--" + std::string(name) + "=" + value) +
               " for that, or put a name that begins with '-' after '--'");
          return;
        }
        apply(*o, shown, arg.substr(k + 1));
      } else if (*i + 1 < args.size()) {
        apply(*o, shown, args[++*i]);
      } else {
        apply(*o, shown, {});
      }
      // An option with a value uses up the rest of the argument, so no more letters are read from
      // it.
      return;
    }
  }

  // Turns the names into inputs and output(s), once every option is known.
  void resolve() {
    RunOptions& opt = line.options;
    const std::vector<std::string>& names = line.names;
    // The checks run in order and only the first message survives, so an error met while reading
    // the arguments takes precedence over all of these.
    if (sawOutput && sawOutputDir) fail("options '-o' and '-d' cannot be used together");
    if (sawConfig && sawTable) fail("options '-c' and '-t' cannot be used together");
    // JSON Lines has no header row (every object names its values) and JSON text
    // no byte-order mark.
    if (opt.format == OutputFormat::kJsonl && opt.header) {
      fail("option '-H' cannot be used with '--format=jsonl' (its lines name their values)");
    }
    if (opt.format == OutputFormat::kJsonl && opt.bom) {
      fail("option '--bom' cannot be used with '--format=jsonl' (JSON has no byte-order mark)");
    }
    // A RIS record names its values by their tags; RIS readers take UTF-8 with no
    // mark (some take one for the first tag's part).
    if (opt.format == OutputFormat::kRis && opt.header) {
      fail("option '-H' cannot be used with '--format=ris' (its lines name their values)");
    }
    if (opt.format == OutputFormat::kRis && opt.bom) {
      fail(
          "option '--bom' cannot be used with '--format=ris' (RIS readers take no byte-order "
          "mark)");
    }
    if (!opt.duplicatesFile.empty() && !opt.unique) {
      fail("option '--duplicates' needs '--unique' (only it leaves references out)");
    }
    if (opt.latest && opt.unique) {
      fail("options '--latest' and '--unique' cannot be used together");
    }
    if (sawOutputDir) {
      if (names.empty()) fail("option '-d' needs input names (standard input has none)");
      opt.inputs = names;
      std::vector<std::string> outs;
      for (const std::string& in : names) {
        if (in == "-") {
          fail("option '-d' needs input names (standard input has none)");
          continue;
        }
        if (!namesAFile(in)) {
          fail("input " + quoted(in) + " has no file name to name its output after in " +
               quoted(opt.outputDir));
          continue;
        }
        const std::string out = outputNameInDir(opt.outputDir, in, opt.format);
        // outs[k] belongs to names[k] only while no name has been skipped. Each skip above follows
        // a fail(), so a pairing that has slipped can only reach a message that is dropped. With
        // -d out, "a/x.txt" and "b/x.xml" both give "out/x.csv" and are refused.
        for (std::size_t k = 0; k < outs.size(); ++k) {
          if (outs[k] == out) {
            fail("inputs " + quoted(names[k]) + " and " + quoted(in) +
                 " would both be written to " + quoted(out));
          }
        }
        outs.push_back(out);
        if (out == opt.duplicatesFile) {
          fail("option '--duplicates' names the output " + quoted(out));
        }
      }
      // opt.output stays empty here; a filled outputDir is what marks one output per input. The
      // defaults below would add standard input, which this form refuses.
      return;
    }
    if (sawOutput) {
      opt.inputs = names;
    } else {
      // Without -o or -d the second name is the output, so names[2] is the first that has no role.
      if (names.size() > 2) {
        fail("too many names from " + quoted(names[2]) +
             " on: give -o FILE or -d DIR to translate several inputs");
      }
      if (!names.empty()) opt.inputs.push_back(names[0]);
      opt.output = names.size() >= 2 ? names[1] : "-";
    }
    // Reached with -o and with plain names alike: "-q" alone reads standard input and writes
    // standard output.
    if (opt.inputs.empty()) opt.inputs.emplace_back("-");
    if (opt.output == opt.duplicatesFile) {
      fail("option '--duplicates' names the output " + quoted(opt.output));
    }
    int stdinCount = 0;
    for (const std::string& in : opt.inputs) stdinCount += in == "-" ? 1 : 0;
    if (stdinCount > 1) fail("standard input '-' can be read only once");
    // --latest reads every input twice.
    if (opt.latest && stdinCount > 0) {
      fail("option '--latest' needs input names (it reads each input twice)");
    }
  }
};

}  // namespace

// Both readers get the index by pointer, because a value standing in its own argument moves it one
// further than the loop does.
CommandLine readCommandLine(std::span<const char* const> args) {
  Reader r;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Names and options may be mixed: "a -q b" gives the names a and b. An argument that gets past
    // this test has at least two characters, so arg[1] below exists.
    if (optionsEnded || !isOptionArgument(arg)) {
      r.line.names.emplace_back(arg);
      continue;
    }
    r.optionForm = true;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      r.readLong(args, &i);
    } else {
      r.readShort(args, &i);
    }
  }
  CommandLine& line = r.line;
  // Comes before resolve() and clears the error, so "--bogus --help" still shows the help. The
  // options returned with these forms are unresolved.
  if (r.help || r.version) {
    line.form = r.help ? CommandForm::kHelp : CommandForm::kVersion;
    line.error.clear();
    return line;
  }
  // The names go back untouched and options keeps its defaults, leaving the caller to assign them.
  if (!r.optionForm) {
    line.form = CommandForm::kClassic;
    return line;
  }
  // Must follow the whole walk, and the form must be read after it, since it can add the first
  // error itself.
  r.resolve();
  line.form = line.error.empty() ? CommandForm::kOptions : CommandForm::kUsageError;
  return line;
}

std::string outputNameInDir(std::string_view dir, std::string_view input, OutputFormat format) {
  while (input.size() > 1 && input.back() == '/') input.remove_suffix(1);
  const std::size_t slash = input.rfind('/');
  std::string_view base = slash == std::string_view::npos ? input : input.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar" and then "a.tar.csv". A dot in first
  // place is part of the name, so ".notes" gives ".notes.csv".
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  std::string out(dir);
  // "out" and "out/" lead to the same path, and an empty dir gets no slash, which would otherwise
  // point at the root folder.
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(base);
  out += '.';
  // The format's name doubles as the extension, and kFormatNames is indexed by the enum's value,
  // so their orders must agree.
  out.append(kFormatNames[static_cast<std::size_t>(format)]);
  return out;
}

std::string usageText() {
  std::string text =
      "Usage: kirolane [input [output]]\n"
      "       kirolane [options] [input [output]]\n"
      "       kirolane [options] -o output input...\n"
      "       kirolane [options] -d folder input...\n"
      "\n"
      "Translates a MEDLINE or PubMed tagged-text download into one line per\n"
      "reference: the value of each selected field in double quotes, the fields\n"
      "separated by commas (--format=tsv: tab-separated, --format=jsonl: one JSON\n"
      "object a line, --format=ris: one RIS record a reference). Without any\n"
      "option a file name that is not given is asked for; with an option nothing\n"
      "is asked for: a missing input is standard input, a missing output standard\n"
      "output. The name - is standard input or output. When the output is standard\n"
      "output, the progress line, notices and summary go to standard error.\n"
      "\n"
      "With an option, on a terminal, the progress is one line redrawn in place (the\n"
      "references, the bytes read, the percentage and time left when the input's size\n"
      "is known, the rate), replaced by the summary at the end; elsewhere, and with\n"
      "--progress=numbers, it is the count at every fifth reference.\n"
      "\n"
      "Options:\n";
  constexpr std::size_t kHelpColumn = 24;
  for (const OptionSpec& o : kOptions) {
    std::string head = "  ";
    if (o.shortName != '\0') {
      head += '-';
      head += o.shortName;
      head += ", ";
    } else {
      // Four blanks, as wide as "-o, ", keep the long names aligned.
      head += "    ";
    }
    head += "--";
    head += o.longName;
    if (o.valueName != nullptr) {
      head += '=';
      head += o.valueName;
    }
    // Pads to the help column: "  -o, --output=FILE" has 19 characters and gets five blanks. A
    // head of 24 or more gets one, so the help never touches it.
    head.resize(head.size() < kHelpColumn ? kHelpColumn : head.size() + 1, ' ');
    text += head;
    text += o.help;
    text += '\n';
  }
  text +=
      "  --                    end of options: the names after it may begin with -\n"
      "\n"
      "The ID table (fields, column order, record-start ID, separators) is read from\n"
      "the file -c names, else from kirolane.cfg in the current directory, else from\n"
      "kirolane.cfg in the folder named by the environment variable KIROLANE. Without\n"
      "any of them each input's first tag line chooses a built-in table: PMID (a\n"
      "PubMed export) the PubMed table, which says so, and so do PubMed's own tags\n"
      "(STAT, FAU, OWN) after another first tag but UI (an export cut at its start);\n"
      "any other tag the eleven-field table (UI AU TI RF CM AD AB MH PT LA SO). An\n"
      "input without a tag line chooses none. -t pubmed or -t medline names one.\n"
      "Inputs that choose different tables need -d, or -t for one table.\n"
      "\n"
      "Exit status:\n";
  for (const ExitStatusMeaning& e : kExitStatusMeanings) {
    // The status right-aligned in five columns, two blanks, the meaning; its
    // further lines under the first.
    const std::string status = std::to_string(static_cast<int>(e.status));
    // The subtraction is unsigned, so a status may have at most five characters; "130" gets two
    // blanks.
    text.append(5 - status.size(), ' ');
    text += status;
    text += "  ";
    for (const char c : std::string_view(e.meaning)) {
      text += c;
      // Seven blanks: the five columns of the status and the two after it.
      if (c == '\n') text += "       ";
    }
    text += '\n';
  }
  return text;
}

}  // namespace kirolane
