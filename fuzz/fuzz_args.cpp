// Fuzz target: the argument reader. The input is the command line after the
// program's name, one argument per zero-separated piece (an argument holds no zero
// byte, as in a real argv). The reader's result (readCommandLine of run/options.h,
// which the target includes besides the public header: the reader is its subject)
// is checked against what the command line promises, and the whole program
// (runMain) against the reader:
//
// - reading the same arguments twice gives the same result;
// - without an option (an argument of two bytes or more that begins with '-') the
//   form is the classic one, with the names as given;
// - a usage error is "kirolane: ... (see kirolane --help)" on one line, quotes only
//   options of the table and what the arguments hold (an unknown option as it was
//   written), and the program shows it on standard error alone and ends with 130;
// - --help and --version show their text on standard output and end with 0;
// - in the option form there is an input, standard input at most once, one output
//   or an output folder, never -c with -t, a known table, a job count of zero or
//   more; and the options written back in their plain long form (--output=FILE ...
//   -- inputs) read as the same options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "run/translator.h"
#include "run/options.h"

namespace {

using kirolane::CommandForm;
using kirolane::CommandLine;
using kirolane::RunOptions;
using kirolane::fuzz::check;

constexpr std::size_t kMaxArgs = 64;
constexpr std::string_view kErrorHead = "kirolane: ";
constexpr std::string_view kErrorTail = " (see kirolane --help)";

CommandLine read(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& a : args) argv.push_back(a.c_str());
  return kirolane::readCommandLine(argv);
}

bool isOption(std::string_view arg) { return arg.size() >= 2 && arg[0] == '-'; }

bool sameLine(const CommandLine& a, const CommandLine& b) {
  return a.form == b.form && a.names == b.names && a.options == b.options && a.error == b.error;
}

std::string dos(std::string_view text) {
  std::string s;
  for (const char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// The whole program on these arguments (runMain), with the console captured. Only
// for the forms that read no file and ask nothing: help, version and usage errors.
int runCaptured(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::vector<const char*> argv = {"kirolane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = -1;
  {
    kirolane::DosReader in{std::string_view()};
    kirolane::DosWriter o(out, true);
    kirolane::DosWriter e(err, true);
    kirolane::useConsole(&in, &o, &e);
    status = kirolane::runMain(static_cast<int>(argv.size() - 1), argv.data());
    kirolane::useConsole(nullptr, nullptr, nullptr);
  }
  // runMain reports a fatal error itself; none can arise in these forms.
  check(!err->starts_with("\r\nFatal Error.\r\n"), "a fatal error where none can arise", *err);
  return status;
}

// A text quoted in a usage error: one of the table's options as written, a piece of
// an argument (a name, a value, an unknown option as the user spelled it), or the
// name an input would have in the output folder.
bool mayBeQuoted(std::string_view q, const std::vector<std::string>& args, const RunOptions& opt) {
  if (q == "--" || q == "-") return true;  // the end of the options, a name's first byte
  for (const kirolane::OptionSpec& o : kirolane::kOptionTable) {
    if (q == std::string("--") + o.longName) return true;
    if (o.shortName != '\0' && q == std::string{'-', o.shortName}) return true;
  }
  for (const std::string& a : args) {
    if (a.find(q) != std::string::npos) return true;
    // A short option in a group is quoted alone: "-x" out of "-qx".
    if (q.size() == 2 && q[0] == '-' && isOption(a) && a.find(q[1], 1) != std::string::npos) {
      return true;
    }
    if (!opt.outputDir.empty() && q == kirolane::outputNameInDir(opt.outputDir, a, opt.format)) return true;
    // A short option's attached value, said as the two ways of writing it apart:
    // "-o ut.csv" and "--output=ut.csv" out of "-out.csv".
    // "-o ut.q" and "--output=ut.q" out of "-qout.q" too.
    for (std::size_t k = 1; a.size() > k + 1 && a[0] == '-' && a[1] != '-'; ++k) {
      const std::string value = a.substr(k + 1);
      if (q == std::string{'-', a[k], ' '} + value) return true;
      for (const kirolane::OptionSpec& o : kirolane::kOptionTable) {
        if (o.shortName == a[k] && q == std::string("--") + o.longName + "=" + value) return true;
      }
    }
  }
  return false;
}

void checkUsageError(const CommandLine& line, const std::vector<std::string>& args) {
  const std::string& e = line.error;
  check(e.size() > kErrorHead.size() + kErrorTail.size() && e.starts_with(kErrorHead) &&
            e.ends_with(kErrorTail),
        "a usage error is not 'kirolane: ... (see kirolane --help)'", e);
  bool argsQuote = false;
  for (const std::string& a : args) argsQuote = argsQuote || a.find_first_of("'\n") != a.npos;
  if (!argsQuote) {
    // With no quote or line feed in the arguments the message can be taken apart.
    check(e.find('\n') == std::string::npos, "a usage error spans lines", e);
    const std::string_view body(e.data() + kErrorHead.size(),
                                e.size() - kErrorHead.size() - kErrorTail.size());
    std::size_t quotes = 0;
    for (std::size_t at = body.find('\''); at != body.npos; at = body.find('\'', at + 1)) {
      ++quotes;
    }
    check(quotes >= 2 && quotes % 2 == 0, "a usage error quotes nothing, or unevenly", e);
    for (std::size_t open = body.find('\''); open != body.npos;) {
      const std::size_t close = body.find('\'', open + 1);
      const std::string_view q = body.substr(open + 1, close - open - 1);
      check(mayBeQuoted(q, args, line.options), "a usage error quotes what no argument holds", e);
      open = body.find('\'', close + 1);
    }
  }
  std::string out, err;
  check(runCaptured(args, &out, &err) == kirolane::kExitBadCall,
        "a usage error's status is not 130", e);
  check(out.empty(), "a usage error writes to standard output", out);
  check(err == dos(e + "\n"), "the program shows another usage error than the reader", err);
}

void checkOptions(const CommandLine& line) {
  const RunOptions& opt = line.options;
  check(!opt.inputs.empty(), "the option form has no input");
  std::size_t stdinCount = 0;
  for (const std::string& in : opt.inputs) stdinCount += in == "-" ? 1 : 0;
  check(stdinCount <= 1, "standard input is read twice");
  check(opt.output.empty() || opt.outputDir.empty(), "both an output and an output folder");
  check(opt.configFile.empty() || opt.table.empty(), "both -c and -t");
  bool knownTable = opt.table.empty();
  for (const std::string_view t : kirolane::kTableNames) knownTable = knownTable || opt.table == t;
  check(knownTable, "an unknown table", opt.table);
  check(opt.jobs >= 0, "a negative job count");
  if (!opt.outputDir.empty()) {
    check(stdinCount == 0, "an output folder with standard input");
    for (std::size_t i = 0; i < opt.inputs.size(); ++i) {
      for (std::size_t k = 0; k < i; ++k) {
        check(kirolane::outputNameInDir(opt.outputDir, opt.inputs[i], opt.format) !=
                  kirolane::outputNameInDir(opt.outputDir, opt.inputs[k], opt.format),
              "two inputs share an output in the folder", opt.inputs[i]);
      }
    }
  }
  // The inputs are the names in their order (all of them, or the first of two), or
  // standard input when there is none.
  if (line.names.empty()) {
    check(opt.inputs == std::vector<std::string>{"-"}, "no name, yet not standard input");
  } else {
    check(opt.inputs == line.names || opt.inputs == std::vector<std::string>{line.names[0]},
          "the inputs are not the names given");
  }

  // Written back in the plain long form, the options read the same. An empty output
  // name (an empty argument in the output's place) cannot be written as a value.
  if (opt.output.empty() && opt.outputDir.empty()) return;
  std::vector<std::string> plain;
  if (!opt.output.empty()) plain.push_back("--output=" + opt.output);
  if (!opt.outputDir.empty()) plain.push_back("--output-dir=" + opt.outputDir);
  if (!opt.configFile.empty()) plain.push_back("--config=" + opt.configFile);
  if (!opt.table.empty()) plain.push_back("--table=" + opt.table);
  if (opt.header) plain.emplace_back("--header");
  if (opt.quiet) plain.emplace_back("--quiet");
  if (opt.keepQuotes) plain.emplace_back("--keep-quotes");
  plain.push_back("--progress=" +
                  std::string(kirolane::kProgressNames[static_cast<int>(opt.progress)]));
  plain.push_back("--encoding=" +
                  std::string(kirolane::kEncodingNames[static_cast<int>(opt.encoding)]));
  if (opt.unique) plain.emplace_back("--unique");
  plain.push_back("--format=" + std::string(kirolane::kFormatNames[static_cast<int>(opt.format)]));
  if (opt.bom) plain.emplace_back("--bom");
  if (opt.force) plain.emplace_back("--force");
  plain.push_back("--input=" + std::string(kirolane::kInputNames[static_cast<int>(opt.input)]));
  if (!opt.deletedFile.empty()) plain.push_back("--deleted=" + opt.deletedFile);
  if (!opt.duplicatesFile.empty()) plain.push_back("--duplicates=" + opt.duplicatesFile);
  if (opt.latest) plain.emplace_back("--latest");
  plain.push_back("--jobs=" + std::to_string(opt.jobs));
  plain.emplace_back("--");
  plain.insert(plain.end(), opt.inputs.begin(), opt.inputs.end());
  const CommandLine again = read(plain);
  check(again.form == CommandForm::kOptions, "the options written back are not read back",
        again.error);
  check(again.options == opt, "the options written back read as other options");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!bytes.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t zero = bytes.find('\0', start);
      args.emplace_back(bytes.substr(start, zero == bytes.npos ? bytes.npos : zero - start));
      if (zero == bytes.npos || args.size() == kMaxArgs) break;
      start = zero + 1;
    }
  }

  const CommandLine line = read(args);
  check(sameLine(read(args), line), "the same arguments read differently");

  bool anyOption = false;
  for (const std::string& a : args) anyOption = anyOption || isOption(a);
  if (!anyOption) {
    check(line.form == CommandForm::kClassic, "no option, yet not the classic form", line.error);
  }
  check(line.error.empty() != (line.form == CommandForm::kUsageError),
        "an error without the usage-error form, or the form without one", line.error);
  switch (line.form) {
    case CommandForm::kClassic:
      check(!anyOption, "an option, yet the classic form");
      check(line.names == args, "the classic form's names are not the arguments");
      break;
    case CommandForm::kHelp:
    case CommandForm::kVersion: {
      std::string out, err;
      check(runCaptured(args, &out, &err) == kirolane::kExitDone,
            "help or version is not status 0");
      check(err.empty(), "help or version writes to standard error", err);
      check(out == dos(line.form == CommandForm::kHelp ? kirolane::usageText()
                                                       : "kirolane " KIROLANE_VERSION "\n"),
            "help or version shows another text", out);
      break;
    }
    case CommandForm::kUsageError:
      checkUsageError(line, args);
      break;
    case CommandForm::kOptions:
      checkOptions(line);
      break;
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    check(line.form == CommandForm::kHelp, "a first --help is not help");
  }
  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    check(line.form == CommandForm::kVersion, "a first --version is not version");
  }
  return 0;
}
